/*
 * Fixed tables without state: ActionFor picks the action for a media key from the call's phase,
 * and the two name functions give the words for trace lines.
 */
#include "phone/MediaKeys.h"

namespace zelto::MediaKeys {

Action ActionFor(Phase phase, Key key)
{
    switch (phase) {
    case Phase::Ringing:
        switch (key) {
        case Key::Play:
        case Key::PlayPause:
            return Action::Answer;
        case Key::Stop:
            return Action::VoiceMail;
        case Key::Pause:
            // Pausing a ring is not refusing it: the count-down decides.
            return Action::None;
        }
        break;
    case Phase::Up:
        switch (key) {
        // PlayPause ends the call here but answers in the ringing phase.
        case Key::Pause:
        case Key::PlayPause:
        case Key::Stop:
            return Action::HangUp;
        // A second Play after answering therefore leaves the call alone.
        case Key::Play:
            return Action::None;
        }
        break;
    case Phase::None:
        break;
    }
    // Reached when there is no call, and for values outside the enums, since the switches have no
    // default.
    return Action::None;
}

const char* KeyName(Key key)
{
    switch (key) {
    case Key::Play:
        return "Play";
    case Key::Pause:
        return "Pause";
    case Key::PlayPause:
        return "PlayPause";
    case Key::Stop:
        return "Stop";
    }
    return "";
}

const char* ActionName(Action action)
{
    switch (action) {
    case Action::None:
        return "none";
    case Action::Answer:
        return "answer";
    case Action::HangUp:
        return "hang up";
    case Action::VoiceMail:
        return "voice mail";
    }
    return "";
}

} // namespace zelto::MediaKeys
