/*
 * Maps a picture number back to its button by searching the table in order.
 */
#include "skin/FaceLayout.h"

namespace zelto::FaceLayout {

const Button* ButtonShowing(int picture)
{
    // Picture 307 yields kCmdVolumeUp, listed before kCmdMicUp.
    for (const Button& button : kButtons)
        for (int shown : {button.normal, button.pressed, button.hover, button.setOne, button.setOnePressed})
            if (shown != 0 && shown == picture)
                return &button;
    return nullptr;
}

} // namespace zelto::FaceLayout
