// zelto-service as a process: the gateway and ready lines with their ports,
// the control client over the control socket, start-up errors, the encoder,
// and a clean end on SIGTERM.

#include "ServiceFixture.h"

#include "TestEnv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace zelto;
using namespace zelto::test;

// Each slot starts the real program from the test's binary directory and judges it from outside.
// serveAndControl keeps one server process alive while Run starts short ctl processes against its
// control socket; the other slots need only Run.
class TestZeltoService : public QObject {
    Q_OBJECT

    QString Program() const { return binaryDir() + QStringLiteral("/zelto-service"); }

    // Runs a short-lived zelto-service command; its exit code and output.
    int Run(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        // -1 stands for a failed start, a timeout or a crash, so it can't be mistaken for the
        // codes 0, 1 and 2 expected below. After a timeout, out and err keep what an earlier call
        // left in them, so check the code first.
        QProcess p;
        p.start(Program(), args);
        if (!p.waitForFinished(20000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        // exitCode means nothing after a crash, hence the look at exitStatus first.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The next line the service prints, within 10 s.
    static QString ReadLine(QProcess& p)
    {
        QElapsedTimer t;
        t.start();
        // Data may arrive with only part of a line, so the loop waits for a whole one in 100 ms
        // slices. It also stops when the process ends; the result is then whatever is left,
        // perhaps empty, and the caller's pattern rejects it.
        while (!p.canReadLine() && t.elapsed() < 10000 && p.state() != QProcess::NotRunning)
            p.waitForReadyRead(100);
        return QString::fromUtf8(p.readLine()).trimmed();
    }

private slots:
    void serveAndControl();
    void startErrors();
    void encode();
};

void TestZeltoService::serveAndControl()
{
    QTemporaryDir dir;
    MakeTestData(dir.path());
    const QString control = dir.filePath("ctl.sock");
    QProcess service;
    // No port is asked for here; the test learns the ports from the two lines the service prints.
    service.start(Program(), {"serve", "--data", dir.path(), "--control", control, "--heartbeat", "60",
                              "--client-sip", "127.0.0.1:5999"});
    // Without the demo's sounds the gateway still runs: no prompt, no
    // voice message.
    const QString gatewayLine = ReadLine(service);
    // The capture takes address and port together, because the MAKECALL reply below must repeat
    // exactly that text.
    static const QRegularExpression gatewayPattern(
        QStringLiteral("^zelto-service gateway: sip=(127\\.0\\.0\\.1:\\d+) clients=127\\.0\\.0\\.1:5999$"));
    const QRegularExpressionMatch g = gatewayPattern.match(gatewayLine);
    // Standard error is added to the message so that a failed start shows its cause.
    QVERIFY2(g.hasMatch(), qPrintable(gatewayLine + service.readAllStandardError()));
    // ReadLine takes the lines in the order printed: the gateway line must come before the ready
    // line.
    const QString ready = ReadLine(service);
    static const QRegularExpression pattern(
        QStringLiteral("^zelto-service ready: web=(\\d+) notify=(\\d+) control=(\\S+) data=(.+)$"));
    const QRegularExpressionMatch m = pattern.match(ready);
    QVERIFY2(m.hasMatch(), qPrintable(ready));
    QVERIFY(m.captured(1).toInt() > 0 && m.captured(2).toInt() > 0);
    QCOMPARE(m.captured(3), control);

    // A client logs in (the socket is served by the other process).
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m.captured(2).toInt()));
    QVERIFY(client.waitForConnected(5000));
    client.write("CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=0.8.0.197;");
    // Each answer is read before the next command is written, so readAll holds one reply and can
    // be compared whole.
    QVERIFY(client.waitForReadyRead(5000));
    QCOMPARE(client.readAll(), QByteArray("+DIDEXTID=1001;"));
    // Calls go to the gateway's SIP address.
    client.write("CMD=MAKECALL;DIDEXTID=1001;FON=2125551234;");
    QVERIFY(client.waitForReadyRead(5000));
    QCOMPARE(client.readAll(), "+GKIP=" + g.captured(1).toLatin1() + ";");

    QByteArray out;
    QByteArray err;
    // The client socket must still be open here: status counts its login, and the exception below
    // is sent to it.
    QCOMPARE(Run({"ctl", "--control", control, "status"}, &out), 0);
    QVERIFY2(out.contains("1 logged in"), out.constData());
    QVERIFY(out.contains("account 1001 (DID 2125550147 ext 101)"));
    QCOMPARE(
        Run({"ctl", "--control", control, "exception", "Hello from the test", "http://127.0.0.1/x"}, &out),
        0);
    QCOMPARE(out, QByteArray("sent to 1001: EVENT=EXCEPTION;REASONSTR=Hello from the test;"
                             "REASONURL=http://127.0.0.1/x;\n"));
    // Run blocks without turning the event loop, so the event sent meanwhile is still unread and
    // this wait picks it up.
    QVERIFY(client.waitForReadyRead(5000));
    QCOMPARE(client.readAll(),
             QByteArray("EVENT=EXCEPTION;REASONSTR=Hello from the test;REASONURL=http://127.0.0.1/x;"));
    // A command the service doesn't know ends with 1; a socket nobody serves, further down, ends
    // with 2.
    QCOMPARE(Run({"ctl", "--control", control, "frobnicate"}, nullptr, &err), 1);
    QVERIFY(err.contains("unknown command \"frobnicate\""));
    QCOMPARE(Run({"ctl", "--control", control, "help"}, &out), 0);
    QVERIFY(out.contains("fault refuse|silent|garbage|hostile|drop|reset|close-after-disconnect|login-delay "
                         "MS|login-never|none"));
    QCOMPARE(Run({"ctl", "--control", dir.filePath("nobody.sock"), "status"}, nullptr, &err), 2);
    QVERIFY(err.contains("no zelto-service answers"));

    // SIGTERM ends it cleanly, and the control socket goes with it.
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(10000));
    // A process killed by an unhandled SIGTERM would report CrashExit, so NormalExit shows that
    // the service handled the signal itself.
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QVERIFY(!QFile::exists(control));
}

