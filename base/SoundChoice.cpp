#include "base/SoundChoice.h"

#include "base/AccountKeys.h"
#include "platform/Registry.h"

namespace zelto {

namespace {

// A device name as stored: a server's names are short printable ASCII, so
// anything else (a binary value, a control character, a huge blob) is not
// one we wrote and means the default.
QByteArray ReadName(const CRegKey& key, const QString& value)
{
    const QByteArray name = key.QueryBytes(value).value_or(QByteArray()).trimmed();
    if (name.size() > 512)
        return {};
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return {};
    }
    return name;
}

bool ReadSwitch(const CRegKey& key, const QString& value, bool fallback)
{
    const std::optional<uint32_t> v = key.QueryDWord(value);
    if (!v || *v > 1)
        return fallback;
    return *v == 1;
}

} // namespace

SoundChoice SoundChoice::Load()
{
    SoundChoice c;
    CRegKey key;
    if (!key.Open(RegRoot::CurrentUser, KeyPath()))
        return c;
    c.ringDevice = ReadName(key, RingDeviceValue());
    c.speakerDevice = ReadName(key, SpeakerDeviceValue());
    c.microphoneDevice = ReadName(key, MicrophoneDeviceValue());
    c.ringOnDefault = ReadSwitch(key, RingOnDefaultValue(), false);
    c.echoCancellation = ReadSwitch(key, EchoCancellationValue(), true);
    return c;
}

bool SoundChoice::Store() const
{
    CRegKey key;
    if (!key.Create(RegRoot::CurrentUser, KeyPath()))
        return false;
    return key.SetString(RingDeviceValue(), ringDevice) &&
           key.SetString(SpeakerDeviceValue(), speakerDevice) &&
           key.SetString(MicrophoneDeviceValue(), microphoneDevice) &&
           key.SetDWord(RingOnDefaultValue(), ringOnDefault ? 1 : 0) &&
           key.SetDWord(EchoCancellationValue(), echoCancellation ? 1 : 0);
}

QString SoundChoice::KeyPath()
{
    return AccountKeys::UserProfileKey(QStringLiteral("Sound"));
}

} // namespace zelto
