#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace zelto {

// The machine going to sleep and waking up (logind's PrepareForSleep on the
// system bus), and the network coming back (Qt's network information).
// While awake it holds logind's delay lock for sleep, so that the owner can
// say goodbye to the service before the machine sleeps: handlers of
// goingToSleep run synchronously and the lock goes when they return. The
// lock is taken again on waking.
class CSleepWatch : public QObject {
    Q_OBJECT
public:
    explicit CSleepWatch(QObject* parent = nullptr);
    ~CSleepWatch() override;

    // Subscribes and asks for the lock (the answer comes later, without
    // blocking); false when logind is not on the system bus, in which case
    // only the network is watched.
    bool Start();
    bool HoldsLock() const { return m_lock.isValid(); }

    // What the network information reports, Online or not; public so that
    // the network part can be driven where no backend reports anything.
    void SetOnline(bool online);

signals:
    void goingToSleep();
    void wokeUp();
    void networkRegained();
    // The lock was granted (tests wait for it).
    void lockTaken();

private slots:
    void onPrepareForSleep(bool start);

private:
    void takeLock();
    void releaseLock();

    QDBusUnixFileDescriptor m_lock;
    bool m_asking = false;
    bool m_subscribed = false;
    // Unknown until the backend first says; only a return from a known
    // offline state counts as regained.
    enum class Net { Unknown, Offline, Online } m_net = Net::Unknown;
};

} // namespace zelto
