#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// The person's choice of sound devices, kept per user in the settings store
// (HKCU\Software\Zelto\Zelto Phone\Sound): the device the ring plays on and
// the call's speaker and microphone, each by the sound server's stable
// device name (empty: the system's default), whether the ring also sounds on
// the default output, and the engine's echo cancellation. A value that is
// missing or does not read as one we write gives its default. No widgets:
// the options sheet shows it, the wave player and the call engine read it.
struct SoundChoice {
    QByteArray ringDevice;       // a sink's name
    QByteArray speakerDevice;    // a sink's name
    QByteArray microphoneDevice; // a source's name
    bool ringOnDefault = false;
    bool echoCancellation = true;

    bool operator==(const SoundChoice&) const = default;

    // Reads the stored choice (the defaults for anything unreadable).
    static SoundChoice Load();
    // Writes it whole; false when the store refused.
    bool Store() const;

    static QString KeyPath();
    static QString RingDeviceValue() { return QStringLiteral("RingDevice"); }
    static QString SpeakerDeviceValue() { return QStringLiteral("SpeakerDevice"); }
    static QString MicrophoneDeviceValue() { return QStringLiteral("MicrophoneDevice"); }
    static QString RingOnDefaultValue() { return QStringLiteral("RingOnDefault"); }
    static QString EchoCancellationValue() { return QStringLiteral("EchoCancellation"); }
};

} // namespace zelto
