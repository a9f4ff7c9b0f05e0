#pragma once

namespace zelto::MediaKeys {

// Where the phone stands as the media keys see it.
enum class Phase {
    None,    // no call: the player is not offered
    Ringing, // a call rings
    Up,      // a call is being connected or is up
};

// The player's methods a desktop calls for a media key.
enum class Key { Play, Pause, PlayPause, Stop };

// What a key does: the phone window's own command for it.
enum class Action { None, Answer, HangUp, VoiceMail };

// Play answers a ringing call, Pause ends a call, PlayPause does the one
// that fits, Stop sends a ringing call to voice mail or ends a call.
Action ActionFor(Phase phase, Key key);

const char* KeyName(Key key);
const char* ActionName(Action action);

} // namespace zelto::MediaKeys
