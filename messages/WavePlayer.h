#pragma once

#include "messages/SoundPlayer.h"
#include "messages/WaveFile.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace zelto {

class CPulseConnection;
class CPulseOutput;

// The program's sound player, owned by the phone window and used on its
// thread only. One voice message at a time with a position (mode 0: decoded
// by libsndfile, positions in milliseconds; mode 1: our own RIFF reading
// when libsndfile refuses a file, positions in bytes; mode 2: a file neither
// reads, "played" once without position), and the short sounds on a channel
// of their own. Everything plays through the shared sound-server
// connection; without a server Open answers 3 and the short sounds are
// silent until it comes back. A short sound asked for while the first
// attempt to reach the server still runs (just after start, when the
// connection is made after the first paint) plays once it is there. The
// ring follows the person's sound choice (read at each ring): on the chosen
// sink while the server has it, and also on the default one when asked.
class CWavePlayer : public ISoundPlayer {
public:
    explicit CWavePlayer(std::shared_ptr<CPulseConnection> connection);
    ~CWavePlayer() override;

    void PlayNewMessageSound(const QByteArray& waveFile) override;
    void Ring(const QByteArray& waveFile) override;
    int PlayResource(int resourceId, bool loop = false) override;
    void StopSounds() override;

    int Open(const QByteArray& path) override;
    int Play(const QByteArray& path, int position) override;
    int Start(int position) override;
    void Stop() override;
    int GetStatus(const QByteArray& item) override;
    void Close() override;
    bool IsPlaying() const override { return m_playing; }
    int GetMode() const override { return m_mode; }
    void SetOwner(quint32 ownerHandle, uint32_t message) override;
    int CountFreeWaveOutputs() override;

    // Whether the linked libsndfile decodes GSM 6.10 WAV.
    static bool IsGsmCodecInstalled();

    const QByteArray& CurrentPath() const { return m_currentPath; }
    // For the benchmarks: when the first bytes of the last message Start
    // and of the last short sound went to the server (steady clock, ns).
    qint64 LastMessageWriteNs() const;
    qint64 LastSoundWriteNs() const;

private:
    // A short sound with its stream's media.role (StreamProperties).
    bool PlayOwnFile(const QByteArray& waveFile, bool loop, const char* role);
    int PlayResourceAs(int resourceId, bool loop, const char* role);
    static std::shared_ptr<const PcmSound> ReadOwnFile(const QByteArray& waveFile);
    bool RingOnChosenDevice(const QByteArray& waveFile);
    bool PlayShort(std::shared_ptr<const PcmSound> sound, bool loop, const char* role);
    void PlayPending();
    int PositionNow() const;
    void Ended();

    std::shared_ptr<CPulseConnection> m_connection;
    std::unique_ptr<CPulseOutput> m_message;
    std::unique_ptr<CPulseOutput> m_sounds;
    // The ring on a chosen sink, and beside it on the default one.
    std::unique_ptr<CPulseOutput> m_ring;
    std::unique_ptr<CPulseOutput> m_ringDefault;
    int m_listener = 0;
    // The short sound waiting for the first connection.
    std::shared_ptr<const PcmSound> m_pendingSound;
    bool m_pendingLoop = false;

    int m_mode = kModeOnce;
    bool m_open = false;
    bool m_playing = false;
    QByteArray m_currentPath;
    std::shared_ptr<const PcmSound> m_sound;
    int m_blockAlign = 1;
    qint64 m_startByte = 0;   // where the current play began
    qint64 m_stoppedByte = 0; // where it stopped or ended
    quint32 m_owner = 0;
    uint32_t m_ownerMessage = 0;
};

} // namespace zelto
