#pragma once

// The phone window's ids in one table: the commands of its buttons and
// menus, its timers, its display modes, and how long each mode waits before
// the idle display comes back. The face layout, the window and each of its
// parts read them from here; nothing else writes their numbers.
namespace zelto::PhoneIds {

// What the screen shows. Changed only through the window's one mode change,
// which runs the leave step of the mode being left.
enum Mode : int {
    Idle = 0,
    Dialing = 1,
    MessageList = 2,
    Ringing = 3,
    InCall = 4,
    Notice = 5,
    Connecting = 6,
    RecentCalls = 7,
};

enum Timer : int {
    kBlinkTimer = 102,
    kPlayPositionTimer = 104,
    kIdleTimer = 106, // back to the idle display
    kCountdownTimer = 107,
    kClockTimer = 109,
    kCallTimer = 110,
    kUnansweredTimer = 111,
    kLevelTimer = 112,        // end of the level display
    kToneSequenceTimer = 120, // the steps of a tone sequence
    kCallToneTimer = 121,     // end of a tone sent into a call
    kDoNotDisturbTimer = 130, // the end of a timed do not disturb
    kAfterCallTimer = 131,    // a few seconds after a call's end
};

// Commands of the face's buttons and of the window's menus.
enum Command : int {
    kCmdMinimize = 6024,
    kCmdPlay = 6027,
    kCmdDeleteMessage = 6033,
    kCmdHelp = 6034,
    kCmdArrowUp = 6035,
    kCmdArrowDown = 6036,
    kCmdPlayVoice = 6037,
    kCmdStopVoice = 6038,
    kCmdDeleteCurrent = 6039,
    kCmdCall = 6040,
    kCmdHangUp = 6041,
    kCmdPhoneBook = 6042,
    kCmdAccount = 6043,
    kCmdKey1 = 6044, // 6044 to 6052 are the keys 1 to 9
    kCmdKey2 = 6045,
    kCmdKey3 = 6046,
    kCmdKey4 = 6047,
    kCmdKey5 = 6048,
    kCmdKey6 = 6049,
    kCmdKey7 = 6050,
    kCmdKey8 = 6051,
    kCmdKey9 = 6052,
    kCmdKey0 = 6053,
    kCmdPound = 6054,
    kCmdStar = 6055,
    kCmdOptions = 6056,
    kCmdMessages = 6057,
    kCmdHide = 6058,
    kCmdAnswer = 6059,
    kCmdVoiceMail = 6060,
    kCmdVolumeDown = 6061,
    kCmdMicUp = 6062,
    kCmdMicDown = 6063,
    kCmdVolumeUp = 6064,
    // The tray's menu (128) and the message list's menu (283).
    kCmdShow = 32771,
    kCmdMenuDelete = 32779,
    kCmdMenuDeleteAll = 32780,
    kCmdMenuCallBack = 32781,
    kCmdVisitHome = 32784,
    kCmdMenuForward = 32791,
    kCmdMenuAddCaller = 32795,
    kCmdMenuPlay = 32803,
    kCmdExit = 32804,
    kCmdMenuSaveAs = 32810,
    // The recent calls: the tray's item (and Ctrl+R) and the list's menu.
    kCmdRecentCalls = 32820,
    kCmdRecentCallBack = 32821,
    kCmdRecentAddCaller = 32822,
    kCmdRecentDelete = 32823,
    kCmdRecentClear = 32824,
    // The tray menu's do not disturb: one command per kind, and off.
    kCmdDndUntilOff = 32840,
    kCmdDndOneHour = 32841,
    kCmdDndTomorrow = 32842,
    kCmdDndOff = 32843,
};

inline constexpr int kTrayIconId = 6070;

// How long a mode shows before the idle display returns (timer 106), and how
// long the level display lies over the screen (timer 112).
inline constexpr int kNoticeMs = 5000;
inline constexpr int kListIdleMs = 20000;
inline constexpr int kLevelShowMs = 2000;

// The idle timer's period on entering a mode; 0 for a mode that stays.
constexpr int IdlePeriodMs(int mode)
{
    switch (mode) {
    case Notice:
        return kNoticeMs;
    case MessageList:
    case RecentCalls:
        return kListIdleMs;
    default:
        return 0;
    }
}

} // namespace zelto::PhoneIds
