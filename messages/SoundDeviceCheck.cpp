/*
 * Compares the saved sound choice with the connection's device lists, rechecking on each change
 * until both lists are known, then passes absent names to the hook.
 */
#include "messages/SoundDeviceCheck.h"

#include "base/SoundChoice.h"
#include "messages/PulseConnection.h"

namespace zelto {

CSoundDeviceCheck::CSoundDeviceCheck(std::shared_ptr<CPulseConnection> connection, Missing missing)
    : m_connection(std::move(connection)), m_missing(std::move(missing))
{
    m_listener = m_connection->AddListener([this] { Check(); });
    // The shared connection may already know its devices, and then no change need follow to call
    // the listener.
    Check();
}

CSoundDeviceCheck::~CSoundDeviceCheck()
{
    // The listener captures this, and the shared connection can outlive it.
    m_connection->RemoveListener(m_listener);
}

QByteArrayList CSoundDeviceCheck::MissingDevices(const CPulseConnection& connection)
{
    const SoundChoice choice = SoundChoice::Load();
    QByteArrayList missing;
    for (const QByteArray& sink : {choice.ringDevice, choice.speakerDevice}) {
        // One absent sink chosen for both uses is listed once.
        if (!sink.isEmpty() && !connection.HasSink(sink) && !missing.contains(sink))
            missing << sink;
    }
    if (!choice.microphoneDevice.isEmpty() && !connection.HasSource(choice.microphoneDevice))
        missing << choice.microphoneDevice;
    return missing;
}

void CSoundDeviceCheck::Check()
{
    if (m_done || !m_connection->IsReady() || !m_connection->DevicesKnown())
        return;
    // Set even when nothing is missing, so a device unplugged later goes unreported.
    m_done = true;
    const QByteArrayList missing = MissingDevices(*m_connection);
    if (!missing.isEmpty() && m_missing)
        m_missing(missing);
}

} // namespace zelto
