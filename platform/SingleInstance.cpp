#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace zelto {

namespace {
const char kActivateRequest[] = "ACTIVATE\n";
const char kActivateAck[] = "OK\n";
constexpr int kIoTimeoutMs = 2000;
} // namespace

CSingleInstance::CSingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_path(XdgRuntimeDir() + QLatin1Char('/') + name)
{
}

CSingleInstance::~CSingleInstance()
{
    Release();
}

bool CSingleInstance::OtherCopyRunning()
{
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(kIoTimeoutMs)) {
        probe.disconnectFromServer();
        return true;
    }
    // Nobody answers: a file left by a copy that was killed is stale.
    if (probe.error() == QLocalSocket::ConnectionRefusedError)
        QLocalServer::removeServer(m_path);
    return false;
}

bool CSingleInstance::ActivateOtherCopy()
{
    QLocalSocket s;
    s.connectToServer(m_path);
    if (!s.waitForConnected(kIoTimeoutMs))
        return false;
    s.write(kActivateRequest);
    if (!s.waitForBytesWritten(kIoTimeoutMs))
        return false;
    if (!s.waitForReadyRead(kIoTimeoutMs))
        return false;
    return s.readAll() == kActivateAck;
}

bool CSingleInstance::Acquire(int attempts, int waitMs)
{
    for (int look = 0; look < attempts; ++look) {
        if (!OtherCopyRunning() && listen())
            return true;
        QThread::msleep(static_cast<unsigned long>(waitMs));
    }
    if (!OtherCopyRunning() && listen())
        return true;
    ActivateOtherCopy();
    return false;
}

bool CSingleInstance::listen()
{
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Fails when the name is taken: a copy that started at the same moment
    // won the race, and this one goes on looking.
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* c = server->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                const QByteArray line = c->readAll();
                if (line.startsWith(kActivateRequest)) {
                    c->write(kActivateAck);
                    c->flush();
                    if (m_onActivate)
                        m_onActivate();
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
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

} // namespace zelto
