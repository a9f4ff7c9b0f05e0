#pragma once

// Header only: the engine module (which links none of our libraries) and
// the client both use it.

#include <QByteArray>

#include <vector>

namespace zelto {

// A device as the sound server names it: its stable name and the
// description people see.
struct ServerSoundDevice {
    QByteArray name;
    QByteArray description;
    bool operator==(const ServerSoundDevice&) const = default;
};

// A sound card as the call engine lists it: its own id and the name it
// shows, which for the sound server's devices is the server's description.
struct EngineSoundDevice {
    QByteArray id;
    QByteArray name;
};

// What the call engine is to use at the start of a call, by the server's
// names: the person's choice (empty: the default) and the server's
// default, with the server's devices to map them through. known is false
// while the program has no word from the server: the engine then keeps its
// own choice.
struct CallSoundDevices {
    bool known = false;
    QByteArray speaker;
    QByteArray microphone;
    QByteArray defaultSink;
    QByteArray defaultSource;
    std::vector<ServerSoundDevice> sinks;
    std::vector<ServerSoundDevice> sources; // monitors left out
};

// The engine's card for a server device, found through the description:
// the engine names cards by description only, so a description that two
// server devices (or two cards) share cannot say which is meant, and the
// answer is then none rather than a guess. why tells the trace what failed.
struct SoundDeviceMatch {
    QByteArray engineId; // empty: no card
    QByteArray why;
};

inline SoundDeviceMatch MatchEngineDevice(const QByteArray& serverName,
                                          const std::vector<ServerSoundDevice>& server,
                                          const std::vector<EngineSoundDevice>& engine)
{
    if (serverName.isEmpty())
        return {{}, "no device named"};
    const ServerSoundDevice* found = nullptr;
    for (const ServerSoundDevice& d : server) {
        if (d.name == serverName)
            found = &d;
    }
    if (!found)
        return {{}, "the sound server has no device " + serverName};
    int sameOnServer = 0;
    for (const ServerSoundDevice& d : server)
        sameOnServer += d.description == found->description ? 1 : 0;
    if (sameOnServer > 1)
        return {{},
                QByteArray::number(sameOnServer) + " devices of the sound server are called \"" +
                    found->description + "\""};
    const EngineSoundDevice* card = nullptr;
    int cards = 0;
    for (const EngineSoundDevice& e : engine) {
        if (e.name == found->description) {
            card = &e;
            ++cards;
        }
    }
    if (cards == 0)
        return {{}, "the engine has no card called \"" + found->description + "\""};
    if (cards > 1)
        return {{},
                QByteArray::number(cards) + " cards of the engine are called \"" + found->description + "\""};
    return {card->id, {}};
}

} // namespace zelto
