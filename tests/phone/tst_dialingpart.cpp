// The dialing part headless: key sequences to dial strings, displays and
// the number posted; redial; hang-up from each state; the failure notices;
// an answered call; tones into a call. (The ring itself: tst_ringingpart.)
#include "CallBench.h"
#include "TestEnv.h"
#include "base/SettingsRecords.h"
#include "phone/GuiWnd.h"
#include "phone/MediaKeysPart.h"
#include "skin/SkinResources.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

class TestDialingPart : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the skin's resources are set up before a
    // Bench reads a text or a sound from them.
    void initTestCase() { SkinResources::Init(); }
    void keysToDialStrings_data();
    void keysToDialStrings();
    void redialPlaysTheTonesFirst();
    void callButtonWithNothingToRedial();
    void hangUpFromEachState_data();
    void hangUpFromEachState();
    void failureNotices_data();
    void failureNotices();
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

// In the key strings "<" stands for Backspace, "~" for Delete and a newline for Enter. A number
// takes up to three forms: grouped on screen while dialing, bare with letters turned into digits
// when posted, and as named on the connecting screen. The columns keep them apart because they can
// differ within one row.
void TestDialingPart::keysToDialStrings_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("display"); // while dialing, before Enter
    QTest::addColumn<QByteArray>("posted");  // with MAKECALL
    QTest::addColumn<QByteArray>("peer");    // what the connecting screen names
    QTest::newRow("ten digits") << "6175550123" << QByteArray("(617) 555-0123") << QByteArray("16175550123")
                                << QByteArray("(617) 555-0123");
    // Three digits are posted as they stand, while the five of the next row already get the
    // leading 1: 617 stays 617, but 61755 becomes 161755.
    QTest::newRow("partial, three") << "617" << QByteArray("617") << QByteArray("617") << QByteArray("617");
    QTest::newRow("partial, hyphen") << "61755" << QByteArray("617-55") << QByteArray("161755")
                                     << QByteArray("617-55");
    // The area code 617 joins only when the call is placed. 555-0123 is shown while typing, then
    // 617 and the leading 1 go in front, giving 16175550123, and the connecting screen shows the
    // completed number.
    QTest::newRow("seven digits get the area code")
        << "5550123" << QByteArray("555-0123") << QByteArray("16175550123") << QByteArray("(617) 555-0123");
    QTest::newRow("eleven with 1") << "12125550100" << QByteArray("1 (212) 555-0100")
                                   << QByteArray("12125550100") << QByteArray("1 (212) 555-0100");
    // Letters are kept in the dial string and turned into keypad digits only for the post: FLOWERS
    // becomes 3569377, so 1800flowers is posted as 18003569377.
    QTest::newRow("letters stay letters on screen")
        << "1800flowers" << QByteArray("1 (800) FLO-WERS") << QByteArray("18003569377")
        << QByteArray("1 (800) FLO-WERS");
    // Five and six letters count as seven digits, so the area code is added: 617, then 5, then
    // FLOWER as 356937, with a 1 in front, makes 16175356937. The connecting screen shows this mix
    // ungrouped.
    QTest::newRow("seven with letters: area code first")
        << "5flower" << QByteArray("5FL-OWER") << QByteArray("16175356937") << QByteArray("6175FLOWER");
    QTest::newRow("a letter first dials nothing")
        << "a5" << QByteArray("5") << QByteArray("5") << QByteArray("5");
    QTest::newRow("backspace") << "12<<3" << QByteArray("3") << QByteArray("3") << QByteArray("3");
    // Delete empties the whole number, unlike Backspace, which takes one character: after 617 and
    // Delete only the 9 is left.
    QTest::newRow("delete") << "617~9" << QByteArray("9") << QByteArray("9") << QByteArray("9");
    QTest::newRow("star code: no 1") << "*69" << QByteArray("*69") << QByteArray("*69") << QByteArray("*69");
    // A leading pound sign, like a star, turns off both the grouping and the added 1, even with
    // ten digits or more behind it.
    QTest::newRow("pound code: no 1") << "#316175550123" << QByteArray("#316175550123")
                                      << QByteArray("#316175550123") << QByteArray("#316175550123");
    // The prefix 011 marks an international number, which is set off by a space on screen and
    // posted without a 1 or an area code.
    QTest::newRow("international") << "01144207946" << QByteArray("011 44207946") << QByteArray("01144207946")
                                   << QByteArray("011 44207946");
    // Of 45 keys the last six are dropped. The 39 digits that remain are posted and shown without
    // grouping or a leading 1.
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
    // The 39-digit row is the only one whose display is longer than 20 characters, so it alone may
    // lack the dialing caption.
    QVERIFY(b.Shows(IDS_LCD_DIALING) || display.size() > 20);
    b.Type("\n");
    QCOMPARE(b.Posted(WM_MAKE_CALL), posted);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    QVERIFY2(b.Screen().contains(peer), b.Screen());
    // Placing the call empties the dial string, so digits typed later cannot be appended to the
    // number just called.
    QVERIFY(b.part.DialString().isEmpty());
    QCOMPARE(b.sound.resources.last(), 376); // the ring-back
    // The unanswered timer starts along with the connecting screen. If no answer comes within
    // these 30 seconds, its tick ends the call.
    QCOMPARE(b.face.timers.value(CGuiWnd::kUnansweredTimer), 30000);
}

