#pragma once

#include "skin/FaceLayout.h"

#include <QPolygon>
#include <QRegion>

namespace zelto::ScreenRegions {

// The clip regions of the LCD screen, in the window's coordinates: the whole
// screen; the message list's part of it beside the scroll bar; and what a
// ringing call leaves beside the answer and voice-mail buttons.
inline QRegion Screen()
{
    return QRegion(FaceLayout::kLcdArea);
}

inline QRegion List()
{
    return QRegion(QRect(QPoint(12, 96), QPoint(266, 255)));
}

inline QRegion Ringing()
{
    const QPolygon polygon({QPoint(12, 96), QPoint(12, 160), QPoint(175, 160), QPoint(175, 256),
                            QPoint(299, 256), QPoint(299, 96)});
    return QRegion(polygon);
}

} // namespace zelto::ScreenRegions
