// The dialing part headless: key sequences to dial strings, displays and
// the number posted; redial; the ring's count-down; hang-up from each
// state; the failure notices; a second incoming call; tones into a call.
#include "FaceStandIn.h"
#include "TestEnv.h"
#include "base/DoNotDisturb.h"
#include "base/SettingsRecords.h"
#include "messages/SoundPlayer.h"
#include "phone/DialingPart.h"
#include "phone/GuiWnd.h"
#include "phone/LcdMarkup.h"
#include "phone/MediaKeysPart.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/SkinResources.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

namespace {

// A sound player whose device may be held by another program.
class SoundStandIn : public CSilentSoundPlayer {
public:
    int CountFreeWaveOutputs() override { return free; }
    int free = 10;
};

// One part on a stand-in face with an account in 617.
struct Bench {
    Bench()
    {
        identity.DID = "6175551234";
        face.identity = &identity;
        face.sound = &sound;
        face.Add(part);
    }
    // Keys as typed: "<" Backspace, "~" Delete, "\n" Enter; anything else
    // the character it produces.
    void Type(const QString& keys)
    {
        for (QChar k : keys) {
            if (k == '<')
                part.OnKeyDown(Qt::Key_Backspace, QString());
            else if (k == '~')
                part.OnKeyDown(Qt::Key_Delete, QString());
            else if (k == '\n')
                part.OnKeyDown(Qt::Key_Return, QStringLiteral("\r"));
            else
                part.OnKeyDown(0, QString(k));
            if (k != '\n')
                part.OnKeyUp(0, QString(k), false);
        }
    }
    // The timer's ticks, as the window gives them, while it runs.
    int Run(int timer, int most = 100000)
    {
        int ticks = 0;
        while (face.timers.contains(timer) && ticks < most) {
            part.OnTimer(timer);
            ++ticks;
        }
        return ticks;
    }
    QList<FaceStandIn::Post> PostsOf(uint32_t id) const
    {
        QList<FaceStandIn::Post> found;
        for (const auto& p : face.posts)
            if (p.id == id)
                found << p;
        return found;
    }
    QByteArray Posted(uint32_t id) const
    {
        const auto found = PostsOf(id);
        return found.isEmpty() ? QByteArray() : found.last().text;
    }
    QByteArray Screen() const
    {
        QByteArray all;
        for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
            all += LcdMarkup::StripTags(face.lcd.Line(slot).text) + '\n';
        return all;
    }
    // The screen shows the string's first line of its own (not a value).
    bool Shows(int stringId) const
    {
        for (const QByteArray& line : LoadString(stringId).split('<')) {
            const QByteArray text = line.mid(line.indexOf('>') + 1).simplified();
            if (text.size() > 3 && !text.contains('%'))
                return Screen().simplified().contains(text);
        }
        return false;
    }
    void Incoming(const QByteArray& number, qint64 responseTime)
    {
        WindowMessage msg;
        msg.id = WM_INCOMING_CALL;
        msg.lParam = static_cast<LPARAM>(responseTime);
        msg.text = number;
        msg.hasText = true;
        part.OnMessage(msg);
    }
    void Message(uint32_t id, WPARAM wParam = 0, const QByteArray& text = {})
    {
        WindowMessage msg;
        msg.id = id;
        msg.wParam = wParam;
        msg.text = text;
        msg.hasText = !text.isEmpty();
        part.OnMessage(msg);
    }

    Identity identity;
    SoundStandIn sound;
    FaceStandIn face;
    CDialingPart part{face};
};

} // namespace

class TestDialingPart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SkinResources::Init(); }
    void keysToDialStrings_data();
    void keysToDialStrings();
    void redialPlaysTheTonesFirst();
    void callButtonWithNothingToRedial();
    void countdown_data();
    void countdown();
    void countdownCellsStayInTheIndicator();
    void hangUpFromEachState_data();
    void hangUpFromEachState();
    void failureNotices_data();
    void failureNotices();
    void secondIncomingCallGoesToVoiceMail_data();
    void secondIncomingCallGoesToVoiceMail();
    void doNotDisturbSendsToVoiceMailUnrung_data();
    void doNotDisturbSendsToVoiceMailUnrung();
    void callerWhoHangsUpEndsTheRing();
    void answerShowsTheCallAndItsTimer();
    void digitsDuringACallGoToTheFarEnd();
    void soundDeviceHeldElsewhere();
    void dialFromPhoneBook_data();
    void dialFromPhoneBook();
    void linkNeverReplacesATypedNumber_data();
    void linkNeverReplacesATypedNumber();
    void everyCallIsRecorded_data();
    void everyCallIsRecorded();
};