void TestZeltoService::startErrors()
{
    QTemporaryDir dir;
    QByteArray err;
    // The directory is still empty, so the accounts file is what is missing. Bad data or files end
    // with 1, bad options with 2.
    QCOMPARE(Run({"--data", dir.path(), "--control", dir.filePath("c.sock")}, nullptr, &err), 1);
    QVERIFY2(err.contains("accounts.json"), err.constData());
    // The only entry has no "did"; the error counts entries from one, hence "account 1". This
    // broken file stays in place for the checks that follow.
    QVERIFY(WriteFile(dir.filePath("accounts.json"), R"({"accounts": [{"didExtId": "x"}]})"));
    QCOMPARE(Run({"--data", dir.path(), "--control", dir.filePath("c.sock")}, nullptr, &err), 1);
    QVERIFY2(err.contains("account 1: \"did\" is missing"), err.constData());
    QCOMPARE(Run({"--data", dir.path(), "--web-port", "70000"}, nullptr, &err), 2);
    QVERIFY(err.contains("--web-port must be a number from 0 to 65535"));
    // A semicolon ends a field in the notification texts, so an address containing one must be
    // refused.
    QCOMPARE(Run({"--data", dir.path(), "--client-sip", "127.0.0.1;x=1:5060"}, nullptr, &err), 2);
    QVERIFY(err.contains("--client-sip must be an IPv4 address and a port"));
    // accounts.json is still broken here, yet the error must name the missing prompt file.
    QCOMPARE(Run({"--data", dir.path(), "--prompt", dir.filePath("none.wav")}, nullptr, &err), 1);
    QVERIFY2(err.contains("none.wav is missing"), err.constData());
    QCOMPARE(Run({"--bogus"}, nullptr, &err), 2);
    QVERIFY(err.contains("usage:"));
}

void TestZeltoService::encode()
{
    QTemporaryDir dir;
    QVERIFY(
        WriteFile(dir.filePath("tone.wav"), CAudioCodec::EncodeWav(Tone(2.0), CAudioCodec::Format::Pcm16)));
    // Without a format argument the output is GSM 6.10, as the format tag below confirms.
    QCOMPARE(Run({"encode", dir.filePath("tone.wav"), dir.filePath("tone-gsm.wav")}), 0);
    QFile gsm(dir.filePath("tone-gsm.wav"));
    QVERIFY(gsm.open(QIODevice::ReadOnly));
    const QByteArray bytes = gsm.readAll();
    QVERIFY(bytes.startsWith("RIFF"));
    // The chunk name and its size take four bytes each, so the format tag starts 8 bytes after
    // "fmt "; its low byte comes first.
    QCOMPARE(static_cast<unsigned char>(bytes[bytes.indexOf("fmt ") + 8]), 49); // GSM 6.10
    QVector<qint16> samples;
    QString error;
    QVERIFY(CAudioCodec::DecodeBytes(bytes, &samples, &error));
    // The two-second tone must keep its length through encoding and decoding.
    QCOMPARE(CAudioCodec::DurationSeconds(samples), 2);
    QByteArray err;
    QCOMPARE(Run({"encode", dir.filePath("missing.wav"), dir.filePath("x.wav")}, nullptr, &err), 1);
    QVERIFY(err.contains("cannot open"));
    // The input exists, so only the unknown format can cause this 2.
    QCOMPARE(Run({"encode", dir.filePath("tone.wav"), dir.filePath("x.wav"), "mp3"}, nullptr, &err), 2);
}

QTEST_GUILESS_MAIN(TestZeltoService)
#include "tst_zeltoservice.moc"
