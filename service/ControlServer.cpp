/*
 * Carries one command over a local socket, with both ends in this class. In the service, Listen
 * opens the socket and OnConnection collects input for each client until a newline, runs the
 * command through CZeltoService::Control and hangs up after the answer. Send is the blocking
 * caller's end and treats that hang-up as the end of the report. A partly received line is kept as
 * a property on its own socket, so clients do not mix.
 */
#include "service/ControlServer.h"

#include "service/ZeltoService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace zelto {

CControlServer::CControlServer(CZeltoService* service, QObject* parent) : QObject(parent), m_service(service)
{}

bool CControlServer::Listen(const QString& path, QString* error)
{
    m_server = new QLocalServer(this);
    // Takes effect when the socket is created, so it has to be set before listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a service that was killed would block the name.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("control socket %1: %2").arg(path, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CControlServer::OnConnection);
    return true;
}

void CControlServer::OnConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its line is let go after a while.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        // With the socket as context, the handler goes away when the socket is deleted.
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // A line can arrive in pieces, so what came earlier is put in front of the new bytes.
            QByteArray buffer = socket->property("zeltoBuffer").toByteArray() + socket->readAll();
            if (buffer.size() > kMaxRequest) {
                socket->write("error\nthe command is too long\n");
                socket->disconnectFromServer();
                return;
            }
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                socket->setProperty("zeltoBuffer", buffer);
                return;
            }
            QStringList args;
            const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(end));
            // Text that does not parse gives a null document, which is not an array and is refused
            // here too.
            bool valid = doc.isArray();
            for (const QJsonValue& v : doc.array()) {
                valid = valid && v.isString();
                args << v.toString();
            }
            QByteArray answer;
            if (!valid) {
                answer = "error\nthe command must be a JSON array of strings on one line\n";
            } else {
                const CServiceControl::Result result = m_service->Control(args);
                answer = (result.ok ? "ok\n" : "error\n") + result.text.toUtf8() + "\n";
            }
            socket->write(answer);
            // Bytes still waiting to be written are sent before the socket closes.
            socket->disconnectFromServer();
        });
    }
}

// Connecting and reading each get timeoutMs, so the default can take about 20 seconds in all.
int CControlServer::Send(const QString& path, const QStringList& args, QString* output, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        *output = QStringLiteral("no zelto-service answers on %1: %2").arg(path, socket.errorString());
        return 2;
    }
    // Compact JSON escapes line breaks inside arguments, so the only raw newline is the one that
    // ends the command.
    socket.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + "\n");
    socket.flush();
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        // At least 1 ms, because the time may run out after the loop's check and a wait of -1
        // would never time out.
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())));
        answer += socket.readAll();
        if (answer.size() > 16 * 1024 * 1024)
            break;
    }
    // Picks up what arrived together with the hang-up.
    answer += socket.readAll();
    const qsizetype lineEnd = answer.indexOf('\n');
    if (lineEnd < 0) {
        *output = QStringLiteral("zelto-service gave no answer");
        return 2;
    }
    *output = QString::fromUtf8(answer.mid(lineEnd + 1)).trimmed();
    return answer.left(lineEnd) == "ok" ? 0 : 1;
}

} // namespace zelto