void TestDialingPart::keysToDialStrings_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("display"); // while dialing, before Enter
    QTest::addColumn<QByteArray>("posted");  // with MAKECALL
    QTest::addColumn<QByteArray>("peer");    // what the connecting screen names
    QTest::newRow("ten digits") << "6175550123" << QByteArray("(617) 555-0123") << QByteArray("16175550123")
                                << QByteArray("(617) 555-0123");
    QTest::newRow("partial, three") << "617" << QByteArray("617") << QByteArray("617") << QByteArray("617");
    QTest::newRow("partial, hyphen") << "61755" << QByteArray("617-55") << QByteArray("161755")
                                     << QByteArray("617-55");
    QTest::newRow("seven digits get the area code")
        << "5550123" << QByteArray("555-0123") << QByteArray("16175550123") << QByteArray("(617) 555-0123");
    QTest::newRow("eleven with 1") << "12125550100" << QByteArray("1 (212) 555-0100")
                                   << QByteArray("12125550100") << QByteArray("1 (212) 555-0100");
    QTest::newRow("letters stay letters on screen")
        << "1800flowers" << QByteArray("1 (800) FLO-WERS") << QByteArray("18003569377")
        << QByteArray("1 (800) FLO-WERS");
    QTest::newRow("seven with letters: area code first")
        << "5flower" << QByteArray("5FL-OWER") << QByteArray("16175356937") << QByteArray("6175FLOWER");
    QTest::newRow("a letter first dials nothing")
        << "a5" << QByteArray("5") << QByteArray("5") << QByteArray("5");
    QTest::newRow("backspace") << "12<<3" << QByteArray("3") << QByteArray("3") << QByteArray("3");
    QTest::newRow("delete") << "617~9" << QByteArray("9") << QByteArray("9") << QByteArray("9");
    QTest::newRow("star code: no 1") << "*69" << QByteArray("*69") << QByteArray("*69") << QByteArray("*69");
    QTest::newRow("pound code: no 1") << "#316175550123" << QByteArray("#316175550123")
                                      << QByteArray("#316175550123") << QByteArray("#316175550123");
    QTest::newRow("international") << "01144207946" << QByteArray("011 44207946") << QByteArray("01144207946")
                                   << QByteArray("011 44207946");
    const QString many(45, '2');
    QTest::newRow("capped at 39") << many << QByteArray(39, '2') << QByteArray(39, '2')
                                  << QByteArray(39, '2');
}

void TestDialingPart::keysToDialStrings()
{
    QFETCH(QString, keys);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, posted);
    QFETCH(QByteArray, peer);
    Bench b;
    b.Type(keys);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Dialing));
    QCOMPARE(b.part.DialDisplay(), display);
    QVERIFY2(b.Screen().contains(display), b.Screen());
    QVERIFY(b.Shows(IDS_LCD_DIALING) || display.size() > 20);
    b.Type("\n");
    QCOMPARE(b.Posted(WM_MAKE_CALL), posted);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    QVERIFY2(b.Screen().contains(peer), b.Screen());
    QVERIFY(b.part.DialString().isEmpty());
    QCOMPARE(b.sound.resources.last(), 376); // the ring-back
    QCOMPARE(b.face.timers.value(CGuiWnd::kUnansweredTimer), 30000);
}

