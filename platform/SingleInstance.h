#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace zelto {

// One running copy per user and desktop. The running copy listens on a
// per-user local socket named after the window class; a second copy that
// finds it there looks again once a second (a copy that is closing gets
// time to vanish) and, if it is still there after the last wait, asks it to
// bring its phone to the front and gives up.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(const QString& name, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // The socket path: $XDG_RUNTIME_DIR/<name> (per user).
    QString SocketPath() const { return m_path; }

    // True when another copy answers on the socket now. A socket file left
    // by a copy that died is removed.
    bool OtherCopyRunning();

    // Tell the running copy to activate its phone and to open the given
    // files (absolute paths), and to show the number handed over (see
    // SetHandOverNumber); true when it took it.
    bool ActivateOtherCopy(const QStringList& files = {});
    // A number for the running copy's dialing display, sent with the
    // activation.
    void SetHandOverNumber(const QByteArray& number) { m_number = number; }

    // Looks for another copy up to `attempts` times, waiting `waitMs`
    // between looks; if one is still there after the last wait, activates
    // it (handing it `files`) and returns false (this copy must end).
    // Otherwise starts listening and returns true.
    bool Acquire(int attempts = 5, int waitMs = 1000, const QStringList& files = {});

    // Said by a new program started by an update: it runs, and the copy
    // that started it may leave. True when the running copy took it.
    bool SayHandOver();
    // Called on the GUI thread when a new copy says it runs.
    void SetHandOverHandler(std::function<void()> handler) { m_onHandOver = std::move(handler); }

    // Called on the GUI thread when a second copy asks for the phone.
    void SetActivationHandler(std::function<void()> handler) { m_onActivate = std::move(handler); }
    // Called on the GUI thread for each file a second copy hands over.
    void SetOpenHandler(std::function<void(const QString&)> handler) { m_onOpen = std::move(handler); }
    // Called on the GUI thread with a number a second copy hands over
    // (phone characters only; the receiver checks it as any link).
    void SetDialHandler(std::function<void(const QByteArray&)> handler) { m_onDial = std::move(handler); }

    // Stops answering (the copy is closing).
    void Release();

private:
    bool listen();

    QString m_path;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_onActivate;
    std::function<void()> m_onHandOver;
    std::function<void(const QString&)> m_onOpen;
    std::function<void(const QByteArray&)> m_onDial;
    QByteArray m_number;
};

} // namespace zelto
