#pragma once

#include "resources/StringTable.h"
#include "skin/PhoneIds.h"

#include <QRect>
#include <QRgb>

namespace zelto {

// The phone window's face: where each button, slider and screen area lies
// on the 500x300 skin (picture 181), the pictures each button shows and the
// colour that stays transparent in them. The window builds its controls from
// it, the art generator draws every button picture over what lies beneath
// its place, and the tests check the drawn face against it. Plain data, no
// widgets, so the host-side generator can use it too.
namespace FaceLayout {

// The colours that stay transparent in a button's pictures.
inline constexpr QRgb kKeyWhite = qRgb(0xFF, 0xFF, 0xFF);
inline constexpr QRgb kKeyRed = qRgb(0xFF, 0x00, 0x00);
inline constexpr QRgb kKeyYellow = qRgb(0xFF, 0xFF, 0x00);
inline constexpr QRgb kKeyBlack = qRgb(0x00, 0x00, 0x00);
inline constexpr QRgb kKeyKeypad = qRgb(0x9C, 0x9C, 0x63);
// The screen's paper: the key of the buttons that lie on the screen.
inline constexpr QRgb kKeyScreen = qRgb(0xF5, 0xF5, 0xEB);

// One button of the face.
struct Button {
    int command;
    int normal; // pictures
    int pressed;
    int hover;  // 0 for none
    int setOne; // image set 1 (normal, pressed), 0 for none
    int setOnePressed;
    QRect place; // on the skin; the size is that of its pictures
    QRgb key;
    int tip; // string number, 0 for none
};

// In creation order, which is also the order Tab walks them.
// clang-format off
inline constexpr Button kButtons[] = {
    {PhoneIds::kCmdMinimize, 220, 221, 0, 0, 0, QRect(448, 8, 20, 20), kKeyWhite, IDS_TIP_MINIMIZE},
    {PhoneIds::kCmdHide, 428, 429, 0, 0, 0, QRect(468, 8, 20, 20), kKeyWhite, IDS_TIP_HIDE},
    {PhoneIds::kCmdMessages, 424, 425, 436, 442, 425, QRect(8, 54, 60, 18), kKeyRed, IDS_TIP_MESSAGES},
    {PhoneIds::kCmdPhoneBook, 226, 227, 430, 0, 0, QRect(71, 54, 73, 18), kKeyYellow, IDS_TIP_PHONEBOOK},
    {PhoneIds::kCmdAccount, 228, 229, 439, 0, 0, QRect(147, 54, 60, 18), kKeyRed, IDS_TIP_ACCOUNT},
    {PhoneIds::kCmdOptions, 426, 427, 437, 0, 0, QRect(210, 54, 50, 18), kKeyYellow, IDS_TIP_OPTIONS},
    {PhoneIds::kCmdHelp, 268, 272, 438, 0, 0, QRect(263, 54, 36, 18), kKeyRed, IDS_TIP_HELP},
    {PhoneIds::kCmdCall, 206, 207, 0, 208, 209, QRect(355, 237, 60, 40), kKeyBlack, IDS_TIP_CALL},
    {PhoneIds::kCmdKey1, 400, 412, 0, 0, 0, QRect(322, 71, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey2, 401, 413, 0, 0, 0, QRect(365, 71, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey3, 402, 414, 0, 0, 0, QRect(408, 71, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey4, 403, 415, 0, 0, 0, QRect(322, 112, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey5, 404, 416, 0, 0, 0, QRect(365, 112, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey6, 405, 417, 0, 0, 0, QRect(408, 112, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey7, 406, 418, 0, 0, 0, QRect(322, 155, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey8, 407, 419, 0, 0, 0, QRect(365, 155, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey9, 408, 420, 0, 0, 0, QRect(408, 155, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdStar, 411, 423, 0, 0, 0, QRect(322, 197, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdKey0, 409, 421, 0, 0, 0, QRect(365, 197, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdPound, 410, 422, 0, 0, 0, QRect(408, 197, 40, 38), kKeyKeypad, 0},
    {PhoneIds::kCmdPlay, 218, 219, 0, 216, 217, QRect(6, 262, 28, 28), kKeyScreen, IDS_TIP_PLAY},
    {PhoneIds::kCmdDeleteMessage, 270, 269, 0, 0, 0, QRect(245, 262, 28, 28), kKeyScreen, IDS_TIP_DELETE_MESSAGE},
    {PhoneIds::kCmdArrowUp, 278, 279, 0, 0, 0, QRect(276, 100, 20, 20), kKeyScreen, IDS_TIP_NEXT_MESSAGE},
    {PhoneIds::kCmdArrowDown, 280, 281, 0, 0, 0, QRect(276, 232, 20, 20), kKeyScreen, IDS_TIP_PREVIOUS_MESSAGE},
    {PhoneIds::kCmdAnswer, 303, 304, 0, 0, 0, QRect(20, 160, 64, 80), kKeyScreen, 0},
    {PhoneIds::kCmdVoiceMail, 305, 306, 0, 0, 0, QRect(89, 178, 80, 46), kKeyRed, 0},
    {PhoneIds::kCmdVolumeUp, 307, 308, 0, 0, 0, QRect(456, 81, 32, 22), kKeyBlack, IDS_TIP_VOLUME_UP},
    {PhoneIds::kCmdVolumeDown, 310, 309, 0, 0, 0, QRect(456, 104, 32, 22), kKeyBlack, IDS_TIP_VOLUME_DOWN},
    {PhoneIds::kCmdMicUp, 307, 308, 0, 0, 0, QRect(456, 178, 32, 22), kKeyBlack, IDS_TIP_MIC_UP},
    {PhoneIds::kCmdMicDown, 310, 309, 0, 0, 0, QRect(456, 201, 32, 22), kKeyBlack, IDS_TIP_MIC_DOWN},
};
// clang-format on

// One skinned slider of the face.
struct Slider {
    int control; // the id its notifications carry
    QRect place;
    QRect track; // inside place: the part that shows and takes the mouse
    bool vertical;
    int channel; // pictures
    int thumb;
    int thumbPressed;
    int range; // positions 0..range, one per pixel of the thumb's travel
};

// The message list's scroll bar and the playback position bar.
inline constexpr Slider kScrollSlider{.control = 71,
                                      .place = QRect(QPoint(276, 117), QPoint(295, 232)),
                                      .track = QRect(QPoint(0, 10), QPoint(19, 105)),
                                      .vertical = true,
                                      .channel = 298,
                                      .thumb = 297,
                                      .thumbPressed = 300,
                                      .range = 76};
inline constexpr Slider kPositionBar{.control = 69,
                                     .place = QRect(QPoint(39, 268), QPoint(235, 287)),
                                     .track = QRect(QPoint(10, 0), QPoint(186, 19)),
                                     .vertical = false,
                                     .channel = 294,
                                     .thumb = 295,
                                     .thumbPressed = 302,
                                     .range = 157};

// Areas of the face drawn by the window.
inline constexpr QRect kLcdArea(12, 96, 287, 160);
inline constexpr QRect kStatusArea(14, 74, 180, 20);
inline constexpr QRect kClockArea(210, 74, 80, 20);
inline constexpr QRect kAlertArea(12, 265, 287, 30);
inline constexpr QRect kLogoArea(QPoint(15, 17), QPoint(119, 42));

// The first button that shows the picture in any of its states, or null.
const Button* ButtonShowing(int picture);

} // namespace FaceLayout

} // namespace zelto
