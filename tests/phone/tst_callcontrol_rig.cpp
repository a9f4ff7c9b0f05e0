// Call control from outside the window and what the sound server is told,
// on the desktop rig: the real program's controller, window, call engine
// and sound against the reference service and its gateway. The media keys
// are the player's methods sent over the rig's session bus from a
// connection of their own (as a desktop sends them); the streams'
// properties are read with pactl from the rig's sound server, and with the
// desktop's usual role policy loaded, a ring corks music but not a message.
#include "phone/GuiWnd.h"

#include "RigCalls.h"
#include "TestHome.h"
#include "messages/PulseConnection.h"
#include "messages/StreamProperties.h"
#include "messages/WavePlayer.h"
#include "phone/DialingPart.h"
#include "phone/MediaKeysPart.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "session/MainWnd.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QtTest>

using namespace zelto;
using test::ToneWav;
using test::WaitFor;

namespace {

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
using Props = QMap<QString, QString>;

// The streams the sound server lists ("sink-inputs" or "source-outputs"),
// each as its properties.
QList<Props> Streams(const char* kind)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QString::fromLatin1(kind)});
    pactl.waitForFinished(5000);
    QList<Props> streams;
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n')) {
        if (!line.startsWith(u'\t') && !line.trimmed().isEmpty()) {
            streams << Props();
            continue;
        }
        if (line.startsWith(QLatin1String("\tCorked: ")) && !streams.isEmpty())
            streams.last()[QStringLiteral("Corked")] = line.mid(9).trimmed();
        const qsizetype eq = line.indexOf(QLatin1String(" = \""));
        if (eq > 0 && !streams.isEmpty() && line.endsWith(u'"'))
            streams.last()[line.left(eq).trimmed()] = line.mid(eq + 4, line.size() - eq - 5);
    }
    return streams;
}

// This process's streams named `name`, or (empty name) the call engine's:
// those that are not one of our own two.
QList<Props> OurStreams(const char* kind, const QString& name = {})
{
    QList<Props> found;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (const Props& s : Streams(kind)) {
        if (s.value(QStringLiteral("application.process.id")) != pid)
            continue;
        const QString media = s.value(QStringLiteral("media.name"));
        const bool own = media == QLatin1String("Phone sounds") || media == QLatin1String("Voice message");
        if (name.isEmpty() ? !own : media == name)
            found << s;
    }
    return found;
}

QString Describe(const QList<Props>& streams)
{
    QStringList out;
    for (const Props& s : streams)
        out << s.value(QStringLiteral("media.name")) + u'/' + s.value(QStringLiteral("media.role")) + u'/' +
                   s.value(QStringLiteral("application.name")) + u'/' +
                   s.value(QStringLiteral("application.icon_name"));
    return out.join(QStringLiteral("; "));
}

bool Says(const Props& s, const char* role)
{
    return s.value(QStringLiteral("media.role")) == QLatin1String(role) &&
           s.value(QStringLiteral("application.name")) == QLatin1String(StreamProperties::kApplicationName) &&
           s.value(QStringLiteral("application.icon_name")) == QLatin1String(StreamProperties::kIconName);
}

// What a desktop does with the media keys: method calls on the player,
// from a bus connection other than the phone's.
class Desktop : public QObject {
    Q_OBJECT
public:
    Desktop() : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop")))
    {
        bus.connect(QString(), QString::fromLatin1(CMediaKeysPart::kObjectPath),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(Changed(QString, QVariantMap, QStringList)));
    }
    ~Desktop() override { QDBusConnection::disconnectFromBus(QStringLiteral("desktop")); }

    bool HasPlayer(const QString& name) const { return bus.interface()->isServiceRegistered(name).value(); }
    // The phone answers on this process's event loop: the call is waited for
    // while that loop runs.
    QDBusMessage Call(const QString& name, const QString& interface, const QString& method,
                      const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            name, QString::fromLatin1(CMediaKeysPart::kObjectPath), interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = bus.asyncCall(m, 5000);
        WaitFor([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    }
    QVariantMap All(const QString& name, const QString& interface)
    {
        const QDBusMessage r = Call(name, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("GetAll"), {interface});
        return r.arguments().isEmpty() ? QVariantMap() : qdbus_cast<QVariantMap>(r.arguments().constFirst());
    }

    QDBusConnection bus;
    QList<QVariantMap> changes;
public slots:
    void Changed(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == kPlayer)
            changes << changed;
    }
};

} // namespace

