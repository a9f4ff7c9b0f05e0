#include "session/SoundForCalls.h"

#include <algorithm>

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

bool Has(const std::vector<ServerSoundDevice>& devices, const QByteArray& name)
{
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.name == name; });
}

} // namespace

CallSoundDevices SoundDevicesForCall(const SoundChoice& choice, const CPulseConnection& connection)
{
    CallSoundDevices d;
    if (!connection.IsReady() || !connection.DevicesKnown())
        return d;
    d.known = true;
    d.sinks = Listed(connection.Sinks());
    d.sources = Listed(connection.Sources());
    d.defaultSink = connection.Sink().name;
    d.defaultSource = connection.Source().name;
    if (Has(d.sinks, choice.speakerDevice))
        d.speaker = choice.speakerDevice;
    if (Has(d.sources, choice.microphoneDevice))
        d.microphone = choice.microphoneDevice;
    return d;
}

std::function<CallSoundDevices()> SoundDevicesSource(std::function<void(const QByteArray&)> trace)
{
    std::shared_ptr<CPulseConnection> connection = CPulseConnection::Shared(false);
    return [connection, trace = std::move(trace)] {
        const SoundChoice choice = SoundChoice::Load();
        CallSoundDevices d = SoundDevicesForCall(choice, *connection);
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