// Redial has no key presses to make the tones, so the part plays the last number digit by digit on
// a timer and posts the call only when the sequence is done.
void TestDialingPart::redialPlaysTheTonesFirst()
{
    Bench b;
    b.Type("6175550123\n");
    b.part.OnHangUp();
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Notice));
    // The first call has left posts and sounds behind. They are cleared so that the checks below
    // see only what the redial does.
    b.face.posts.clear();
    b.sound.resources.clear();

    b.part.OnMakeCall();
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    QVERIFY(b.part.SequencePlaying());
    QVERIFY(b.PostsOf(WM_MAKE_CALL).isEmpty()); // not before the tones have played
    QVERIFY(b.Screen().contains("(617) 555-0123"));
    // Ten tones, each 125 ms and a 10 ms pause, by timer.
    QCOMPARE(b.face.timers.value(PhoneIds::kToneSequenceTimer), 125);
    // Run reports how often the timer fired: ten tones and ten pauses make 20.
    QCOMPARE(b.Run(PhoneIds::kToneSequenceTimer), 20);
    // One resource for each digit typed, 324 for 6, 318 for 1, 325 for 7 and so on, then the
    // ring-back 376. The leading 1 is posted but not sounded, so the list has ten tones and not
    // eleven.
    QCOMPARE(b.sound.resources, (QList<int>{324, 318, 325, 323, 323, 323, 316, 318, 320, 321, 376}));
    QCOMPARE(b.Posted(WM_MAKE_CALL), QByteArray("16175550123"));

    // A hang-up during the tones places nothing.
    b.part.OnHangUp();
    b.face.posts.clear();
    b.part.OnMakeCall();
    // One tick puts the hang-up in the middle of the sequence. The hang-up has to drop the
    // remaining tones, or the call would still be posted at their end.
    b.part.OnTimer(PhoneIds::kToneSequenceTimer);
    b.part.OnHangUp();
    QVERIFY(!b.part.SequencePlaying());
    QVERIFY(b.PostsOf(WM_MAKE_CALL).isEmpty());
}