void TestDialingPart::redialPlaysTheTonesFirst()
{
    Bench b;
    b.Type("6175550123\n");
    b.part.OnHangUp();
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Notice));
    b.face.posts.clear();
    b.sound.resources.clear();

    b.part.OnMakeCall();
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    QVERIFY(b.part.SequencePlaying());
    QVERIFY(b.PostsOf(WM_MAKE_CALL).isEmpty()); // not before the tones have played
    QVERIFY(b.Screen().contains("(617) 555-0123"));
    // Ten tones, each 125 ms and a 10 ms pause, by timer.
    QCOMPARE(b.face.timers.value(PhoneIds::kToneSequenceTimer), 125);
    QCOMPARE(b.Run(PhoneIds::kToneSequenceTimer), 20);
    QCOMPARE(b.sound.resources, (QList<int>{324, 318, 325, 323, 323, 323, 316, 318, 320, 321, 376}));
    QCOMPARE(b.Posted(WM_MAKE_CALL), QByteArray("16175550123"));

    // A hang-up during the tones places nothing.
    b.part.OnHangUp();
    b.face.posts.clear();
    b.part.OnMakeCall();
    b.part.OnTimer(PhoneIds::kToneSequenceTimer);
    b.part.OnHangUp();
    QVERIFY(!b.part.SequencePlaying());
    QVERIFY(b.PostsOf(WM_MAKE_CALL).isEmpty());
}

void TestDialingPart::callButtonWithNothingToRedial()
{
    Bench b;
    b.part.OnMakeCall();
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Dialing));
    QVERIFY(b.Shows(IDS_LCD_DIALING));
    QVERIFY(b.face.posts.isEmpty());
    // Not Ready: nothing at all.
    Bench offline;
    offline.face.sessionState = NoInternet;
    offline.Type("617\n");
    QCOMPARE(offline.face.Mode(), int(CGuiWnd::Idle));
    QVERIFY(offline.face.posts.isEmpty());
}

void TestDialingPart::countdown_data()
{
    QTest::addColumn<qlonglong>("given");
    QTest::addColumn<int>("seconds");
    QTest::newRow("30") << qlonglong(30) << 30;
    QTest::newRow("1") << qlonglong(1) << 1;
    QTest::newRow("0 counts as 30") << qlonglong(0) << 30;
    QTest::newRow("negative counts as 30") << qlonglong(-4) << 30;
    QTest::newRow("beyond an hour") << qlonglong(5000) << 3600;
    QTest::newRow("2^31") << (qlonglong(1) << 31) << 3600;
}

void TestDialingPart::countdown()
{
    QFETCH(qlonglong, given);
    QFETCH(int, seconds);
    Bench b;
    b.Incoming("6175550123", given);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Ringing));
    QCOMPARE(b.part.ResponseTime(), seconds);
    QCOMPARE(b.face.timers.value(CGuiWnd::kCountdownTimer), 1000);
    QVERIFY(b.Screen().contains("(617) 555-0123"));
    QCOMPARE(b.sound.rings, 1);
    b.part.OnTimer(CGuiWnd::kCountdownTimer);
    if (seconds > 1) {
        QCOMPARE(b.part.CountdownText(), QByteArray::number(seconds - 1).prepend("(") + " sec left)");
        QVERIFY(b.face.lcd.Line(7).text.endsWith(b.part.CountdownText()));
        QVERIFY(b.face.lcd.Line(7).text.startsWith(QByteArray(40, ' ')));
        // Down to 1, then to voice mail.
        QCOMPARE(b.Run(CGuiWnd::kCountdownTimer, seconds - 2), seconds - 2);
        QCOMPARE(b.part.CountdownText(), QByteArray("(1 sec left)"));
        QVERIFY(b.PostsOf(WM_TAKE_MESSAGE).isEmpty());
        b.part.OnTimer(CGuiWnd::kCountdownTimer);
    }
    QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Notice));
    QVERIFY(b.Shows(IDS_LCD_SENT_TO_VOICEMAIL));
    QVERIFY(!b.face.timers.contains(CGuiWnd::kCountdownTimer));
    QCOMPARE(b.face.ringingClosed, 1);
}

