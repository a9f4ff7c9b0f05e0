#include "messages/WavePlayer.h"

#include "base/SoundChoice.h"
#include "messages/PulseConnection.h"
#include "messages/PulseOutput.h"
#include "messages/SoundResources.h"
#include "messages/StreamProperties.h"
#include "platform/MessageWindow.h"

#include <QFileInfo>

#include <algorithm>

namespace zelto {

namespace {

constexpr int kMaxWaveOutputs = 10;

qint64 MsToBytes(qint64 ms, const PcmSound& s)
{
    return ms * s.rate / 1000 * s.BytesPerFrame();
}

qint64 BytesToMs(qint64 bytes, const PcmSound& s)
{
    return s.rate > 0 && s.BytesPerFrame() > 0 ? bytes / s.BytesPerFrame() * 1000 / s.rate : 0;
}

int ClampInt(qint64 v)
{
    return static_cast<int>(std::clamp<qint64>(v, 0, 0x7fffffff));
}

} // namespace

CWavePlayer::CWavePlayer(std::shared_ptr<CPulseConnection> connection)
    : m_connection(std::move(connection)),
      m_message(std::make_unique<CPulseOutput>(m_connection, "Voice message", false)),
      m_sounds(std::make_unique<CPulseOutput>(m_connection, "Phone sounds", true)),
      m_ring(std::make_unique<CPulseOutput>(m_connection, "Ring", false)),
      m_ringDefault(std::make_unique<CPulseOutput>(m_connection, "Ring", false))
{
    m_ring->SetRole(StreamProperties::kRolePhone);
    m_ringDefault->SetRole(StreamProperties::kRolePhone);
    m_message->SetEndedHandler([this] { Ended(); });
    m_listener = m_connection->AddListener([this] { PlayPending(); });
}

CWavePlayer::~CWavePlayer()
{
    m_connection->RemoveListener(m_listener);
}

bool CWavePlayer::PlayShort(std::shared_ptr<const PcmSound> sound, bool loop, const char* role)
{
    m_pendingSound.reset();
    m_sounds->SetRole(role);
    if (m_sounds->Play(sound, 0, loop))
        return true;
    if (m_connection->IsReady() || !m_connection->FirstAttemptPending())
        return false;
    // The server has not answered yet (the connection may not even be
    // started): the sound plays as soon as it does.
    m_connection->Start();
    m_pendingSound = std::move(sound);
    m_pendingLoop = loop;
    return true;
}

void CWavePlayer::PlayPending()
{
    if (!m_pendingSound || m_connection->FirstAttemptPending())
        return;
    std::shared_ptr<const PcmSound> sound = std::move(m_pendingSound);
    m_pendingSound.reset();
    m_sounds->Play(std::move(sound), 0, m_pendingLoop);
}

bool CWavePlayer::IsGsmCodecInstalled()
{
    return SndfileDecodesGsm();
}

void CWavePlayer::SetOwner(quint32 ownerHandle, uint32_t message)
{
    m_owner = ownerHandle;
    m_ownerMessage = message;
}

int CWavePlayer::CountFreeWaveOutputs()
{
    // The sound server mixes any number of streams: all of them, as long
    // as there is a sink to play to.
    return m_connection->IsReady() && m_connection->Sink().known ? kMaxWaveOutputs : 0;
}

// ---- short sounds -------------------------------------------------------------

int CWavePlayer::PlayResource(int resourceId, bool loop)
{
    return PlayResourceAs(resourceId, loop, StreamProperties::kRoleEvent);
}

int CWavePlayer::PlayResourceAs(int resourceId, bool loop, const char* role)
{
    const auto sound = LoadSoundResource(resourceId);
    return sound && PlayShort(sound, loop, role) ? 1 : 0;
}

std::shared_ptr<const PcmSound> CWavePlayer::ReadOwnFile(const QByteArray& waveFile)
{
    if (waveFile.isEmpty())
        return nullptr;
    const QString path = QString::fromLocal8Bit(waveFile);
    PcmSound pcm = DecodeSoundFile(path);
    if (!pcm.IsValid()) {
        RiffWave own = ReadRiffWaveFile(path);
        if (!own.ok())
            return nullptr;
        pcm = std::move(own.sound);
    }
    return std::make_shared<const PcmSound>(std::move(pcm));
}

bool CWavePlayer::PlayOwnFile(const QByteArray& waveFile, bool loop, const char* role)
{
    const auto sound = ReadOwnFile(waveFile);
    return sound && PlayShort(sound, loop, role);
}

void CWavePlayer::PlayNewMessageSound(const QByteArray& waveFile)
{
    // A chosen file that is gone or unreadable falls back to the chime.
    if (!PlayOwnFile(waveFile, false, StreamProperties::kRoleEvent))
        PlayResource(kSoundNewMessage, false);
}

void CWavePlayer::Ring(const QByteArray& waveFile)
{
    if (RingOnChosenDevice(waveFile))
        return;
    // The ring is the call's own sound: "phone", as the call's streams.
    if (!PlayOwnFile(waveFile, true, StreamProperties::kRolePhone))
        PlayResourceAs(kSoundRing, true, StreamProperties::kRolePhone);
}

bool CWavePlayer::RingOnChosenDevice(const QByteArray& waveFile)
{
    // A chosen sink the server does not have now (or no word from the server
    // yet) rings where every other sound plays: the default.
    const SoundChoice choice = SoundChoice::Load();
    const QByteArray& sink = choice.ringDevice;
    if (sink.isEmpty() || !m_connection->IsReady())
        return false;
    if (!m_connection->HasSink(sink))
        return false;
    auto sound = ReadOwnFile(waveFile);
    if (!sound)
        sound = LoadSoundResource(kSoundRing);
    if (!sound)
        return false;
    m_pendingSound.reset();
    m_sounds->Stop();
    m_ring->SetDevice(sink);
    if (!m_ring->Play(sound, 0, true))
        return false;
    // So a ring is not lost in a headset lying on the desk.
    if (choice.ringOnDefault && sink != m_connection->Sink().name)
        m_ringDefault->Play(sound, 0, true);
    return true;
}

void CWavePlayer::StopSounds()
{
    m_pendingSound.reset();
    m_sounds->Stop();
    m_ring->Stop();
    m_ringDefault->Stop();
}

qint64 CWavePlayer::LastMessageWriteNs() const
{
    return m_message->LastFirstWriteNs();
}

qint64 CWavePlayer::LastSoundWriteNs() const
{
    return m_sounds->LastFirstWriteNs();
}

// ---- the voice message --------------------------------------------------------

int CWavePlayer::Open(const QByteArray& path)
{
    const QString file = QString::fromLocal8Bit(path);
    if (path.isEmpty() || !QFileInfo(file).isFile())
        return kMissing;
    if (!m_connection->IsReady() || !m_connection->Sink().known)
        return kBusy;
    m_message->Stop();
    m_playing = false;
    m_stoppedByte = 0;
    m_startByte = 0;
    PcmSound decoded = DecodeSoundFile(file);
    if (decoded.IsValid()) {
        m_mode = kModeTimed;
        m_blockAlign = decoded.BytesPerFrame();
        m_sound = std::make_shared<const PcmSound>(std::move(decoded));
        m_open = true;
        return kReady;
    }
    RiffWave own = ReadRiffWaveFile(file);
    if (own.ok()) {
        m_mode = kModeBytes;
        m_blockAlign = own.blockAlign;
        m_sound = std::make_shared<const PcmSound>(std::move(own.sound));
        m_open = true;
        m_currentPath = path;
        return kReady;
    }
    // Neither reads it: nothing to play, and no position.
    m_mode = kModeOnce;
    m_sound.reset();
    m_open = true;
    return kNoPosition;
}

int CWavePlayer::Play(const QByteArray& path, int position)
{
    if (!m_currentPath.isEmpty() && path == m_currentPath && m_open)
        return Start(position);
    Close();
    const int result = Open(path);
    // A missing file or a busy device is tried again by the next Play.
    if (result == kReady || result == kNoPosition)
        m_currentPath = path;
    return Start(position);
}

int CWavePlayer::Start(int position)
{
    if (!m_open)
        return 0;
    if (m_mode == kModeOnce)
        return 1;
    const qint64 size = m_sound->data.size();
    qint64 byte = m_mode == kModeTimed ? MsToBytes(qMax(0, position), *m_sound) : qMax(0, position);
    byte -= byte % m_blockAlign;
    m_message->Stop();
    m_startByte = qMin(byte, size);
    m_stoppedByte = m_startByte;
    if (byte >= size) {
        // Nothing left to play: it has ended at once.
        m_playing = true;
        Ended();
        return 1;
    }
    if (!m_message->Play(m_sound, m_startByte, false)) {
        // The server went away between Open and Start.
        Close();
        return 0;
    }
    m_playing = true;
    return 1;
}

int CWavePlayer::PositionNow() const
{
    if (!m_sound)
        return 0;
    const qint64 byte = m_playing ? m_startByte + m_message->PlayedBytes() : m_stoppedByte;
    return ClampInt(m_mode == kModeTimed ? BytesToMs(byte, *m_sound) : byte);
}

void CWavePlayer::Stop()
{
    // Only the message: a ring or a tone on the other channel goes on (a
    // call announced while a message played must keep ringing). Nothing
    // plays in the once-only mode, so there is nothing to stop.
    if (m_mode == kModeOnce)
        return;
    if (m_playing && m_sound)
        m_stoppedByte = m_startByte + m_message->PlayedBytes();
    m_message->Stop();
    m_playing = false;
}

int CWavePlayer::GetStatus(const QByteArray& item)
{
    if (!m_open || m_mode == kModeOnce || !m_sound)
        return 0;
    if (item == "length") {
        const qint64 size = m_sound->data.size();
        return ClampInt(m_mode == kModeTimed ? BytesToMs(size, *m_sound) : size);
    }
    if (item == "position")
        return PositionNow();
    return 0;
}

void CWavePlayer::Close()
{
    m_message->Stop();
    m_playing = false;
    m_open = false;
    m_sound.reset();
    m_currentPath.clear();
    m_startByte = m_stoppedByte = 0;
}

void CWavePlayer::Ended()
{
    if (!m_playing)
        return;
    m_playing = false;
    if (m_sound)
        m_stoppedByte = m_sound->data.size();
    if (m_owner)
        CMessageWindow::PostMessage(m_owner, m_ownerMessage);
}

} // namespace zelto
