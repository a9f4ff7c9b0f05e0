#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/InstanceLock.h"

#include <functional>

class QLocalServer;

namespace zelto {

// One running copy per user. The instance lock decides who runs; the copy
// that holds it also listens on a per-user local socket named after the
// window class, which only carries requests to it. A second copy that
// cannot take the lock tries again once a second (a copy that is closing
// gets time to vanish) and, if it still cannot after the last wait, asks
// the running copy over the socket to bring its phone to the front and
// gives up.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock file defaults to the one in the user's data folder.
    explicit CSingleInstance(const QString& name, QObject* parent = nullptr, const QString& lockPath = {});
    ~CSingleInstance() override;

    // The socket path: $XDG_RUNTIME_DIR/<name> (per user).
    QString SocketPath() const { return m_path; }
    QString LockPath() const { return m_lock.Path(); }

    // True when another copy answers on the socket now.
    bool OtherCopyRunning();

    // Tell the running copy to activate its phone and to open the given
    // files (absolute paths), and to show the number handed over (see
    // SetHandOverNumber); true when it took it.
    bool ActivateOtherCopy(const QStringList& files = {});
    // A number for the running copy's dialing display, sent with the
    // activation.
    void SetHandOverNumber(const QByteArray& number) { m_number = number; }

    // Tries to take the lock up to `attempts` + 1 times, waiting `waitMs`
    // between tries; if another copy still holds it after the last wait,
    // activates that copy (handing it `files`) and returns false (this copy
    // must end). Otherwise starts listening and returns true.
    bool Acquire(int attempts = 5, int waitMs = 1000, const QStringList& files = {});
    // True while this copy holds the lock.
    bool Holds() const { return m_lock.IsHeld(); }

    // The word a program of an older version waits for on the socket
    // from the new program its update started. True when it took it.
    bool SayHandOver();

    // Takes the lock back without waiting and listens again (a hand-over
    // to a new program did not happen); true when this copy holds it.
    bool Reclaim();

    // Called on the GUI thread when a second copy asks for the phone.
    void SetActivationHandler(std::function<void()> handler) { m_onActivate = std::move(handler); }
    // Called on the GUI thread for each file a second copy hands over.
    void SetOpenHandler(std::function<void(const QString&)> handler) { m_onOpen = std::move(handler); }
    // Called on the GUI thread with a number a second copy hands over
    // (phone characters only; the receiver checks it as any link).
    void SetDialHandler(std::function<void(const QByteArray&)> handler) { m_onDial = std::move(handler); }

    // Why this copy neither listens nor asks on the socket (its folder is
    // not private to the user); empty when it may.
    QString SocketRefusal() const { return m_refusal; }
    // Called on the GUI thread with the user id of a connection dropped
    // because it came from another user (-1: the kernel did not say).
    void SetRefusedPeerHandler(std::function<void(long long)> handler)
    {
        m_onRefusedPeer = std::move(handler);
    }

    // Stops answering and gives the lock up (the copy is closing, or
    // hands over to another).
    void Release();

private:
    bool SocketUsable();
    bool takeLock();
    void serve();
    bool listen();

    QString m_path;
    CInstanceLock m_lock;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_onActivate;
    std::function<void(const QString&)> m_onOpen;
    std::function<void(const QByteArray&)> m_onDial;
    std::function<void(long long)> m_onRefusedPeer;
    QString m_refusal;
    QByteArray m_number;
};

} // namespace zelto
