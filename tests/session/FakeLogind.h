#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <functional>

#include <sys/socket.h>
#include <unistd.h>

namespace zelto::test {

// logind as far as sleep goes, on the rig's bus standing in for the system
// bus: hands out delay locks (one end of a socket pair; the other end sees
// the lock go) and sends PrepareForSleep.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    static constexpr const char* kName = "fake-logind-sleep";
    bool Register()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName);
        return bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeLogind() override
    {
        QDBusConnection::disconnectFromBus(kName);
        for (int fd : m_held)
            ::close(fd);
    }
    void SendPrepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        QDBusConnection(kName).send(signal);
    }
    int locks = 0;
    int released = 0;
    QStringList asked;
    // Called at the moment a lock is let go.
    std::function<void()> onRelease;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        asked << what + "/" + mode;
        Q_UNUSED(who);
        Q_UNUSED(why);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return {};
        ++locks;
        m_held << pair[0];
        auto* notifier = new QSocketNotifier(pair[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            notifier->setEnabled(false);
            ++released;
            if (onRelease)
                onRelease();
        });
        QDBusUnixFileDescriptor handed(pair[1]);
        ::close(pair[1]);
        return handed;
    }

private:
    QList<int> m_held;
};

} // namespace zelto::test