void TestDialingPart::countdownCellsStayInTheIndicator()
{
    struct Case {
        int remaining, responseTime, cell;
    };
    const Case cases[] = {{29, 30, 1}, {1, 30, 5},  {0, 30, 5},     {4, 5, 1},   {1, 5, 4},
                          {6, 7, 2},   {11, 12, 1}, {999, 1000, 1}, {40, 30, 1}, {-3, 30, 5}};
    for (const Case& c : cases)
        QCOMPARE(CDialingPart::CountdownCell(c.remaining, c.responseTime), c.cell);
}

void TestDialingPart::hangUpFromEachState_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("dialing") << int(CGuiWnd::Dialing);
    QTest::newRow("connecting") << int(CGuiWnd::Connecting);
    QTest::newRow("in call") << int(CGuiWnd::InCall);
}

void TestDialingPart::hangUpFromEachState()
{
    QFETCH(int, mode);
    Bench b;
    b.Type("617555");
    if (mode != CGuiWnd::Dialing)
        b.Type("0123\n");
    if (mode == CGuiWnd::InCall)
        b.Message(CALLEST_EVENT);
    QCOMPARE(b.face.Mode(), mode);
    // Enter hangs a call up; while dialing the call button does.
    mode == CGuiWnd::Dialing ? b.part.OnCommand(CGuiWnd::kCmdHangUp) : b.Type("\n");
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Notice));
    QVERIFY(b.Shows(IDS_LCD_CALL_ENDED));
    const auto hangUps = b.PostsOf(HANGUP_EVENT);
    QCOMPARE(hangUps.size(), 1);
    QCOMPARE(hangUps[0].lParam, LPARAM(2));
    QVERIFY(b.part.DialString().isEmpty());
    for (int timer : {CGuiWnd::kCallTimer, CGuiWnd::kUnansweredTimer})
        QVERIFY(!b.face.timers.contains(timer));
    QCOMPARE(b.face.timers.value(CGuiWnd::kIdleTimer), 5000);
    // Backspace and Delete leave the notice alone.
    const QByteArray notice = b.Screen();
    b.Type("<~");
    QCOMPARE(b.Screen(), notice);
}

void TestDialingPart::failureNotices_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<int>("how"); // 0 rejected, 1 rejected with a reason, 2 unanswered, 3 far end hung up
    QTest::addColumn<int>("shown");
    QTest::newRow("outgoing rejected") << false << 0 << int(IDS_LCD_OUTGOING_FAILED);
    QTest::newRow("incoming rejected") << true << 0 << int(IDS_LCD_INCOMING_FAILED);
    QTest::newRow("reason given") << false << 1 << 0;
    QTest::newRow("outgoing unanswered") << false << 2 << int(IDS_LCD_OUTGOING_FAILED);
    QTest::newRow("incoming unanswered") << true << 2 << int(IDS_LCD_INCOMING_FAILED);
    QTest::newRow("far end hung up in call") << false << 3 << int(IDS_LCD_PEER_HUNG_UP);
}

void TestDialingPart::failureNotices()
{
    QFETCH(bool, incoming);
    QFETCH(int, how);
    QFETCH(int, shown);
    Bench b;
    if (incoming) {
        b.Incoming("6175550123", 30);
        b.part.OnCommand(CGuiWnd::kCmdAnswer);
        QCOMPARE(b.PostsOf(WM_ACCEPT_CALL).size(), 1);
    } else {
        b.Type("6175550123\n");
    }
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    switch (how) {
    case 0:
        b.Message(WM_CALL_REJECTED);
        break;
    case 1:
        b.Message(WM_CALL_REJECTED, 1, "That number is not in service.");
        break;
    case 2:
        b.part.OnTimer(CGuiWnd::kUnansweredTimer);
        QCOMPARE(b.PostsOf(HANGUP_EVENT).size(), 1);
        break;
    case 3:
        b.Message(CALLEST_EVENT);
        b.part.OnTimer(CGuiWnd::kCallTimer);
        b.Message(HANGUP_EVENT);
        break;
    }
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Notice));
    if (shown)
        QVERIFY2(b.Shows(shown), b.Screen());
    else
        QVERIFY(b.Screen().contains("That number is not in service."));
    QVERIFY(!b.face.timers.contains(CGuiWnd::kCallTimer));
    QVERIFY(!b.face.timers.contains(CGuiWnd::kUnansweredTimer));
}

