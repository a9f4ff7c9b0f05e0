// The recent calls on the phone window: the rows at a glance, the missed
// calls told on the idle screen, in the tray and by notice, the ways in and
// what the list does. The real window, offscreen, with the real store in a
// private program folder.
#include "phone/GuiWnd.h"

#include "TestHome.h"
#include "contacts/CallHistory.h"
#include "phone/LcdMarkup.h"
#include "phone/PhoneFakes.h"
#include "phone/RecentCallsPart.h"
#include "phone/SkinSlider.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/FaceLayout.h"
#include "skin/SkinButton.h"

#include <QtTest>

using namespace zelto;

namespace {

void Command(CGuiWnd& phone, int command)
{
    CMessageWindow::SendMessage(phone.Handle(), WM_COMMAND, static_cast<WPARAM>(command));
}

// A call that ended: started at `start` (local), answered for `seconds`
// when given.
void AddCall(CCallHistory& history, CallDirection direction, const QByteArray& number, CallOutcome outcome,
             const QDateTime& start, int seconds = -1, const QByteArray& name = {})
{
    const qint64 id = history.Begin(direction, number, name, start.toUTC());
    if (seconds >= 0)
        history.MarkAnswered(id, start.toUTC());
    history.End(id, outcome, {}, start.toUTC().addSecs(std::max(seconds, 0)));
}

QByteArray Plain(const QByteArray& markup)
{
    return LcdMarkup::StripTags(markup);
}

} // namespace

class TestRecentCalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsAtAGlance_data();
    void rowsAtAGlance();
    void missedCallsAreToldUntilSeen();
    void theListsKeysAndActions();
    void notOverACall();

private:
    void makePhone();
    QByteArray IdleLine() const { return m_phone->Lcd().Line(m_phone->Lcd().LineCount()).text; }

    std::unique_ptr<test::TestHome> m_home;
    test::PhoneParts m_parts;
    test::PhoneData m_data;
    std::unique_ptr<CGuiWnd> m_phone;
};

void TestRecentCalls::initTestCase()
{
    test::LoadSkin();
}

void TestRecentCalls::init()
{
    m_home = std::make_unique<test::TestHome>();
    // The list's way back to idle (20 s) stays out of the tests' way.
    CMessageWindow::SetTimeScale(1.0);
    m_parts.prompt = test::FakePrompt();
}

void TestRecentCalls::cleanup()
{
    m_phone.reset();
    m_home.reset();
}

void TestRecentCalls::makePhone()
{
    m_phone.reset();
    m_data.identity.Primary = "dana";
    m_data.identity.DID = "2125550147";
    m_phone = std::make_unique<CGuiWnd>(m_parts.Make());
    m_data.InitWindow(*m_phone, Ready);
    m_phone->ShowStartupCheck();
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
}

// Each row says the direction (« in, » out), who, when and how it went; a
// missed call is bold.
void TestRecentCalls::rowsAtAGlance_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("seconds"); // answered for; -1 never
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("bold");
    const int in = int(CallDirection::Incoming), out = int(CallDirection::Outgoing);
    using O = CallOutcome;
    const QByteArray older = QDate::currentDate().addDays(-1).toString("M/d").toLatin1();
    QTest::newRow("answered, named") << in << QByteArray("6175550123") << QByteArray("Ann Lee")
                                     << int(O::Answered) << 125 << 0
                                     << QByteArray("\xAB Ann Lee<2>09:05 AM<3>2:05") << false;
    QTest::newRow("missed: count-down")
        << in << QByteArray("6175550123") << QByteArray() << int(O::VoiceMailByCountDown) << -1 << 0
        << QByteArray("\xAB (617) 555-0123<2>09:05 AM<3>Missed") << true;
    QTest::newRow("missed: do not disturb")
        << in << QByteArray("6175550123") << QByteArray() << int(O::VoiceMailDoNotDisturb) << -1 << 0
        << QByteArray("\xAB (617) 555-0123<2>09:05 AM<3>Missed") << true;
    QTest::newRow("sent to voice mail")
        << in << QByteArray("6175550123") << QByteArray() << int(O::VoiceMailByPerson) << -1 << 0
        << QByteArray("\xAB (617) 555-0123<2>09:05 AM<3>Voice mail") << false;
    QTest::newRow("unknown caller") << in << QByteArray() << QByteArray() << int(O::CallerGaveUp) << -1 << 0
                                    << QByteArray("\xAB Unknown<2>09:05 AM<3>Missed") << true;
    QTest::newRow("busy") << out << QByteArray("2125550111") << QByteArray() << int(O::Busy) << -1 << 0
                          << QByteArray("\xBB (212) 555-0111<2>09:05 AM<3>Busy") << false;
    QTest::newRow("refused by the service")
        << out << QByteArray("123") << QByteArray() << int(O::RejectedByService) << -1 << 0
        << QByteArray("\xBB 123<2>09:05 AM<3>Refused") << false;
    QTest::newRow("long call, yesterday")
        << out << QByteArray("2125550100") << QByteArray() << int(O::Answered) << 3700 << 1
        << QByteArray("\xBB (212) 555-0100<2>" + older + "<3>1:01:40") << false;
}