class TestCallControlRig : public QObject {
    Q_OBJECT
private slots:
    void mediaKeysAndStreams();
    void ringCorksMusicNotAMessage();
};

void TestCallControlRig::mediaKeysAndStreams()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig(true);

    QVERIFY(rig.Start());
    test::RigGateway farEnd(rig.home.path());
    QVERIFY(farEnd.CallClientOnLoopback());
    QVERIFY(rig.SetGui(QStringLiteral("CallBeep"), 1));
    QVERIFY(farEnd.SetPrompt(1000, 30));
    QVERIFY(farEnd.SetVoiceMessage(600, 1));
    QString error;
    QVERIFY2(farEnd.Start(rig.service.service.get(), &error), qPrintable(error));
    auto calls = [&] { return rig.service.Ctl({QStringLiteral("calls")}); };

    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = std::make_unique<CMainWnd>(test::RealPhone(prompt, phone, test::RealStart::Engine));
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
    QVERIFY(main->ConfManager().m_initialized);
    QVERIFY(WaitFor([&] { return main->MessageStore().Count() == phone->Messages().size(); }, 10000));
    QTest::qWait(500);

    // Outside calls there is no player: a music player keeps the keys.
    Desktop desktop;
    QVERIFY(desktop.bus.isConnected());
    const QString name = QString::fromLatin1(CMediaKeysPart::kBusName);
    QVERIFY(!desktop.HasPlayer(name));

    // 1. A ringing call: the player appears, says what rings, and its ring
    // plays as "phone".
    QVERIFY(rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }));
    QVERIFY(WaitFor([&] { return desktop.HasPlayer(name); }));
    const QVariantMap app = desktop.All(name, QStringLiteral("org.mpris.MediaPlayer2"));
    QCOMPARE(app.value("Identity").toString(), QStringLiteral("Zelto Phone"));
    QCOMPARE(app.value("DesktopEntry").toString(), QStringLiteral("com.zelto.Phone"));
    QCOMPARE(app.value("CanRaise").toBool(), true);
    QCOMPARE(app.value("CanQuit").toBool(), false);
    QCOMPARE(app.value("HasTrackList").toBool(), false);
    QVariantMap player = desktop.All(name, kPlayer);
    QCOMPARE(player.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
    QCOMPARE(player.value("CanPlay").toBool(), true);
    QCOMPARE(player.value("CanGoNext").toBool(), false);
    QCOMPARE(player.value("CanSeek").toBool(), false);
    const QVariantMap meta = qdbus_cast<QVariantMap>(player.value("Metadata"));
    QCOMPARE(meta.value("xesam:title").toString(), QStringLiteral("(617) 555-0123"));
    QVERIFY(meta.contains("mpris:trackid"));
    QVERIFY2(WaitFor([&] {
                 const auto ring = OurStreams("sink-inputs", QStringLiteral("Phone sounds"));
                 return ring.size() == 1 && Says(ring.front(), StreamProperties::kRolePhone);
             }),
             qPrintable(Describe(OurStreams("sink-inputs", QStringLiteral("Phone sounds")))));

    // 2. PlayPause answers, as the Answer button does.
    desktop.Call(name, kPlayer, QStringLiteral("PlayPause"));
    QVERIFY2(WaitFor([&] { return phone->GetMode() == CGuiWnd::InCall; }, 10000), qPrintable(calls()));
    QVERIFY2(WaitFor([&] { return calls().contains("incoming number=1001 answered=yes"); }),
             qPrintable(calls()));
    QVERIFY(desktop.HasPlayer(name));

    // The call engine's streams, both ways, say "phone", the program and its
    // icon; a key tone during the call is an "event".
    QVERIFY2(WaitFor([&] {
                 const auto out = OurStreams("sink-inputs");
                 return !out.isEmpty() && std::all_of(out.begin(), out.end(), [](const Props& s) {
                     return Says(s, StreamProperties::kRolePhone);
                 });
             }),
             qPrintable(Describe(OurStreams("sink-inputs"))));
    QVERIFY2(WaitFor([&] {
                 const auto in = OurStreams("source-outputs");
                 return !in.isEmpty() && std::all_of(in.begin(), in.end(), [](const Props& s) {
                     return Says(s, StreamProperties::kRolePhone);
                 });
             }),
             qPrintable(Describe(OurStreams("source-outputs"))));
    CMessageWindow::SendMessage(phone->Handle(), WM_COMMAND, static_cast<WPARAM>(PhoneIds::kCmdKey5));
    QVERIFY2(WaitFor([&] {
                 const auto tone = OurStreams("sink-inputs", QStringLiteral("Phone sounds"));
                 return tone.size() == 1 && Says(tone.front(), StreamProperties::kRoleEvent);
             }),
             qPrintable(Describe(OurStreams("sink-inputs", QStringLiteral("Phone sounds")))));

    // 3. A second PlayPause ends the call; the player goes, saying so.
    desktop.changes.clear();
    desktop.Call(name, kPlayer, QStringLiteral("PlayPause"));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Notice; }));
    QVERIFY2(WaitFor([&] { return calls().contains("ended=client hung up"); }), qPrintable(calls()));
    QVERIFY(WaitFor([&] { return !desktop.HasPlayer(name); }));
    QVERIFY(WaitFor([&] { return !desktop.changes.isEmpty(); }));
    QCOMPARE(desktop.changes.last().value("PlaybackStatus").toString(), QStringLiteral("Stopped"));

    // 4. Stop on a ringing call sends it to voice mail.
    QVERIFY(WaitFor([&] { return main->ConfManager().m_state == CConfManager::NO_CALL; }));
    QVERIFY(rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }));
    QVERIFY(WaitFor([&] { return desktop.HasPlayer(name); }));
    desktop.Call(name, kPlayer, QStringLiteral("Stop"));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Notice; }));
    QVERIFY(WaitFor([&] { return farEnd.gateway->VoiceMessages() == 1; }, 10000));
    QCOMPARE(phone->CallHistory()->Records().front().Outcome, CallOutcome::VoiceMailByPerson);
    QVERIFY(WaitFor([&] { return !desktop.HasPlayer(name); }));

    // 5. Outside calls the keys do nothing.
    QCOMPARE(phone->MediaKeysPart().Press(MediaKeys::Key::PlayPause), MediaKeys::Action::None);
    main.reset();
}