void TestDialingPart::secondIncomingCallGoesToVoiceMail_data()
{
    QTest::addColumn<int>("state"); // 0 ringing, 1 connecting, 2 in call
    QTest::newRow("while ringing") << 0;
    QTest::newRow("while connecting") << 1;
    QTest::newRow("during a call") << 2;
}

void TestDialingPart::secondIncomingCallGoesToVoiceMail()
{
    QFETCH(int, state);
    Bench b;
    if (state == 0) {
        b.Incoming("6175550123", 30);
    } else {
        b.Type("2125550100\n");
        if (state == 2)
            b.Message(CALLEST_EVENT);
    }
    const int mode = b.face.Mode();
    const QByteArray screen = b.Screen();
    b.Incoming("3125550199", 30);
    QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    QCOMPARE(b.face.Mode(), mode);
    QCOMPARE(b.Screen(), screen); // no display of the second call
}

void TestDialingPart::doNotDisturbSendsToVoiceMailUnrung_data()
{
    QTest::addColumn<QString>("before"); // typed first ("" idle; "\n" calls it)
    QTest::newRow("idle") << QString();
    QTest::newRow("while dialing") << QStringLiteral("555");
    QTest::newRow("while connecting") << QStringLiteral("2125550100\n");
}

void TestDialingPart::doNotDisturbSendsToVoiceMailUnrung()
{
    QFETCH(QString, before);
    test::ScopedRegistry registry;
    QTemporaryDir dir;
    CCallHistory history;
    QVERIFY(history.Load(dir.filePath(QStringLiteral("calls.txt"))));
    CDoNotDisturb dnd;
    dnd.TurnOn(CDoNotDisturb::Kind::UntilTurnedOff);
    Bench b;
    b.part.SetHistory(&history);
    b.part.SetDoNotDisturb(&dnd);
    b.Type(before);
    const int mode = b.face.Mode();
    const QByteArray screen = b.Screen();
    const QList<int> sounds = b.sound.resources;
    b.Incoming("6175550123", 30);
    QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    QCOMPARE(b.face.Mode(), mode);
    QCOMPARE(b.Screen(), screen);
    QCOMPARE(b.sound.rings, 0);
    QCOMPARE(b.sound.resources, sounds);
    QVERIFY(b.face.ringingNotices.isEmpty());
    QVERIFY(!b.face.blink);
    QCOMPARE(int(history.Records().front().Outcome), int(CallOutcome::VoiceMailDoNotDisturb));
    QCOMPARE(history.Records().front().Number, QByteArray("6175550123"));
    QCOMPARE(history.MissedCount(), 1);
    // Off: the next call rings (while quiet).
    dnd.TurnOff();
    if (before.isEmpty()) {
        b.Incoming("6175550123", 30);
        QCOMPARE(b.face.Mode(), int(CGuiWnd::Ringing));
        QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    }
}

void TestDialingPart::callerWhoHangsUpEndsTheRing()
{
    Bench b;
    b.Incoming("6175550123", 30);
    b.part.OnTimer(CGuiWnd::kCountdownTimer);
    // Hang-up is not how a ringing call is refused: its buttons are.
    b.part.OnCommand(CGuiWnd::kCmdHangUp);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Ringing));
    QVERIFY(b.PostsOf(HANGUP_EVENT).isEmpty());
    const int stops = b.sound.stops;
    b.Message(HANGUP_EVENT);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Idle));
    QVERIFY(b.sound.stops > stops);
    QVERIFY(!b.face.timers.contains(CGuiWnd::kCountdownTimer));
    QCOMPARE(b.face.ringingClosed, 1);
    // A late action of the notification, or a stray tick, sends nothing.
    b.part.OnCommand(CGuiWnd::kCmdVoiceMail);
    b.part.OnCommand(CGuiWnd::kCmdAnswer);
    b.part.OnTimer(CGuiWnd::kCountdownTimer);
    QVERIFY(b.PostsOf(WM_TAKE_MESSAGE).isEmpty());
    QVERIFY(b.PostsOf(WM_ACCEPT_CALL).isEmpty());
}