// With no number typed and none to repeat, the call button only opens the dialing display. Without
// a Ready session even typed digits and Enter leave the phone idle and post nothing.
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
    // Six digits are enough for the dialing state. The other two states complete the same number
    // with 0123 and Enter, and "in call" also needs the established event.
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
    // Exactly one hang-up is posted from all three states, including dialing, where no call has
    // been placed yet.
    const auto hangUps = b.PostsOf(HANGUP_EVENT);
    QCOMPARE(hangUps.size(), 1);
    QCOMPARE(hangUps[0].lParam, LPARAM(2));
    QVERIFY(b.part.DialString().isEmpty());
    for (int timer : {CGuiWnd::kCallTimer, CGuiWnd::kUnansweredTimer})
        QVERIFY(!b.face.timers.contains(timer));
    // The notice does not stay for good: the idle timer is set to five seconds. The call and
    // unanswered timers must be gone by then, or a late tick would act on a call that has ended.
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
    // A zero in the last column means no stock text is expected; the test then looks for the
    // reason sent with the rejection.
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
    // An incoming call reaches Connecting by being answered and an outgoing one by being dialed.
    // From there both take the same failure events, but the stock text differs by direction.
    if (incoming) {
        b.Incoming("6175550123", 30);
        b.ringing.OnCommand(CGuiWnd::kCmdAnswer);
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
        // Here the phone itself gives up, so it must also post a hang-up to end the attempt. In
        // the other cases the news comes from outside.
        b.part.OnTimer(CGuiWnd::kUnansweredTimer);
        QCOMPARE(b.PostsOf(HANGUP_EVENT).size(), 1);
        break;
    case 3:
        b.Message(CALLEST_EVENT);
        // One second of call time passes first, so the hang-up arrives with the call timer in use
        // and the check below shows that it is stopped.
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

void TestDialingPart::answerShowsTheCallAndItsTimer()
{
    Bench b;
    // The name is filed under bare digits while the call arrives as 212-555-0100, so the match
    // must not depend on the hyphens.
    b.face.names.insert("2125550100", "Dana Ames");
    b.Incoming("212-555-0100", 30);
    QVERIFY(b.Screen().contains("Dana Ames at (212) 555-0100"));
    b.ringing.OnCommand(CGuiWnd::kCmdAnswer);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Connecting));
    QVERIFY(b.Screen().contains("Dana Ames"));
    b.Message(CALLEST_EVENT);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::InCall));
    QCOMPARE(b.face.timers.value(CGuiWnd::kCallTimer), 1000);
    // The clock counts timer ticks, one a second: 3661 is 3600 + 60 + 1, shown as 01:01:01.
    for (int i = 0; i < 3661; ++i)
        b.part.OnTimer(CGuiWnd::kCallTimer);
    QCOMPARE(b.face.lcd.Line(5).text, QByteArray("01:01:01"));
    QVERIFY(b.Screen().contains("On the phone with:"));
    QVERIFY(b.Screen().contains("Dana Ames at (212) 555-0100."));
    // Hours do not wrap at a day: 90061 is 25 × 3600 + 61, so the text reads 25:01:01.
    QCOMPARE(CDialingPart::ElapsedText(90061), QByteArray("25:01:01"));
}

