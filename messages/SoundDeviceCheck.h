#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
#include <memory>

namespace zelto {

class CPulseConnection;

// Looks once, when the sound server's devices are first known in a run,
// whether the devices of the person's sound choice are there; the missing
// ones are told to the hook (their names), which traces them and shows a
// short note. Nothing else follows: the ring and the calls use the default
// in their place until the device comes back. Owned by the phone window.
class CSoundDeviceCheck {
public:
    using Missing = std::function<void(const QByteArrayList& names)>;
    CSoundDeviceCheck(std::shared_ptr<CPulseConnection> connection, Missing missing);
    ~CSoundDeviceCheck();
    CSoundDeviceCheck(const CSoundDeviceCheck&) = delete;
    CSoundDeviceCheck& operator=(const CSoundDeviceCheck&) = delete;

    // The chosen devices the connection's lists do not hold now.
    static QByteArrayList MissingDevices(const CPulseConnection& connection);

private:
    void Check();

    std::shared_ptr<CPulseConnection> m_connection;
    Missing m_missing;
    int m_listener = 0;
    bool m_done = false;
};

} // namespace zelto
