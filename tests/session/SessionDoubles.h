#pragma once

// Stand-ins for what surrounds the controller in its tests: the phone
// window, the message boxes and a scripted notification server.

#include "PhoneRecorder.h"
#include "base/UserPrompt.h"
#include "platform/MessageWindow.h"
#include "platform/UserMessages.h"
#include "service/ServiceFixture.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace zelto::test {

// The notification server's side, byte for byte: keeps every text the
// client sends and answers as the test says.
class ScriptedPeer {
public:
    ScriptedPeer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { received << socket->readAll(); });
        });
    }
    bool WaitForText(const QByteArray& text, int ms = 5000)
    {
        return WaitFor([&] { return received.contains(text); }, ms);
    }
    void Send(const QByteArray& text)
    {
        socket->write(text);
        socket->flush();
        QTest::qWait(30); // one text per receive
    }
    QTcpServer server;
    QTcpSocket* socket = nullptr;
    QByteArrayList received;
};

} // namespace zelto::test
