#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>

namespace zelto {

namespace {
// A request is "ACTIVATE\n", then "OPEN <absolute path>\n" for each file
// handed over, "DIAL <number>\n" for a number, and an empty line; a bare
// "ACTIVATE\n" is a request too.
const char kActivateRequest[] = "ACTIVATE\n";
const char kOpenPrefix[] = "OPEN ";
const char kDialPrefix[] = "DIAL ";
constexpr qsizetype kMaxNumber = 64;
const char kActivateAck[] = "OK\n";
// Said by the new program to a copy of an older version that started it;
// this version listens for the new program's word elsewhere (CHandOver).
const char kHandOverRequest[] = "HANDOVER\n";
constexpr int kIoTimeoutMs = 2000;
// A request larger than this is not ours: dropped unanswered.
constexpr qsizetype kMaxRequest = 64 * 1024;

bool UsablePath(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool UsableNumber(const QByteArray& number)
{
    if (number.isEmpty() || number.size() > kMaxNumber)
        return false;
    for (char c : number)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == 'x'))
            return false;
    return true;
}
// The user id of the process at the other end of a local socket; -1 when
// the kernel does not say.
long long PeerUid(qintptr descriptor)
{
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return cred.uid;
}

// Connects to the copy on the socket; false unless it runs as this user.
bool ConnectToOwnCopy(QLocalSocket& s, const QString& path)
{
    s.connectToServer(path);
    if (!s.waitForConnected(kIoTimeoutMs))
        return false;
    if (PeerUid(s.socketDescriptor()) != static_cast<long long>(::getuid())) {
        s.abort();
        return false;
    }
    return true;
}
} // namespace

CSingleInstance::CSingleInstance(const QString& name, QObject* parent, const QString& lockPath)
    : QObject(parent), m_path(XdgRuntimeDir() + QLatin1Char('/') + name),
      m_lock(lockPath.isEmpty() ? DataFolder() + QStringLiteral("/zelto.lock") : lockPath)
{}

CSingleInstance::~CSingleInstance()
{
    Release();
}

bool CSingleInstance::SocketUsable()
{
    QString why;
    if (IsPrivateFolder(QFileInfo(m_path).path(), &why))
        return true;
    if (m_refusal.isEmpty())
        m_refusal = why;
    return false;
}

bool CSingleInstance::OtherCopyRunning()
{
    if (!SocketUsable())
        return false;
    QLocalSocket probe;
    if (ConnectToOwnCopy(probe, m_path)) {
        probe.disconnectFromServer();
        return true;
    }
    return false;
}

bool CSingleInstance::ActivateOtherCopy(const QStringList& files)
{
    QByteArray request(kActivateRequest);
    for (const QString& file : files)
        if (UsablePath(file))
            request += kOpenPrefix + file.toUtf8() + '\n';
    if (UsableNumber(m_number))
        request += kDialPrefix + m_number + '\n';
    request += '\n';
    if (request.size() > kMaxRequest)
        return false;
    if (!SocketUsable())
        return false;
    QLocalSocket s;
    if (!ConnectToOwnCopy(s, m_path))
        return false;
    s.write(request);
    if (!s.waitForBytesWritten(kIoTimeoutMs))
        return false;
    if (!s.waitForReadyRead(kIoTimeoutMs))
        return false;
    return s.readAll() == kActivateAck;
}

bool CSingleInstance::SayHandOver()
{
    if (!SocketUsable())
        return false;
    QLocalSocket s;
    if (!ConnectToOwnCopy(s, m_path))
        return false;
    s.write(kHandOverRequest);
    if (!s.waitForBytesWritten(kIoTimeoutMs) || !s.waitForReadyRead(kIoTimeoutMs))
        return false;
    return s.readAll() == kActivateAck;
}

bool CSingleInstance::Acquire(int attempts, int waitMs, const QStringList& files)
{
    for (int look = 0; look <= attempts; ++look) {
        if (takeLock()) {
            serve();
            return true;
        }
        if (look < attempts)
            QThread::msleep(static_cast<unsigned long>(waitMs));
    }
    ActivateOtherCopy(files);
    return false;
}

bool CSingleInstance::Reclaim()
{
    if (!takeLock())
        return false;
    serve();
    return true;
}

bool CSingleInstance::takeLock()
{
    if (m_lock.TryAcquire())
        return true;
    if (!m_lock.Unusable())
        return false;
    // The data folder cannot hold the lock: the socket decides, as well
    // as it can.
    return !OtherCopyRunning() && listen();
}

void CSingleInstance::serve()
{
    // A runtime folder others may enter could hold an impostor's socket,
    // or let others reach ours: no socket then; the lock alone keeps one
    // copy running.
    if (m_server || !SocketUsable())
        return;
    // The lock is ours: whatever is left at the socket's name belongs to a
    // copy that is gone.
    QLocalServer::removeServer(m_path);
    listen();
}

bool CSingleInstance::listen()
{
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* c = server->nextPendingConnection()) {
            const long long uid = PeerUid(c->socketDescriptor());
            if (uid != static_cast<long long>(::getuid())) {
                if (m_onRefusedPeer)
                    m_onRefusedPeer(uid);
                c->abort();
                c->deleteLater();
                continue;
            }
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                QByteArray buffer = c->property("request").toByteArray() + c->readAll();
                if (buffer.size() > kMaxRequest ||
                    !buffer.startsWith(QByteArray(kActivateRequest).left(buffer.size()))) {
                    c->disconnectFromServer();
                    return;
                }
                // A bare activation, or a request ended by its empty line.
                const bool complete = buffer == kActivateRequest || buffer.endsWith("\n\n");
                if (!complete) {
                    c->setProperty("request", buffer);
                    return;
                }
                c->setProperty("request", QByteArray());
                c->write(kActivateAck);
                c->flush();
                if (m_onActivate)
                    m_onActivate();
                for (const QByteArray& line : buffer.split('\n')) {
                    if (line.startsWith(kDialPrefix)) {
                        const QByteArray number = line.mid(static_cast<qsizetype>(sizeof kDialPrefix - 1));
                        if (UsableNumber(number) && m_onDial)
                            m_onDial(number);
                        continue;
                    }
                    if (!line.startsWith(kOpenPrefix))
                        continue;
                    const QString path =
                        QString::fromUtf8(line.mid(static_cast<qsizetype>(sizeof kOpenPrefix - 1)));
                    if (UsablePath(path) && m_onOpen)
                        m_onOpen(path);
                }
                c->disconnectFromServer();
            });
        }
    });
    m_server = server;
    return true;
}

void CSingleInstance::Release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The socket goes first: a copy that takes the lock next finds the name
    // free.
    m_lock.Release();
}

} // namespace zelto
