#pragma once

namespace zelto::StreamProperties {

// What the sound server and the desktop's sound settings are told about
// the program's streams.
inline constexpr const char* kApplicationName = "Zelto Phone";
inline constexpr const char* kApplicationId = "com.zelto.Phone";
// The icon name of the installed desktop file (dist/).
inline constexpr const char* kIconName = "com.zelto.Phone";

// media.role of each kind of stream. A call's streams and the ring are
// "phone" (what policies duck or cork music for); key tones and the chime
// are "event"; a voice message is "production": played on purpose like
// any recording, it is not taken for a call by role-based policies (which
// would cork other sounds for it), and a ring does not cork it.
inline constexpr const char* kRolePhone = "phone";
inline constexpr const char* kRoleEvent = "event";
inline constexpr const char* kRoleMessage = "production";

// Gives the call engine's streams (made by libraries that set no
// properties of their own) the phone's role, name and icon, through the
// sound client's PULSE_PROP_* environment, read whenever a client
// connection is made. To be called in main before any thread starts. A
// value the user has set already is kept. Returns the names it set.
int SetEngineStreamEnvironment();

} // namespace zelto::StreamProperties
