// Calls from the phone window on the desktop rig, as a person makes them:
// the real program's controller, window, call engine and sound against the
// reference service and its gateway on loopback. The gateway's call list
// (`ctl calls`) and the null sink's monitor say what reached the far end
// and what the person heard.
#include "phone/GuiWnd.h"

#include "RigCalls.h"
#include "SinkRecorder.h"
#include "TestHome.h"
#include "phone/DialingPart.h"
#include "phone/LcdMarkup.h"
#include "phone/NoticeServer.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "session/MainWnd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest>

#include <cmath>

using namespace zelto;
using test::WaitFor;

class TestDialingRig : public QObject {
    Q_OBJECT
private slots:
    void callsFromThePhoneWindow();
};

void TestDialingRig::callsFromThePhoneWindow()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig(true);

    // The service, answering calls in 3 s, and its gateway, whose far end
    // says a 1 kHz prompt and calls the client on a port of the test's own.
    rig.service.config.userResponseTimeoutSec = 3;
    QVERIFY(rig.Start());
    test::RigGateway farEnd(rig.home.path());
    QVERIFY(farEnd.CallClientOnLoopback());
    QVERIFY(farEnd.SetPrompt(1000, 3));
    QVERIFY(farEnd.SetVoiceMessage(600, 1));
    farEnd.KeepWhatItHears();
    QString error;
    QVERIFY2(farEnd.Start(rig.service.service.get(), &error), qPrintable(error));
    CGateway& gateway = *farEnd.gateway;
    auto calls = [&] { return rig.service.Ctl({QStringLiteral("calls")}); };

    // The notification server, for the ring while the window is hidden.
    test::NoticeServer notices(77);
    QVERIFY(notices.Register());

    // The program as it starts, with its real player, engine and notifier.
    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = std::make_unique<CMainWnd>(test::RealPhone(prompt, phone, test::RealStart::Engine));
    QVERIFY(QTest::qWaitForWindowExposed(phone));
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
    QVERIFY(main->ConfManager().m_initialized);
    // The log-in's own exchanges end first (the controller matches a reply
    // to the last command sent).
    QVERIFY(WaitFor([&] { return main->MessageStore().Count() == phone->Messages().size(); }, 10000));
    QTest::qWait(500);
    auto screen = [&] {
        QByteArray all;
        for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
            all += LcdMarkup::StripTags(phone->Lcd().Line(slot).text) + ' ';
        return all.simplified();
    };

    // 1. A number typed on the keyboard and Enter: the gateway is called
    // with the leading 1, and the far end's prompt is heard.
    phone->activateWindow();
    QTest::keyClicks(phone, QStringLiteral("2125550100"));
    QVERIFY(screen().contains("(212) 555-0100"));
    test::SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    QTest::keyClick(phone, Qt::Key_Return);
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::InCall; }, 10000));
    QVERIFY(WaitFor([&] { return calls().contains("outgoing number=12125550100 answered=yes"); }));
    QTest::qWait(1500); // the ring-back and the set-up
    const auto answered = recorder.Here();
    const auto end = recorder.RecordFor(1000);
    recorder.Stop();
    const double promptTone = recorder.ToneLevel(1000, answered, end);
    const double other = recorder.ToneLevel(1700, answered, end);
    QVERIFY2(recorder.HasTone(1000, {1700}, 20, answered, end, 0),
             qPrintable(QStringLiteral("%1 against %2").arg(promptTone).arg(other)));
    QVERIFY(screen().contains("On the phone with:"));
    QVERIFY(WaitFor([&] { return phone->Lcd().Line(5).text.startsWith("00:00:0"); }));

    // 2. Keys during the call reach the far end.
    for (char key : QByteArray("42")) {
        QTest::keyClick(phone, key);
        QTest::qWait(400);
    }
    QVERIFY2(WaitFor([&] { return calls().contains("digits=42 "); }), qPrintable(calls()));

    // 3. Enter hangs up; the call ends at the gateway.
    QTest::keyClick(phone, Qt::Key_Return);
    QCOMPARE(phone->GetMode(), int(CGuiWnd::Notice));
    QVERIFY(screen().contains("The call has ended."));
    QVERIFY2(WaitFor([&] { return calls().contains("ended=client hung up"); }), qPrintable(calls()));

    // 4. A ringing call left alone goes to voice mail at the end of its
    // count-down.
    QVERIFY(WaitFor([&] { return main->ConfManager().m_state == CConfManager::NO_CALL; }));
    const qsizetype messagesBefore = phone->Messages().size();
    QVERIFY(rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }));
    QVERIFY(screen().contains("(617) 555-0123"));
    QVERIFY(WaitFor([&] { return screen().contains("(2 sec left)"); }, 3000));
    QVERIFY(WaitFor([&] { return screen().contains("Call was transferred to voicemail."); }, 5000));
    QVERIFY(WaitFor([&] { return gateway.VoiceMessages() == 1; }, 5000));
    QVERIFY(WaitFor([&] { return phone->Messages().size() > messagesBefore; }, 10000));
    QCOMPARE(notices.summaries.size(), 0); // the window was in view

    // 5. Rung while hidden: the notification's "Answer" answers (with time
    // to spare for the notification's round trips).
    QVERIFY(rig.service.Ctl({QStringLiteral("updprop"), QStringLiteral("USERRESPONSETIMEOUT=30")})
                .startsWith("ok"));
    QVERIFY(WaitFor([&] { return main->GetServerInfo().UserResponseTimeout == 30; }));
    phone->OnHide();
    QVERIFY(rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")}).startsWith("ok"));
    QVERIFY(WaitFor([&] {
        return !notices.summaries.isEmpty() && notices.summaries.last() == QStringLiteral("Incoming call");
    }));
    QCOMPARE(notices.actions.last(), (QStringList{"answer", "Answer", "voicemail", "Voice mail"}));
    QDBusMessage action = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    action << 77u << QStringLiteral("answer");
    // The phone learns the notification's id from the Notify reply, which
    // Qt hands over on its own path; the test's signal, sent the moment the
    // call reached this stand-in server, can get there first (a person
    // cannot click that fast) and is then rightly ignored. So it is said
    // again until the phone has taken it; once answered, a repeat does nothing.
    int tries = 0;
    QVERIFY(WaitFor([&] {
        if (tries++ % 40 == 0)
            QDBusConnection::sessionBus().send(action);
        return phone->GetMode() != CGuiWnd::Ringing;
    }));
    QCOMPARE(notices.closed, QList<uint>{77u}); // the ring is over
    QVERIFY2(WaitFor([&] { return phone->GetMode() == CGuiWnd::InCall; }, 10000),
             qPrintable(calls() + "\n" + rig.service.Ctl({QStringLiteral("answers")}) + "\n" +
                        QString::fromLocal8Bit(screen())));
    QVERIFY2(WaitFor([&] { return calls().contains("incoming number=1001 answered=yes"); }),
             qPrintable(calls()));
    phone->DialingPart().OnHangUp();
    QVERIFY(WaitFor([&] { return !gateway.CallUp(); }));

    main.reset();
}

QTEST_MAIN(TestDialingRig)
#include "tst_dialing_rig.moc"