void TestDialingPart::answerShowsTheCallAndItsTimer()
{
    Bench b;
    b.face.names.insert("2125550100", "Dana Ames");
    b.Incoming("212-555-0100", 30);
    QVERIFY(b.Screen().contains("Dana Ames at (212) 555-0100"));
    b.part.OnCommand(CGuiWnd::kCmdAnswer);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    QVERIFY(b.Screen().contains("Dana Ames"));
    b.Message(CALLEST_EVENT);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::InCall));
    QCOMPARE(b.face.timers.value(CGuiWnd::kCallTimer), 1000);
    for (int i = 0; i < 3661; ++i)
        b.part.OnTimer(CGuiWnd::kCallTimer);
    QCOMPARE(b.face.lcd.Line(5).text, QByteArray("01:01:01"));
    QVERIFY(b.Screen().contains("On the phone with:"));
    QVERIFY(b.Screen().contains("Dana Ames at (212) 555-0100."));
    QCOMPARE(CDialingPart::ElapsedText(90061), QByteArray("25:01:01"));
}

void TestDialingPart::digitsDuringACallGoToTheFarEnd()
{
    Bench b;
    b.Type("2125550100\n");
    b.Message(CALLEST_EVENT);
    b.face.posts.clear();
    b.sound.resources.clear();
    b.Type("5*#");
    // The digit goes to the far end with the microphone muted for its tone;
    // "*" and "#" only sound here.
    const auto dtmf = b.PostsOf(WM_SEND_DTMF);
    QCOMPARE(dtmf.size(), 1);
    QCOMPARE(dtmf[0].wParam, WPARAM('5'));
    QCOMPARE(dtmf[0].lParam, LPARAM(1));
    QCOMPARE(b.face.timers.value(PhoneIds::kCallToneTimer), 250);
    b.part.OnTimer(PhoneIds::kCallToneTimer);
    QCOMPARE(b.PostsOf(WM_SEND_DTMF).size(), 2);
    QCOMPARE(b.PostsOf(WM_SEND_DTMF)[1].lParam, LPARAM(0));
    QCOMPARE(b.sound.resources, (QList<int>{323, 326, 328}));
    QCOMPARE(b.face.Mode(), int(CGuiWnd::InCall));
    QVERIFY(b.part.DialString().isEmpty());
}

void TestDialingPart::soundDeviceHeldElsewhere()
{
    Bench b;
    b.sound.free = 0;
    b.Type("6");
    QVERIFY(b.part.DialString().isEmpty());
    QVERIFY(b.Shows(IDS_LCD_SOUND_BUSY));
    QVERIFY(b.sound.resources.isEmpty());
    // A ringing call cannot be answered until the device is free.
    Bench r;
    r.sound.free = 0;
    r.Incoming("6175550123", 30);
    QCOMPARE(r.sound.rings, 0);
    r.part.OnCommand(CGuiWnd::kCmdAnswer);
    QVERIFY(r.PostsOf(WM_ACCEPT_CALL).isEmpty());
    // Nor with the media keys, which give the window the same command.
    CMediaKeysPart keys(r.face, {});
    auto press = [&] {
        r.face.toPhone.clear();
        QCOMPARE(keys.Press(MediaKeys::Key::PlayPause), MediaKeys::Action::Answer);
        QCOMPARE(r.face.toPhone.size(), 1);
        QCOMPARE(r.face.toPhone.front().id, uint32_t(WM_COMMAND));
        r.part.OnCommand(int(r.face.toPhone.front().wParam));
    };
    press();
    QVERIFY(r.PostsOf(WM_ACCEPT_CALL).isEmpty());
    QCOMPARE(r.face.GetMode(), int(CGuiWnd::Ringing));
    r.sound.free = 1;
    r.part.OnTimer(CGuiWnd::kCountdownTimer);
    press();
    QCOMPARE(r.PostsOf(WM_ACCEPT_CALL).size(), 1);
}

