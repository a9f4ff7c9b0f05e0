#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdint>

namespace zelto {

// What the phone window asks of the sound player: the program's short
// sounds (new-message sound, ring, ring-back, keypad tones) and the playback
// of one voice message with a position. CWavePlayer plays through the
// desktop's sound server; CSilentSoundPlayer below plays nothing (tests).
//
// Short sounds play on a channel of their own, so a keypad tone or the
// chime never ends a message that is playing.
class ISoundPlayer {
public:
    // Open's results.
    enum OpenResult : int { kMissing = 0, kNoPosition = 1, kReady = 2, kBusy = 3 };
    // Modes: 0 positions in milliseconds, 1 positions in bytes (our own
    // reading of the file), 2 played once without position.
    enum Mode : int { kModeTimed = 0, kModeBytes = 1, kModeOnce = 2 };

    virtual ~ISoundPlayer() = default;

    // ---- short sounds ----
    // The file chosen in the options, or the built-in sound 171 when empty
    // (or when the file cannot be played).
    virtual void PlayNewMessageSound(const QByteArray& waveFile) = 0;
    // The ring of an incoming call, in a loop: the file, or the built-in 331.
    virtual void Ring(const QByteArray& waveFile) = 0;
    // A built-in sound by resource id (keypad tones, 376 the ring-back),
    // once or in a loop. 1 when it plays.
    virtual int PlayResource(int resourceId, bool loop = false) = 0;
    // Stops the short sounds (ring, ring-back, tones, chime).
    virtual void StopSounds() = 0;

    // ---- the voice message ----
    virtual int Open(const QByteArray& path) = 0;
    virtual int Play(const QByteArray& path, int position) = 0;
    virtual int Start(int position) = 0;
    // Stops the message, keeping its position; the short sounds go on.
    virtual void Stop() = 0;
    // "length" or "position", in the mode's unit; 0 for anything else.
    virtual int GetStatus(const QByteArray& item) = 0;
    virtual void Close() = 0;
    virtual bool IsPlaying() const = 0;
    virtual int GetMode() const = 0;
    // Posts message to owner when a message has played to its end.
    virtual void SetOwner(quint32 ownerHandle, uint32_t message) = 0;

    // How many outputs could be opened now (at most 10); 0 while no sound
    // device can be had.
    virtual int CountFreeWaveOutputs() = 0;
};

// Plays nothing; counts what it was asked, so tests can see the calls.
class CSilentSoundPlayer : public ISoundPlayer {
public:
    void PlayNewMessageSound(const QByteArray&) override { ++newMessageSounds; }
    void Ring(const QByteArray&) override { ++rings; }
    int PlayResource(int id, bool) override
    {
        resources << id;
        return 1;
    }
    void StopSounds() override { ++stops; }

    int Open(const QByteArray& path) override
    {
        return QFile::exists(QString::fromLocal8Bit(path)) ? openExisting : kMissing;
    }
    int Play(const QByteArray&, int) override { return 1; }
    int Start(int) override { return 1; }
    void Stop() override {}
    int GetStatus(const QByteArray&) override { return 0; }
    void Close() override {}
    bool IsPlaying() const override { return false; }
    int GetMode() const override { return kModeOnce; }
    void SetOwner(quint32, uint32_t) override {}
    int CountFreeWaveOutputs() override { return 10; }

    // What Open answers for a file that exists: by default one no player
    // can read; kReady plays it (silently, with no length).
    int openExisting = kNoPosition;
    int newMessageSounds = 0;
    int rings = 0;
    int stops = 0;
    QList<int> resources;
};

} // namespace zelto
