#pragma once

// A zelto-service run in-process on a temporary data folder, and a plain
// TCP client that speaks the notification texts byte for byte. Every wait
// is bounded and lets the event loop (and so the service) run.

#include "TestEnv.h"
#include "service/AudioCodec.h"
#include "service/ZeltoService.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace zelto::test {

// Lets the event loop run until the condition holds or the time is up.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Two accounts (1001 with two messages, 1002 without), and one that is
// refused at LOGIN as the test asks.
inline const char kTestAccounts[] = R"({
  "accounts": [
    { "didExtId": "1001", "did": "2125550147", "ext": "101", "password": "4321",
      "firstName": "Dana", "lastName": "Demo" },
    { "didExtId": "1002", "did": "3125550100", "ext": "7", "password": "999",
      "firstName": "Lee", "lastName": "Second" },
    { "didExtId": "1003", "did": "4155550100", "ext": "", "password": "555",
      "loginRefusal": "EXPIRED" }
  ]
})";

inline const char kTestMessages[] = R"({ "messages": [
  { "id": 4, "callerId": "2125550188", "date": "12/14/2026", "time": "14:12:05", "file": "4.wav" },
  { "id": 9, "callerId": "6175550123", "date": "12/14/2026", "time": "18:47:30", "file": "9.wav", "fetched": true }
]})";

// Seconds of a 440 Hz tone at 8000 Hz.
inline QVector<qint16> Tone(double seconds)
{
    QVector<qint16> samples(static_cast<qsizetype>(seconds * 8000));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    return samples;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Fills a data folder with the test accounts and messages.
inline void MakeTestData(const QString& dir)
{
    QVERIFY(WriteFile(dir + "/accounts.json", kTestAccounts));
    QVERIFY(WriteFile(dir + "/messages/1001/messages.json", kTestMessages));
    const QByteArray gsm = CAudioCodec::EncodeWav(Tone(3.2), CAudioCodec::Format::Gsm610);
    QVERIFY(!gsm.isEmpty());
    QVERIFY(WriteFile(dir + "/messages/1001/4.wav", gsm));
    QVERIFY(WriteFile(dir + "/messages/1001/9.wav", gsm));
}

// The service on its own temporary folder; ports chosen freely.
class ServiceFixture {
public:
    explicit ServiceFixture(int heartbeatMs = 600000)
    {
        MakeTestData(dir.path());
        config.dataDir = dir.path();
        config.heartbeatMs = heartbeatMs;
        config.loginGraceMs = 60000;
    }
    bool Start()
    {
        service = std::make_unique<CZeltoService>();
        QString error;
        if (!service->Start(config, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }
    // Starts the service and writes the test account's settings for it
    // under primary; with defaultServer, forwards and web pages go to it too.
    bool StartWithAccount(const QByteArray& primary = "2125550147101", bool defaultServer = true)
    {
        if (!Start())
            return false;
        const QByteArray server = service->WebBaseUrl();
        return WriteTestAccount(primary, server) && (!defaultServer || WriteDefaultServer(server));
    }
    QString Ctl(const QStringList& args)
    {
        const CServiceControl::Result r = service->Control(args);
        return (r.ok ? QStringLiteral("ok: ") : QStringLiteral("error: ")) + r.text;
    }

    QTemporaryDir dir;
    ServiceConfig config;
    std::unique_ptr<CZeltoService> service;
};

// A client of the notification server that keeps what it receives.
class TextClient {
public:
    bool Connect(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        return WaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void Send(const QByteArray& text)
    {
        socket.write(text);
        socket.flush();
    }
    // Waits until the bytes received so far are exactly the text, then
    // forgets them.
    bool Expect(const QByteArray& text, int timeoutMs = 5000)
    {
        WaitFor([&] { return received.size() >= text.size(); }, timeoutMs);
        QTest::qWait(30); // nothing more may follow
        if (received != text) {
            qWarning("expected \"%s\", received \"%s\"", text.constData(), received.constData());
            return false;
        }
        received.clear();
        return true;
    }
    bool Roundtrip(const QByteArray& command, const QByteArray& reply)
    {
        Send(command);
        return Expect(reply);
    }
    bool Login(const QByteArray& did = "2125550147", const QByteArray& ext = "101",
               const QByteArray& pwd = "4321")
    {
        Send("CMD=LOGIN;DID=" + did + ";EXT=" + ext + ";PWD=" + pwd + ";VER=0.8.0.197;");
        WaitFor([this] { return received.endsWith(';'); });
        const bool ok = received.startsWith("+DIDEXTID=");
        received.clear();
        return ok;
    }
    bool WaitClosed(int timeoutMs = 5000)
    {
        return WaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    QTcpSocket socket;
    QByteArray received;
};

} // namespace zelto::test
