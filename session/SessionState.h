#pragma once

namespace zelto {

// The session's state; also the lParam of WM_STATE_TRANSITION to the phone
// window, whose copy knows one value more (ComponentMissing).
enum SessionState : int {
    NoInternet = 0,
    ServiceUnavailable = 1,
    Ready = 2,
    Exiting = 3,
    NoAccount = 4,
    InvalidLogin = 5,
    Activating = 6,
    ComponentMissing = 7,
};

// The steps of a session the controller takes by posting WM_STATE_TRANSITION
// to itself (the lParam).
enum class SessionStep : int {
    Boot = 1,          // ask the web server for the notification server
    Login = 2,         // LOGIN (or RM while activating)
    GetInfo = 3,       // GETINFO once logged in
    GetNewMsgList = 4, // GETNEWMSGLIST
    Connect = 5,       // connect to the notification server
};

} // namespace zelto
