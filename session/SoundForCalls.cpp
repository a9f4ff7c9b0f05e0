/*
 * Builds the device picture for a call from the stored choice and the sound server's current
 * lists. The returned function repeats this each time it is called, so a changed choice or device
 * list shows up without building it anew.
 */
#include "session/SoundForCalls.h"

namespace zelto {

namespace {

std::vector<ServerSoundDevice> Listed(const std::vector<CPulseConnection::ListedDevice>& devices)
{
    std::vector<ServerSoundDevice> out;
    for (const auto& d : devices) {
        // A monitor is a sink's sound, not a microphone.
        if (!d.monitor)
            out.push_back({d.name, d.description});
    }
    return out;
}

} // namespace

CallSoundDevices SoundDevicesForCall(const SoundChoice& choice, const CPulseConnection& connection)
{
    CallSoundDevices d;
    // Until the device lists have arrived, known stays as constructed and no chosen device is
    // judged missing.
    if (!connection.IsReady() || !connection.DevicesKnown())
        return d;
    d.known = true;
    d.sinks = Listed(connection.Sinks());
    d.sources = Listed(connection.Sources());
    d.defaultSink = connection.Sink().name;
    d.defaultSource = connection.Source().name;
    if (connection.HasSink(choice.speakerDevice))
        d.speaker = choice.speakerDevice;
    if (connection.HasSource(choice.microphoneDevice))
        d.microphone = choice.microphoneDevice;
    return d;
}

std::function<CallSoundDevices()> SoundDevicesSource(std::function<void(const QByteArray&)> trace)
{
    // The lambda's copy of the shared pointer keeps the connection alive as long as the function
    // exists.
    std::shared_ptr<CPulseConnection> connection = CPulseConnection::Shared(false);
    return [connection, trace = std::move(trace)] {
        const SoundChoice choice = SoundChoice::Load();
        CallSoundDevices d = SoundDevicesForCall(choice, *connection);
        // Without d.known an empty speaker or microphone may only mean the lists are not there
        // yet, so nothing is reported.
        if (trace && d.known) {
            if (!choice.speakerDevice.isEmpty() && d.speaker.isEmpty())
                trace("Sound: the chosen speaker " + choice.speakerDevice +
                      " is missing: the default is used\n");
            if (!choice.microphoneDevice.isEmpty() && d.microphone.isEmpty())
                trace("Sound: the chosen microphone " + choice.microphoneDevice +
                      " is missing: the default is used\n");
        }
        return d;
    };
}

} // namespace zelto