void TestDialingPart::dialFromPhoneBook_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("posted");
    const int ready = Ready, idle = CGuiWnd::Idle;
    QTest::newRow("written with marks")
        << QByteArray("(617) 555-0123") << ready << idle << QByteArray("16175550123");
    QTest::newRow("seven digits") << QByteArray("555-0123") << ready << idle << QByteArray("16175550123");
    QTest::newRow("caller id with extension")
        << QByteArray("212-555-0100x123") << ready << idle << QByteArray("12125550100");
    QTest::newRow("international") << QByteArray("011442079460000") << ready << idle
                                   << QByteArray("011442079460000");
    QTest::newRow("not a number") << QByteArray("Dana") << ready << idle << QByteArray();
    QTest::newRow("not ready") << QByteArray("6175550123") << int(NoInternet) << idle << QByteArray();
    QTest::newRow("a call is up") << QByteArray("6175550123") << ready << int(CGuiWnd::InCall)
                                  << QByteArray();
    QTest::newRow("a call rings") << QByteArray("6175550123") << ready << int(CGuiWnd::Ringing)
                                  << QByteArray();
    QTest::newRow("from the message list")
        << QByteArray("6175550123") << ready << int(CGuiWnd::MessageList) << QByteArray("16175550123");
}

void TestDialingPart::dialFromPhoneBook()
{
    QFETCH(QByteArray, number);
    QFETCH(int, state);
    QFETCH(int, mode);
    QFETCH(QByteArray, posted);
    Bench b;
    b.Type("999"); // a stale number being dialed
    b.face.sessionState = state;
    b.face.EnterMode(mode);
    const bool placed = b.part.DialFromPhoneBook(number, "Dana");
    QCOMPARE(placed, !posted.isEmpty());
    b.Run(PhoneIds::kToneSequenceTimer);
    QCOMPARE(b.Posted(WM_MAKE_CALL), posted);
    if (placed) {
        QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
        QVERIFY(b.Screen().contains("Dana at"));
        QCOMPARE(b.sound.resources.last(), 376);
    }
}

// A link's number fills the dialing display unless the person is typing
// one; a number an earlier link put there gives way.
void TestDialingPart::linkNeverReplacesATypedNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("firstLink");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("idle") << QString() << QByteArray() << QByteArray("8005550199");
    QTest::newRow("typing") << QStringLiteral("555") << QByteArray() << QByteArray("555");
    QTest::newRow("typed, then deleted")
        << QStringLiteral("555~") << QByteArray() << QByteArray("8005550199");
    QTest::newRow("an earlier link") << QString() << QByteArray("2125550100") << QByteArray("8005550199");
    QTest::newRow("an earlier link, edited")
        << QStringLiteral("<") << QByteArray("2125550100") << QByteArray("212555010");
}

void TestDialingPart::linkNeverReplacesATypedNumber()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, firstLink);
    QFETCH(QByteArray, shown);
    Bench b;
    if (!firstLink.isEmpty())
        b.part.ShowLinkNumber(firstLink);
    b.Type(typed);
    b.part.ShowLinkNumber("8005550199");
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Dialing));
    QCOMPARE(b.part.DialString(), shown);
    QVERIFY(b.PostsOf(WM_MAKE_CALL).isEmpty());
}

// Each way a call can go leaves one record with its outcome.
void TestDialingPart::everyCallIsRecorded_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("answered");
    using O = CallOutcome;
    const int in = int(CallDirection::Incoming), out = int(CallDirection::Outgoing);
    // i: a call rings; a: answer; v: voice mail; c: the count-down runs out;
    // e: established; h: the far end hangs up; H: the person hangs up;
    // d: dial and call; u: 30 s unanswered; r/R: rejected with/without a
    // reason; B/D: refused busy/declined by the far end; x: the connection
    // is lost (a notice, then idle).
    QTest::newRow("answered, far end ends") << "iaeh" << in << int(O::Answered) << true;
    QTest::newRow("answered, person ends") << "iaeH" << in << int(O::Answered) << true;
    QTest::newRow("sent to voice mail") << "iv" << in << int(O::VoiceMailByPerson) << false;
    QTest::newRow("count-down ran out") << "ic" << in << int(O::VoiceMailByCountDown) << false;
    QTest::newRow("caller gave up") << "ih" << in << int(O::CallerGaveUp) << false;
    QTest::newRow("answered, never connected") << "iau" << in << int(O::Answered) << false;
    QTest::newRow("answered, connection lost") << "iax" << in << int(O::Answered) << false;
    QTest::newRow("outgoing answered") << "deH" << out << int(O::Answered) << true;
    QTest::newRow("cancelled") << "dH" << out << int(O::Cancelled) << false;
    QTest::newRow("no answer") << "du" << out << int(O::NoAnswer) << false;
    QTest::newRow("rejected with a reason") << "dr" << out << int(O::RejectedByService) << false;
    QTest::newRow("rejected") << "dR" << out << int(O::Failed) << false;
    QTest::newRow("busy") << "dB" << out << int(O::Busy) << false;
    QTest::newRow("declined") << "dD" << out << int(O::Declined) << false;
    QTest::newRow("connection lost while connecting") << "dx" << out << int(O::Failed) << false;
    QTest::newRow("connection lost in a call") << "dex" << out << int(O::Answered) << true;
}

