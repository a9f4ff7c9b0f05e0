#pragma once

#include <QByteArray>

namespace zelto {

// What the phone window asks of the sound player: the new-message sound, the
// ring of an incoming call and silence. The wave player fills it; until then
// the window keeps the silent player below, so nothing else has to wait.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // The file chosen in the options, or the built-in sound 171 when empty.
    virtual void PlayNewMessageSound(const QByteArray& waveFile) = 0;
    // The ring of an incoming call, in a loop: the file, or the built-in 331.
    virtual void Ring(const QByteArray& waveFile) = 0;
    // Stops every sound.
    virtual void Stop() = 0;
};

// Plays nothing; counts what it was asked, so tests can see the calls.
class CSilentSoundPlayer : public ISoundPlayer {
public:
    void PlayNewMessageSound(const QByteArray&) override { ++newMessageSounds; }
    void Ring(const QByteArray&) override { ++rings; }
    void Stop() override { ++stops; }

    int newMessageSounds = 0;
    int rings = 0;
    int stops = 0;
};

} // namespace zelto