void TestDialingPart::digitsDuringACallGoToTheFarEnd()
{
    Bench b;
    b.Type("2125550100\n");
    b.Message(CALLEST_EVENT);
    // Placing the call has already posted messages and played tones, so both lists are emptied
    // before the keys under test.
    b.face.posts.clear();
    b.sound.resources.clear();
    b.Type("5*#");
    // The digit goes to the far end with the microphone muted for its tone;
    // "*" and "#" only sound here.
    const auto dtmf = b.PostsOf(WM_SEND_DTMF);
    QCOMPARE(dtmf.size(), 1);
    QCOMPARE(dtmf[0].wParam, WPARAM('5'));
    QCOMPARE(dtmf[0].lParam, LPARAM(1));
    // The microphone stays muted for 250 ms. The timer's tick then posts a second message with
    // lParam 0, which ends the muting; without it the person would stay unheard.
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
    // A count of zero stands for a device in use by another program. The key is then refused
    // outright: no digit is stored, no tone plays and the screen says why.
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
    r.ringing.OnCommand(CGuiWnd::kCmdAnswer);
    QVERIFY(r.PostsOf(WM_ACCEPT_CALL).isEmpty());
    // Nor with the media keys, which give the window the same command.
    CMediaKeysPart keys(r.face, {});
    auto press = [&] {
        r.face.toPhone.clear();
        QCOMPARE(keys.Press(MediaKeys::Key::PlayPause), MediaKeys::Action::Answer);
        QCOMPARE(r.face.toPhone.size(), 1);
        QCOMPARE(r.face.toPhone.front().id, uint32_t(WM_COMMAND));
        r.ringing.OnCommand(int(r.face.toPhone.front().wParam));
    };
    press();
    QVERIFY(r.PostsOf(WM_ACCEPT_CALL).isEmpty());
    QCOMPARE(r.face.GetMode(), int(CGuiWnd::Ringing));
    r.sound.free = 1;
    // The device becomes free while the call still rings. After one count-down tick the same key
    // is accepted, so the earlier refusals have not used up the call.
    r.ringing.OnTimer(CGuiWnd::kCountdownTimer);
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
    // The extension is cut off at the x and the marks are removed: 212-555-0100x123 is dialed as
    // 12125550100.
    QTest::newRow("caller id with extension")
        << QByteArray("212-555-0100x123") << ready << idle << QByteArray("12125550100");
    QTest::newRow("international") << QByteArray("011442079460000") << ready << idle
                                   << QByteArray("011442079460000");
    // An empty posted value means the call must be refused. Letters alone do not make a number
    // here.
    QTest::newRow("not a number") << QByteArray("Dana") << ready << idle << QByteArray();
    QTest::newRow("not ready") << QByteArray("6175550123") << int(NoInternet) << idle << QByteArray();
    QTest::newRow("a call is up") << QByteArray("6175550123") << ready << int(CGuiWnd::InCall)
                                  << QByteArray();
    QTest::newRow("a call rings") << QByteArray("6175550123") << ready << int(CGuiWnd::Ringing)
                                  << QByteArray();
    // An open message list does not block dialing, unlike a call that is up or ringing.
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
    // The 999 must not end up in front of the number from the book, nor be dialed in its place.
    b.Type("999"); // a stale number being dialed
    b.face.sessionState = state;
    b.face.EnterMode(mode);
    const bool placed = b.part.DialFromPhoneBook(number, "Dana");
    QCOMPARE(placed, !posted.isEmpty());
    // DialFromPhoneBook returns at once, but the call is posted only after the tones, so the
    // sequence has to run out before the post is checked.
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
    // Delete leaves nothing typed, so the link may fill the display again.
    QTest::newRow("typed, then deleted")
        << QStringLiteral("555~") << QByteArray() << QByteArray("8005550199");
    QTest::newRow("an earlier link") << QString() << QByteArray("2125550100") << QByteArray("8005550199");
    // One Backspace makes the link's number the person's own: 2125550100 becomes 212555010, and
    // the second link must leave it alone.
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
    // A link only fills in the display; placing the call is left to the person.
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
    // The outcome and the answer time are separate facts. The person did answer, so the outcome is
    // Answered, but no established event came, so the record has no answer time.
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
    // The file does not exist yet in the fresh folder; Load must accept that as an empty history.
    QVERIFY(history.Load(dir.filePath(QStringLiteral("calls.txt"))));
    Bench b;
    b.part.SetHistory(&history);
    // Each letter plays one event in order, so "iaeh" rings, answers, establishes the call and
    // lets the far end hang up.
    for (QChar step : route) {
        switch (step.toLatin1()) {
        case 'i':
            b.Incoming("6175550123", 30);
            break;
        case 'a':
            b.ringing.OnCommand(CGuiWnd::kCmdAnswer);
            break;
        case 'v':
            b.ringing.OnCommand(CGuiWnd::kCmdVoiceMail);
            break;
        case 'c':
            b.Run(CGuiWnd::kCountdownTimer);
            break;
        case 'e':
            b.Message(CALLEST_EVENT);
            break;
        case 'h':
            // The same event means different things by state: while ringing the caller gave up, in
            // a call it is a normal end.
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
            // The SIP status alone tells the two refusals apart: 486 is busy, 603 is declined. The
            // message is built by hand to set lParam.
            msg.lParam = step == 'B' ? 486 : 603; // the far end's SIP status
            b.part.OnMessage(msg);
            break;
        }
        case 'x':
            // No hang-up or rejection arrives when the connection is lost, so the record has to be
            // closed by the change of mode alone.
            b.face.ShowNotice("offline");
            b.face.EnterMode(CGuiWnd::Idle);
            break;
        }
    }
    // Exactly one record, so an event that follows the end of a call must not add a second.
    QCOMPARE(int(history.Records().size()), 1);
    const CallRecord& call = history.Records().front();
    QCOMPARE(int(call.Direction), direction);
    QCOMPARE(int(call.Outcome), outcome);
    QCOMPARE(call.Answered.isValid(), answered);
    // The history keeps the number without the leading 1 that is added for the post.
    QCOMPARE(call.Number,
             QByteArray(direction == int(CallDirection::Incoming) ? "6175550123" : "2125550100"));
    if (outcome == int(CallOutcome::RejectedByService))
        QCOMPARE(call.Reason, QByteArray("The number is not in service."));
    // A second call while one is up goes to voice mail and says so.
    if (route == QLatin1String("deH")) {
        b.Type(QStringLiteral("2125550100\n"));
        b.Message(CALLEST_EVENT);
        b.Incoming("3125550199", 30);
        // The finished call, the new one and the refused one make three. The newest comes first,
        // so the refused call is at the front and the call still up is next, with its outcome
        // open.
        QCOMPARE(int(history.Records().size()), 3);
        QCOMPARE(int(history.Records().front().Outcome), int(CallOutcome::VoiceMailOtherCall));
        QCOMPARE(history.Records().front().Number, QByteArray("3125550199"));
        QCOMPARE(int(history.Records()[1].Outcome), int(CallOutcome::Open));
    }
}

// The class is declared in a source file and not a header, so the moc output is included below;
// without it the test slots would have no meta-object code.
QTEST_MAIN(TestDialingPart)
#include "tst_dialingpart.moc"