void TestCallControlRig::ringCorksMusicNotAMessage()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    // The desktop's usual policy: a "phone" stream corks music and video.
    QProcess load;
    load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-role-cork")});
    QVERIFY(load.waitForFinished(5000) && load.exitCode() == 0);
    const QString module = QString::fromLatin1(load.readAllStandardOutput().trimmed());
    auto unload = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    });
    QProcess music;
    music.start(QStringLiteral("pacat"),
                {QStringLiteral("--property=media.role=music"), QStringLiteral("--property=media.name=music"),
                 QStringLiteral("/dev/zero")});
    auto stopMusic = qScopeGuard([&] {
        music.kill();
        music.waitForFinished(2000);
    });
    auto stream = [](const char* name) {
        for (const Props& s : Streams("sink-inputs"))
            if (s.value(QStringLiteral("media.name")) == QLatin1String(name))
                return s;
        return Props();
    };
    QVERIFY(WaitFor([&] { return stream("music").value(QStringLiteral("Corked")) == QLatin1String("no"); }));

    QTemporaryDir home;
    QVERIFY(test::WriteFile(home.filePath("message.wav"), ToneWav(500, 5)));
    auto sound = std::make_unique<CWavePlayer>(CPulseConnection::Shared());
    QVERIFY(WaitFor([&] { return sound->CountFreeWaveOutputs() > 0; }));
    sound->Play(QFile::encodeName(home.filePath("message.wav")), 0);
    QVERIFY2(WaitFor([&] { return Says(stream("Voice message"), StreamProperties::kRoleMessage); }),
             qPrintable(Describe({stream("Voice message")})));
    sound->Ring({});
    QVERIFY2(WaitFor([&] { return Says(stream("Phone sounds"), StreamProperties::kRolePhone); }),
             qPrintable(Describe({stream("Phone sounds")})));
    // The ring corks the music; the message plays on.
    QVERIFY(WaitFor([&] { return stream("music").value(QStringLiteral("Corked")) == QLatin1String("yes"); }));
    QCOMPARE(stream("Voice message").value(QStringLiteral("Corked")), QStringLiteral("no"));
    QVERIFY(sound->IsPlaying());
    sound->StopSounds();
    sound->Stop();
}

int main(int argc, char* argv[])
{
    // As the program's main does, before any thread.
    StreamProperties::SetEngineStreamEnvironment();
    QApplication app(argc, argv);
    TestCallControlRig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_callcontrol_rig.moc"