void TestRecentCalls::rowsAtAGlance()
{
    QFETCH(int, direction);
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, name);
    QFETCH(int, outcome);
    QFETCH(int, seconds);
    QFETCH(int, daysAgo);
    QFETCH(QByteArray, row);
    QFETCH(bool, bold);
    makePhone();
    CCallHistory& history = *m_phone->CallHistory();
    const QDateTime start(QDate::currentDate().addDays(-daysAgo), QTime(9, 5));
    AddCall(history, CallDirection(direction), number, CallOutcome(outcome), start, seconds, name);
    QCOMPARE(CRecentCallsPart::RowText(history.Records().front(), QDate::currentDate()), row);

    // On the screen: the header, then the row, selected, bold when missed.
    QTest::keyClick(m_phone.get(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::RecentCalls));
    QCOMPARE(m_phone->Lcd().Line(1).text, QByteArray("Call<2>Time<3>Length"));
    QCOMPARE(m_phone->Lcd().Line(2).text, row);
    QVERIFY(m_phone->Lcd().Line(2).highlighted);
    QCOMPARE(m_phone->Lcd().Line(2).bold, bold);
    const QString tip = QString::fromLatin1(CRecentCallsPart::RowTip(history.Records().front()));
    QVERIFY2(tip.contains(CCallHistory::OutcomeText(CallOutcome(outcome))), qPrintable(tip));
}

// A missed call shows on the idle screen, in the tray's tip and picture and
// as a notice with "Call back"; the count stays over a restart and clears
// when the list is opened from the idle line.
void TestRecentCalls::missedCallsAreToldUntilSeen()
{
    makePhone();
    QVERIFY(IdleLine().isEmpty() || !Plain(IdleLine()).contains("missed"));
    CCallHistory* history = m_phone->CallHistory();
    const QDateTime now = QDateTime::currentDateTime();
    // While the window is in view the screen says it; out of view, a
    // notice too.
    AddCall(*history, CallDirection::Incoming, "6175550199", CallOutcome::CallerGaveUp, now);
    QCOMPARE(Plain(IdleLine()), QByteArray("1 missed call"));
    QVERIFY(m_parts.notifier->missed.isEmpty());
    QTest::keyClick(m_phone.get(), Qt::Key_R, Qt::ControlModifier);
    m_phone->EnterMode(PhoneIds::Idle);
    QVERIFY(!Plain(IdleLine()).contains("missed"));
    m_phone->OnHide();
    AddCall(*history, CallDirection::Incoming, "6175550123", CallOutcome::CallerGaveUp, now);
    QCOMPARE(Plain(IdleLine()), QByteArray("1 missed call"));
    QVERIFY(m_phone->Lcd().Line(m_phone->Lcd().LineCount()).text.startsWith(LcdMarkup::kBoldOn));
    QVERIFY2(m_parts.tray->tip.contains("1 missed call"), qPrintable(m_parts.tray->tip));
    QCOMPARE(m_parts.tray->pictures.last(), 169);
    QCOMPARE(m_parts.notifier->missed, QStringList{"Missed call | (617) 555-0123"});

    // Not every call is a missed one: an answered call tells nothing.
    AddCall(*history, CallDirection::Incoming, "2125550100", CallOutcome::Answered, now, 10);
    AddCall(*history, CallDirection::Incoming, "2125550100", CallOutcome::VoiceMailDoNotDisturb, now);
    QCOMPARE(Plain(IdleLine()), QByteArray("2 missed calls"));
    QVERIFY(m_parts.tray->tip.contains("2 missed calls"));
    QCOMPARE(m_parts.notifier->missed.size(), 2);
    QCOMPARE(m_parts.notifier->missed[1], QStringLiteral("Missed call | (212) 555-0100 | quiet"));

    // The notice's "Call back" dials through the phone's own checks.
    QVERIFY(m_parts.notifier->callBacks[0]);
    m_parts.notifier->callBacks[0]();
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::Connecting));
    QVERIFY2(m_phone->Lcd().PlainText().contains("(617) 555-0123"), qPrintable(m_phone->Lcd().PlainText()));
    Command(*m_phone, PhoneIds::kCmdHangUp);
    m_phone->EnterMode(PhoneIds::Idle);

    // A restart keeps the list and the count.
    QVERIFY(history->Flush());
    makePhone();
    history = m_phone->CallHistory();
    QCOMPARE(history->Records().size(), std::size_t(5));
    QCOMPARE(Plain(IdleLine()), QByteArray("2 missed calls"));
    QVERIFY(m_parts.tray->tip.contains("2 missed calls"));

    // A click on the line opens the list; the count is seen.
    const QRect lcd = m_phone->Lcd().Rect();
    QTest::mouseClick(m_phone.get(), Qt::LeftButton, {}, QPoint(lcd.left() + 40, lcd.bottom() - 4));
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::RecentCalls));
    QCOMPARE(history->MissedCount(), 0);
    QVERIFY(!m_parts.tray->tip.contains("missed"));
    QCOMPARE(m_parts.tray->pictures.last(), 168);
    m_phone->EnterMode(PhoneIds::Idle);
    QVERIFY(!Plain(IdleLine()).contains("missed"));
    QVERIFY(history->Flush());
    CCallHistory again;
    QVERIFY(again.Load());
    QCOMPARE(again.MissedCount(), 0);
}