void TestDialingPart::everyCallIsRecorded()
{
    QFETCH(QString, route);
    QFETCH(int, direction);
    QFETCH(int, outcome);
    QFETCH(bool, answered);
    QTemporaryDir dir;
    CCallHistory history;
    QVERIFY(history.Load(dir.filePath(QStringLiteral("calls.txt"))));
    Bench b;
    b.part.SetHistory(&history);
    for (QChar step : route) {
        switch (step.toLatin1()) {
        case 'i':
            b.Incoming("6175550123", 30);
            break;
        case 'a':
            b.part.OnCommand(CGuiWnd::kCmdAnswer);
            break;
        case 'v':
            b.part.OnCommand(CGuiWnd::kCmdVoiceMail);
            break;
        case 'c':
            b.Run(CGuiWnd::kCountdownTimer);
            break;
        case 'e':
            b.Message(CALLEST_EVENT);
            break;
        case 'h':
            b.Message(HANGUP_EVENT);
            break;
        case 'H':
            b.part.OnCommand(CGuiWnd::kCmdHangUp);
            break;
        case 'd':
            b.Type(QStringLiteral("2125550100\n"));
            break;
        case 'u':
            b.part.OnTimer(CGuiWnd::kUnansweredTimer);
            break;
        case 'r':
            b.Message(WM_CALL_REJECTED, 1, "The number is not in service.");
            break;
        case 'R':
            b.Message(WM_CALL_REJECTED);
            break;
        case 'B':
        case 'D': {
            WindowMessage msg;
            msg.id = WM_CALL_REJECTED;
            msg.lParam = step == 'B' ? 486 : 603; // the far end's SIP status
            b.part.OnMessage(msg);
            break;
        }
        case 'x':
            b.face.ShowNotice("offline");
            b.face.EnterMode(CGuiWnd::Idle);
            break;
        }
    }
    QCOMPARE(int(history.Records().size()), 1);
    const CallRecord& call = history.Records().front();
    QCOMPARE(int(call.Direction), direction);
    QCOMPARE(int(call.Outcome), outcome);
    QCOMPARE(call.Answered.isValid(), answered);
    QCOMPARE(call.Number,
             QByteArray(direction == int(CallDirection::Incoming) ? "6175550123" : "2125550100"));
    if (outcome == int(CallOutcome::RejectedByService))
        QCOMPARE(call.Reason, QByteArray("The number is not in service."));
    // A second call while one is up goes to voice mail and says so.
    if (route == QLatin1String("deH")) {
        b.Type(QStringLiteral("2125550100\n"));
        b.Message(CALLEST_EVENT);
        b.Incoming("3125550199", 30);
        QCOMPARE(int(history.Records().size()), 3);
        QCOMPARE(int(history.Records().front().Outcome), int(CallOutcome::VoiceMailOtherCall));
        QCOMPARE(history.Records().front().Number, QByteArray("3125550199"));
        QCOMPARE(int(history.Records()[1].Outcome), int(CallOutcome::Open));
    }
}

QTEST_MAIN(TestDialingPart)
#include "tst_dialingpart.moc"
