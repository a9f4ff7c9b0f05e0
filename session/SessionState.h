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

} // namespace zelto
