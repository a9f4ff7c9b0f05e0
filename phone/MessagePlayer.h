#pragma once

#include "phone/PhonePart.h"

#include <QString>

namespace zelto {

// The playback of one voice message on the phone: the file opened through
// the sound player, the play button's picture and tip, the position bar and
// its timer (104), a move of the bar while it plays. The message list owns
// it, says which message to play and stops it when the selection, the list
// or the mode changes; marking the message read stays with the list.
class CMessagePlayer {
public:
    enum class Result { Started, NotStarted, Unreadable };

    explicit CMessagePlayer(IPhoneFace& face) : m_face(face) {}
    CMessagePlayer(const CMessagePlayer&) = delete;
    CMessagePlayer& operator=(const CMessagePlayer&) = delete;

    // Plays the message file from the bar's place (or from the start when
    // the bar is at its end). A missing file or one that cannot be read is
    // told with a message box; Unreadable when the file is there but
    // cannot be read.
    Result Play(const QString& path);
    // Stops what plays; the play button gets its own picture back and the
    // list (if it shows) its way back to idle.
    void Stop();
    // Timer 104: the bar follows the sound; it stops at the end, or when
    // the list was left some other way (a call rang).
    void OnPositionTimer();
    // The person moved the bar while the message plays: it goes on from there.
    void Seek(int position);
    bool Playing() const { return m_playing; }

private:
    IPhoneFace& m_face;
    bool m_playing = false;
    // The sound has a position the bar can follow.
    bool m_withPosition = false;
};

} // namespace zelto
