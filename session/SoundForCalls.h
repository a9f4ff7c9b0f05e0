#pragma once

#include "base/SoundChoice.h"
#include "call/SoundDeviceMap.h"
#include "messages/PulseConnection.h"

#include <functional>

namespace zelto {

// What the call engine is to use at the start of a call: the person's
// choice of speaker and microphone and the sound server's devices as our
// own connection sees them (the engine's sound layer does not watch them).
// A chosen device the server does not have now leaves the choice empty,
// which is the default.
CallSoundDevices SoundDevicesForCall(const SoundChoice& choice, const CPulseConnection& connection);

// The same for the engine's settings: reads the stored choice at every
// call, on the shared connection. trace hears a chosen device that is
// missing.
std::function<CallSoundDevices()> SoundDevicesSource(std::function<void(const QByteArray&)> trace);

} // namespace zelto