void TestRecentCalls::theListsKeysAndActions()
{
    makePhone();
    CCallHistory& history = *m_phone->CallHistory();
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < 12; ++i)
        AddCall(history, i % 2 ? CallDirection::Outgoing : CallDirection::Incoming,
                "61755501" + QByteArray::number(10 + i), CallOutcome::Answered, start.addSecs(i * 60), 5);
    CRecentCallsPart& part = m_phone->RecentCallsPart();
    QByteArrayList dialled;
    CRecentCallsPart::Hooks hooks;
    hooks.dial = [&](const QByteArray& number) {
        dialled << number;
        return true;
    };
    part.SetHooks(hooks);

    // From the tray's menu: the newest selected at the foot, the list
    // scrolls with the message list's arrows and bar.
    Command(*m_phone, PhoneIds::kCmdRecentCalls);
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::RecentCalls));
    QCOMPARE(part.View().selected, 12);
    QCOMPARE(part.View().firstVisible, 3);
    QVERIFY(m_phone->Lcd().Line(10).text.contains("(617) 555-0121"));
    QVERIFY(m_phone->ScrollSlider()->isVisible());
    QVERIFY(m_phone->Button(PhoneIds::kCmdArrowUp)->isVisible());
    QVERIFY(!m_phone->Button(PhoneIds::kCmdPlay)->isVisible());

    // Keys and the arrows move the selection; Enter and CALL call back.
    QTest::keyClick(m_phone.get(), Qt::Key_Up);
    Command(*m_phone, PhoneIds::kCmdArrowUp);
    QCOMPARE(part.View().selected, 10);
    QTest::keyClick(m_phone.get(), Qt::Key_Return);
    QCOMPARE(dialled, QByteArrayList{"6175550119"});
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::Idle));
    QVERIFY(!m_phone->ScrollSlider()->isVisible());
    QCOMPARE(m_phone->Lcd().LineCount(), 9);
    QTest::keyClick(m_phone.get(), Qt::Key_R, Qt::ControlModifier);
    Command(*m_phone, PhoneIds::kCmdCall);
    QCOMPARE(dialled.last(), QByteArray("6175550121"));

    // Delete one; clear all only when the person says so.
    QTest::keyClick(m_phone.get(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(m_phone.get(), Qt::Key_Delete);
    QCOMPARE(history.Records().size(), std::size_t(11));
    QCOMPARE(history.Records().front().Number, QByteArray("6175550120"));
    m_parts.prompt.answer = false;
    QTest::keyClick(m_phone.get(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_parts.prompt.asked.size(), 1);
    QCOMPARE(history.Records().size(), std::size_t(11));
    m_parts.prompt.answer = true;
    Command(*m_phone, PhoneIds::kCmdRecentClear);
    QVERIFY(history.Records().empty());
    QVERIFY2(m_phone->Lcd().PlainText().contains("No recent calls."), qPrintable(m_phone->Lcd().PlainText()));
    QVERIFY(!m_phone->ScrollSlider()->isVisible());
    QTest::keyClick(m_phone.get(), Qt::Key_Escape);
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::Idle));
}

// Over a ringing call the list does not open: the call keeps the screen.
void TestRecentCalls::notOverACall()
{
    makePhone();
    CMessageWindow::PostText(m_phone->Handle(), WM_INCOMING_CALL, "6175550123", 30);
    QTRY_COMPARE(m_phone->GetMode(), int(PhoneIds::Ringing));
    QTest::keyClick(m_phone.get(), Qt::Key_R, Qt::ControlModifier);
    Command(*m_phone, PhoneIds::kCmdRecentCalls);
    QCOMPARE(m_phone->GetMode(), int(PhoneIds::Ringing));
}

QTEST_MAIN(TestRecentCalls)
#include "tst_recentcalls.moc"
