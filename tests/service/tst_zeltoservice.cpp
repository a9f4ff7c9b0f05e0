// zelto-service as a process: the ready line with its ports, the control
// client over the control socket, start-up errors, the encoder, and a clean
// end on SIGTERM.

#include "ServiceFixture.h"

#include "TestEnv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace zelto;
using namespace zelto::test;

class TestZeltoService : public QObject {
    Q_OBJECT

    QString Program() const { return binaryDir() + QStringLiteral("/zelto-service"); }

    // Runs a short-lived zelto-service command; its exit code and output.
    int Run(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        QProcess p;
        p.start(Program(), args);
        if (!p.waitForFinished(20000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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
    service.start(Program(), {"serve", "--data", dir.path(), "--control", control, "--heartbeat", "60"});
    QVERIFY(service.waitForReadyRead(10000));
    const QString ready = QString::fromUtf8(service.readLine()).trimmed();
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
    QVERIFY(client.waitForReadyRead(5000));
    QCOMPARE(client.readAll(), QByteArray("+DIDEXTID=1001;"));

    QByteArray out;
    QByteArray err;
    QCOMPARE(Run({"ctl", "--control", control, "status"}, &out), 0);
    QVERIFY2(out.contains("1 logged in"), out.constData());
    QVERIFY(out.contains("account 1001 (DID 2125550147 ext 101)"));
    QCOMPARE(
        Run({"ctl", "--control", control, "exception", "Hello from the test", "http://127.0.0.1/x"}, &out),
        0);
    QCOMPARE(out, QByteArray("sent to 1001: EVENT=EXCEPTION;REASONSTR=Hello from the test;"
                             "REASONURL=http://127.0.0.1/x;\n"));
    QVERIFY(client.waitForReadyRead(5000));
    QCOMPARE(client.readAll(),
             QByteArray("EVENT=EXCEPTION;REASONSTR=Hello from the test;REASONURL=http://127.0.0.1/x;"));
    QCOMPARE(Run({"ctl", "--control", control, "frobnicate"}, nullptr, &err), 1);
    QVERIFY(err.contains("unknown command \"frobnicate\""));
    QCOMPARE(Run({"ctl", "--control", control, "help"}, &out), 0);
    QVERIFY(out.contains("fault refuse|silent|drop|login-delay MS|login-never|none"));
    QCOMPARE(Run({"ctl", "--control", dir.filePath("nobody.sock"), "status"}, nullptr, &err), 2);
    QVERIFY(err.contains("no zelto-service answers"));

    // SIGTERM ends it cleanly, and the control socket goes with it.
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QVERIFY(!QFile::exists(control));
}

void TestZeltoService::startErrors()
{
    QTemporaryDir dir;
    QByteArray err;
    QCOMPARE(Run({"--data", dir.path(), "--control", dir.filePath("c.sock")}, nullptr, &err), 1);
    QVERIFY2(err.contains("accounts.json"), err.constData());
    QVERIFY(WriteFile(dir.filePath("accounts.json"), R"({"accounts": [{"didExtId": "x"}]})"));
    QCOMPARE(Run({"--data", dir.path(), "--control", dir.filePath("c.sock")}, nullptr, &err), 1);
    QVERIFY2(err.contains("account 1: \"did\" is missing"), err.constData());
    QCOMPARE(Run({"--data", dir.path(), "--web-port", "70000"}, nullptr, &err), 2);
    QVERIFY(err.contains("--web-port must be a number from 0 to 65535"));
    QCOMPARE(Run({"--bogus"}, nullptr, &err), 2);
    QVERIFY(err.contains("usage:"));
}

void TestZeltoService::encode()
{
    QTemporaryDir dir;
    QVERIFY(
        WriteFile(dir.filePath("tone.wav"), CAudioCodec::EncodeWav(Tone(2.0), CAudioCodec::Format::Pcm16)));
    QCOMPARE(Run({"encode", dir.filePath("tone.wav"), dir.filePath("tone-gsm.wav")}), 0);
    QFile gsm(dir.filePath("tone-gsm.wav"));
    QVERIFY(gsm.open(QIODevice::ReadOnly));
    const QByteArray bytes = gsm.readAll();
    QVERIFY(bytes.startsWith("RIFF"));
    QCOMPARE(static_cast<unsigned char>(bytes[bytes.indexOf("fmt ") + 8]), 49); // GSM 6.10
    QVector<qint16> samples;
    QString error;
    QVERIFY(CAudioCodec::DecodeBytes(bytes, &samples, &error));
    QCOMPARE(CAudioCodec::DurationSeconds(samples), 2);
    QByteArray err;
    QCOMPARE(Run({"encode", dir.filePath("missing.wav"), dir.filePath("x.wav")}, nullptr, &err), 1);
    QVERIFY(err.contains("cannot open"));
    QCOMPARE(Run({"encode", dir.filePath("tone.wav"), dir.filePath("x.wav"), "mp3"}, nullptr, &err), 2);
}

QTEST_GUILESS_MAIN(TestZeltoService)
#include "tst_zeltoservice.moc"
