#include "phone/GuiWnd.h"

#include "call/ScriptedEngine.h"

#include "TestHome.h"
#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "phone/LcdMarkup.h"
#include "phone/LevelPart.h"
#include "phone/PhoneFakes.h"
#include "phone/RingingPart.h"
#include "phone/SkinSlider.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "platform/WebOpener.h"
#include "resources/StringTable.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinButton.h"
#include "skin/SortListCtrl.h"

#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

#include <climits>
#include <functional>

using namespace zelto;
using test::WaitFor;

namespace {

// The settings key of the account "dana", the name makePhone uses by default and writeAccount
// stores. The tests that write or read XPos, YPos and MicLevel rely on the window using this same
// key.
const QString kGuiKey = QStringLiteral("Software\\Zelto\\dana\\Gui");

// Every text currently in the screen's slots, joined.
QByteArray ScreenText(CGuiWnd& phone)
{
    QByteArray all;
    // Slots count from 1 up to and including kSlotCount. The line feed after each one keeps the
    // last word of a slot apart from the first word of the next, so that a text wrapped over two
    // slots can be joined again by turning white space into single blanks.
    for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
        all += LcdMarkup::StripTags(phone.Lcd().Line(slot).text) + '\n';
    return all;
}

// The screen shows the start of the markup text (wrapped lines joined).
bool ScreenShows(CGuiWnd& phone, const QByteArray& markup)
{
    // Both sides go through simplified(), so it makes no difference where the screen wrapped the
    // text. Only the first four words are compared: of "a b c d e" the screen must hold "a b c d",
    // and a text that runs past the last slot still counts. A shorter text is compared whole,
    // because mid() stops at the end of the list.
    const QByteArrayList words = LcdMarkup::StripTags(markup).simplified().split(' ');
    return ScreenText(phone).simplified().contains(words.mid(0, 4).join(' '));
}

} // namespace

// The phone window on Qt's offscreen platform: construction and start-up,
// the state texts, the tray and the blink, dragging and the stored
// position, closing; and the whole program against the reference service.
class TestGuiWnd : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls initTestCase once and then init and cleanup around each test, and around each
    // row of a test that has a _data function. Each row therefore starts with a new home and a
    // cleared m_data.
    void initTestCase();
    void init();
    void cleanup();
    void constructionOrderWithTheController();
    void startedWithTheDesktopStartsHidden();
    void startupCheck_data();
    void startupCheck();
    void stateTexts_data();
    void stateTexts();
    void componentMissingKeepsItsText();
    void newMessagesBlinkAndNotify();
    void trayClicksShowAndOpenTheMenu();
    void noTrayKeepsTheWindowReachable();
    void storedPosition_data();
    void storedPosition();
    void draggingMovesAndDisplayChangeClamps();
    void screenChangesBringTheWindowBack();
    void ringCountdownIsBounded_data();
    void ringCountdownIsBounded();
    void closeRefusedWhileNotQuiet();
    void ringingScreenLeavesNoStaleText();
    void closeAskedAndSaves();
    void sessionEndSaves();
    void exitWithAnUnsavedPhoneBook();
    void webPagesAndTheLogo();
    void buttonsCarryTipsAndNames();
    void faceShowsButtonsAtTheirPlaces_data();
    void faceShowsButtonsAtTheirPlaces();
    void endToEndWithTheService();
    void phoneBookNamesCallersAndCallsWhenReady_data();
    void phoneBookNamesCallersAndCallsWhenReady();
    void phoneBookWindowMadeLaterTakesTheState();

    void startupCheckAfterTheFirstPaint_data();
    void startupCheckAfterTheFirstPaint();

private:
    // A phone window made without a controller, as the tests need it.
    void makePhone(SessionState state, const QByteArray& primary = "dana");
    void writeAccount(const QByteArray& server);
    // The controller's factory of a phone window made from the test's parts.
    CMainWnd::PhoneWindowFactory phoneMaker(CGuiWnd** phone);

    // Declared first and so destroyed last: the window keeps its settings in this home, and
    // cleanup follows the same order.
    std::unique_ptr<test::TestHome> m_home;
    test::PhoneParts m_parts;
    // The preferences, identity and message list handed to a window that has no controller. Fill
    // them before makePhone, which passes them on.
    test::PhoneData m_data;
    std::unique_ptr<CGuiWnd> m_phone;
    // The pages the program asked to open, in order. The opener set in initTestCase appends to it
    // and init empties it, so each test counts from zero.
    QByteArrayList m_opened;
};

void TestGuiWnd::initTestCase()
{
    // The skin is loaded once, before any window is made.
    test::LoadSkin();
    // Timers run a hundred times faster: a period of 1000 ms passes in about 10 ms. TimerPeriod
    // still gives the unscaled value, which is why the tests can compare it with 1000.
    CMessageWindow::SetTimeScale(0.01);
    // Takes the place of the browser: the address is only noted, and true tells the caller that
    // the page was opened.
    SetWebOpener([this](const QByteArray& url) {
        m_opened << url;
        return true;
    });
}

void TestGuiWnd::init()
{
    m_home = std::make_unique<test::TestHome>(true);
    // A new prompt drops the questions, messages and prepared answers of the test before, so the
    // counts of asked start at zero. Left as it is, it answers "No".
    m_parts.prompt = test::FakePrompt();
    // With this result the start-up check leaves the session state alone, so a test can go on to
    // Ready. A result such as 1005 would lock the window in ComponentMissing.
    m_parts.conferenceResult = CGuiWnd::kConferenceEngineAbsent;
    m_data.prefs = Preferences();
    m_data.identity = Identity();
    m_data.list.clear();
    m_opened.clear();
}

void TestGuiWnd::cleanup()
{
    // The window goes before the home that holds its settings.
    m_phone.reset();
    m_home.reset();
}

// Makes the window and runs its start-up check at once. A test that wants another conference
// result, preference or stored position has to set it before this call; afterwards the window has
// already acted on the old one. The state asked for may not be the state reached: Activating with
// result 1005 ends as ComponentMissing.
void TestGuiWnd::makePhone(SessionState state, const QByteArray& primary)
{
    m_data.identity.Primary = primary;
    m_data.identity.DID = "2125550147";
    m_phone = std::make_unique<CGuiWnd>(m_parts.Make());
    m_data.InitWindow(*m_phone, state);
    m_phone->ShowStartupCheck();
}

// Started by the desktop's autostart entry: no window in the way; with no
// tray to hide in (as here), a minimised one.
void TestGuiWnd::startedWithTheDesktopStartsHidden()
{
    m_data.identity.Primary = "2125550147101";
    CGuiWnd::Services services = m_parts.Make();
    services.startHidden = true;
    m_phone = std::make_unique<CGuiWnd>(std::move(services));
    m_data.InitWindow(*m_phone, Activating);
    // The next check depends on this one: only without a system tray is the hidden start a
    // minimised window. Were a tray there, the test would stop here and not at a puzzling failure
    // below.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(m_phone->isMinimized());
    // The tray's "Show" brings it up as ever.
    m_phone->OnMenuShow();
    QVERIFY(m_phone->isVisible());
    QVERIFY(!m_phone->isMinimized());
}

// Puts the server in two places, the machine-wide default and the account itself, so that both
// name the same one. Call it before the controller is made, since a controller without an account
// contacts nobody.
void TestGuiWnd::writeAccount(const QByteArray& server)
{
    CRegKey machine;
    QVERIFY(machine.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")));
    QVERIFY(machine.SetString(QStringLiteral("DefaultServer"), server));
    QVERIFY(test::WriteTestAccount("dana", server));
}

// The returned factory gives ownership of the window to the controller and leaves the caller a
// plain pointer, good only as long as the CMainWnd lives. The caller's variable is written when
// the factory runs, so it must still exist then. No start-up check is run here; the tests that
// need one write their own factory.
CMainWnd::PhoneWindowFactory TestGuiWnd::phoneMaker(CGuiWnd** phone)
{
    return [this, phone](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        auto w = std::make_unique<CGuiWnd>(m_parts.Make());
        *phone = w.get();
        w->Init(c);
        return w;
    };
}

void TestGuiWnd::constructionOrderWithTheController()
{
    // No account: the controller contacts nobody, and makes the phone.
    CGuiWnd* phone = nullptr;
    // The factory runs inside the controller's constructor, so Init and the start-up check work
    // with a controller that is not finished yet. The trace read below shows that order.
    CMainWnd main([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        auto w = std::make_unique<CGuiWnd>(m_parts.Make());
        phone = w.get();
        w->Init(c);
        w->ShowStartupCheck();
        return w;
    });
    QVERIFY(phone);
    QCOMPARE(main.PhoneWindow(), phone->Handle());

    QFile trace(main.Util().TraceFilePath());
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    // indexOf gives -1 for a missing line. As the first position must be at least 0 and each later
    // one greater than the one before, the single check proves both that all four lines are there
    // and that they come in this order.
    const qsizetype tray = text.indexOf("TrayMessage\n");
    const qsizetype gui = text.indexOf("Finished Gui Constructor\n");
    const qsizetype options = text.indexOf("OnOptions\n");
    const qsizetype controller = text.indexOf("Finished Main Constructor\n");
    QVERIFY(tray >= 0 && gui > tray && options > gui && controller > options);

    // Init: tray added with the "not ready" icon, both timers, shown.
    QVERIFY(m_parts.tray->added);
    // The icon's own number, which comes back as the first parameter of WM_TRAY_NOTIFY;
    // trayClicksShowAndOpenTheMenu uses it to tell this icon from another.
    QCOMPARE(m_parts.tray->iconId, 6070);
    // 170 is the offline picture; 168 is the resting one and 169 the other half of the blink. The
    // first picture is taken because the blink timer may add more.
    QCOMPARE(m_parts.tray->pictures.first(), 170);
    QCOMPARE(m_parts.tray->tip, QStringLiteral("Zelto Phone"));
    QCOMPARE(m_parts.tray->menu, phone->TrayMenu());
    QCOMPARE(phone->TimerPeriod(CGuiWnd::kBlinkTimer), 1000);
    QVERIFY(phone->IsTimerActive(CGuiWnd::kClockTimer));
    QVERIFY(phone->isVisible());
    QCOMPARE(phone->StatusLine(), QByteArray("Register your Zelto Phone."));
    QCOMPARE(phone->Lcd().LineCount(), 9);
    // Only the form of the time is checked: twelve hours with a leading zero. "09:05 AM" passes,
    // "00:15 AM" and "13:05 PM" do not.
    QVERIFY(QRegularExpression("^(0[1-9]|1[0-2]):[0-5][0-9] (AM|PM)$")
                .match(QString::fromLatin1(phone->ClockText()))
                .hasMatch());
    QCOMPARE(phone->MicLevel(), CLevelPart::kDefaultMicLevel);
    // Answer buttons and message controls start hidden.
    for (int command : {6059, 6060, 6027, 6033, 6035, 6036})
        QVERIFY2(!phone->Button(command)->isVisible(), QByteArray::number(command));
    QVERIFY(!phone->ScrollSlider()->isVisible() && !phone->PositionBar()->isVisible());
}

// Each row pairs the state given to the window and the result of the conference start with the
// state and text that must follow. 1005 and 1006 ask for a new installation, 1000 and 1008 for a
// restart first. With 0 or 101 the state stays and shows its own text. 42 stands for a result that
// is none of these: state and greeting both stay.
void TestGuiWnd::startupCheck_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("expectState");
    QTest::addColumn<int>("expectText"); // 0: the greeting of Init stays

    QTest::newRow("no engine yet, no account")
        << int(NoAccount) << int(CGuiWnd::kConferenceEngineAbsent) << int(NoAccount) << int(IDS_LCD_WELCOME);
    QTest::newRow("1005") << int(Activating) << 1005 << int(ComponentMissing) << int(IDS_LCD_REINSTALL);
    QTest::newRow("1006") << int(Activating) << 1006 << int(ComponentMissing) << int(IDS_LCD_REINSTALL);
    QTest::newRow("1000") << int(Activating) << 1000 << int(ComponentMissing)
                          << int(IDS_LCD_REBOOT_REINSTALL);
    QTest::newRow("1008") << int(Activating) << 1008 << int(ComponentMissing)
                          << int(IDS_LCD_REBOOT_REINSTALL);
    QTest::newRow("ok, no account") << int(NoAccount) << 0 << int(NoAccount) << int(IDS_LCD_NO_ACCOUNT);
    QTest::newRow("ok, activating") << int(Activating) << 101 << int(Activating) << int(IDS_LCD_ACTIVATING);
    QTest::newRow("other") << int(Activating) << 42 << int(Activating) << 0;
}

void TestGuiWnd::startupCheck()
{
    QFETCH(int, state);
    QFETCH(int, result);
    QFETCH(int, expectState);
    QFETCH(int, expectText);
    // Has to come before makePhone, which runs the check with this result.
    m_parts.conferenceResult = result;
    makePhone(SessionState(state));
    QCOMPARE(m_phone->GetSessionState(), expectState);
    if (expectText)
        QCOMPARE(m_phone->StatusText(), LoadString(expectText));
    else
        QVERIFY(m_phone->StatusText().contains("Your Zelto")); // the first greeting
    // StatusText is what the window means to show; this checks that it has also reached the
    // screen's slots.
    QVERIFY(ScreenShows(*m_phone, m_phone->StatusText()));
}

void TestGuiWnd::startupCheckAfterTheFirstPaint_data()
{
    // Two ways to fail are told apart: an engine that does not start at all, and one that starts
    // but whose version cannot be read. They lead to different texts and different message boxes.
    QTest::addColumn<int>("failingGet"); // property whose read fails; 0 none
    QTest::addColumn<int>("initializeResult");
    QTest::addColumn<int>("expectText"); // 0: the engine started
    QTest::addColumn<int>("expectMessage");
    QTest::newRow("engine would not start")
        << 0 << int(kEngineFail) << int(IDS_LCD_REBOOT_REINSTALL) << int(IDS_MSG_CONF_INIT_FAILED);
    QTest::newRow("version unreadable")
        << int(kPropVersion) << int(kEngineOk) << int(IDS_LCD_REINSTALL) << int(IDS_MSG_NETMEETING_VERSION);
    QTest::newRow("started") << 0 << int(kEngineOk) << 0 << 0;
}

void TestGuiWnd::startupCheckAfterTheFirstPaint()
{
    QFETCH(int, failingGet);
    QFETCH(int, initializeResult);
    QFETCH(int, expectText);
    QFETCH(int, expectMessage);
    // An account whose server does not answer: the session stays offline,
    // so the check runs once its wait after the paint is over.
    writeAccount("http://127.0.0.1:9");
    // The engine gets the addresses of script and log. Both are declared before main, so they are
    // still there when the controller, and the engine with it, is destroyed at the end of the
    // test.
    CScriptedEngine::Script script;
    script.initializeDelayMs = 300; // a slow engine
    script.initializeResult = initializeResult;
    if (failingGet)
        script.failingGets << failingGet;
    QByteArrayList log;
    CGuiWnd* phone = nullptr;
    // As the program makes it: the face first, the engine after its paint.
    auto main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        c.SetUserPrompt(&m_parts.prompt);
        CGuiWnd::Services services = m_parts.Make();
        // Here the result comes from the controller really starting its conference manager, not
        // from m_parts.conferenceResult. That way the scripted engine decides the outcome.
        services.initConference = [&c] { return c.InitializeConfManager(); };
        services.facePainted = [&log] { log << "painted"; };
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        phone = w.get();
        w->Init(c);
        w->ShowStartupCheckAfterPaint();
        return w;
    });
    // Setting the engine's factory only after the controller exists is early enough, because the
    // check waits for the first paint and no events have been handled yet.
    main->SetCallEngineFactory([&]() -> std::unique_ptr<ICallEngine> {
        log << "engine made";
        return std::make_unique<CScriptedEngine>(&script, &log);
    });
    main->ConfManager().SetDebugOutput({});
    // Nothing has run the event loop so far, so the face cannot have been painted. A check that
    // ran inside the constructor would show here as an entry in the log.
    QVERIFY(phone->StartupCheckPending());
    QVERIFY(log.isEmpty());
    QVERIFY(WaitFor([&] { return !phone->StartupCheckPending(); }, 10000));
    // value() gives an empty text where an entry is missing, so a log that is too short fails the
    // comparison. Only the first two entries are compared, since the engine is handed the same
    // log.
    QCOMPARE(log.value(0), QByteArray("painted"));
    QCOMPARE(log.value(1), QByteArray("engine made"));
    if (!expectText) {
        QVERIFY(main->ConfManager().m_initialized);
        QVERIFY(m_parts.prompt.messages.isEmpty());
        QVERIFY(phone->GetSessionState() != ComponentMissing);
        return;
    }
    // The texts and the message box, as when the result comes at once; a
    // later state keeps them.
    QCOMPARE(m_parts.prompt.messages, QByteArrayList{LoadString(expectMessage)});
    QCOMPARE(phone->GetSessionState(), int(ComponentMissing));
    QCOMPARE(phone->StatusText(), LoadString(expectText));
    QVERIFY(ScreenShows(*phone, phone->StatusText()));
    // ComponentMissing is final: a login that succeeds later must not replace the text that tells
    // the person what to do, nor turn calling on.
    CMessageWindow::SendMessage(phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
    QCOMPARE(phone->GetSessionState(), int(ComponentMissing));
    QCOMPARE(phone->StatusText(), LoadString(expectText));
    QVERIFY(phone->OfflineIcon());
    QVERIFY(!phone->PhoneBookCalling());
}

void TestGuiWnd::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("text");
    // offline and calling are what must hold after a change that starts from Ready. A row with
    // text 0 expects an empty status text.
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("calling");
    QTest::newRow("NoInternet") << int(NoInternet) << int(IDS_LCD_NO_INTERNET) << true << false;
    QTest::newRow("ServiceUnavailable")
        << int(ServiceUnavailable) << int(IDS_LCD_SERVICE_UNAVAILABLE) << true << false;
    QTest::newRow("Ready") << int(Ready) << int(IDS_LCD_READY) << false << true;
    QTest::newRow("NoAccount") << int(NoAccount) << int(IDS_LCD_NO_ACCOUNT) << true << false;
    QTest::newRow("InvalidLogin") << int(InvalidLogin) << int(IDS_LCD_INVALID_LOGIN) << true << false;
    // Activating leaves the icon and the calling as they were, so after Ready both still look
    // ready. Without a Ready before it calling is off, as the "activating" row of the phone book
    // test shows.
    QTest::newRow("Activating") << int(Activating) << int(IDS_LCD_ACTIVATING) << false
                                << true; // icon unchanged
    QTest::newRow("Exiting") << int(Exiting) << 0 << false << false;
    QTest::newRow("unknown") << 99 << 0 << false << false;
}

void TestGuiWnd::stateTexts()
{
    QFETCH(int, state);
    QFETCH(int, text);
    QFETCH(bool, offline);
    QFETCH(bool, calling);
    makePhone(Activating);
    // From Ready, so "unchanged" shows as the ready icon.
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
    // Emptied so that value(0) below is the picture set by this change and not one from makePhone.
    // If no picture were set, value(0) would give 0 and fail, so even a state that keeps the icon
    // has to send it again.
    m_parts.tray->pictures.clear();
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, state);
    QCOMPARE(m_phone->GetSessionState(), state);
    QCOMPARE(m_phone->StatusText(), text ? LoadString(text) : QByteArray());
    QCOMPARE(m_phone->OfflineIcon(), offline);
    QCOMPARE(m_parts.tray->pictures.value(0), offline ? 170 : 168);
    QCOMPARE(m_phone->PhoneBookCalling(), calling);
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::Idle));
    if (text)
        QVERIFY(ScreenShows(*m_phone, LoadString(text)));
}

void TestGuiWnd::componentMissingKeepsItsText()
{
    m_parts.conferenceResult = 1005;
    // The result 1005 has already put the window in ComponentMissing when this returns; the Ready
    // sent below must bounce off.
    makePhone(Activating);
    m_parts.tray->pictures.clear();
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
    QCOMPARE(m_phone->GetSessionState(), int(ComponentMissing));
    QCOMPARE(m_phone->StatusText(), LoadString(IDS_LCD_REINSTALL));
    QCOMPARE(m_parts.tray->pictures, QList<int>{170}); // still refreshed
}

void TestGuiWnd::newMessagesBlinkAndNotify()
{
    m_data.prefs.MsgBeep = 1;
    makePhone(Activating);
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
    // Hidden first, so that being visible later can only come from the new messages.
    m_phone->hide();
    // That count is posted, not sent. Without this wait it could arrive after the 3 below and set
    // the unread count back to 0.
    QTest::qWait(20); // the rebuild's own (0, 0) from Init
    QVERIFY(!m_phone->NotifyBlink());

    // SendMessage returns once the window has dealt with the message, so count, sound and
    // notification can be checked at once. Only the coming forward is posted and needs a wait.
    CMessageWindow::SendMessage(m_phone->Handle(), WM_MESSAGES_CHANGED, 0, 3);
    QCOMPARE(m_phone->UnreadCount(), 3);
    QVERIFY(m_phone->NotifyBlink());
    QCOMPARE(m_parts.sound->newMessageSounds, 1);
    QCOMPARE(m_parts.notifier->shown, QStringList{"3 new voice messages | "});
    // The posted WM_ACTIVATE_PHONE brings the window to the front.
    QVERIFY(WaitFor([&] { return m_phone->isVisible(); }));

    // Timer 102: the tray alternates 169/168, the messages button its sets.
    m_parts.tray->pictures.clear();
    SkinButton* messages = m_phone->Button(CGuiWnd::kCmdMessages);
    const int before = messages->ImageSetId();
    QVERIFY(WaitFor([&] { return m_parts.tray->pictures.size() >= 4; }));
    const QList<int> seen = m_parts.tray->pictures.mid(0, 4);
    // The list may have been emptied at either half of the blink, so the four pictures may start
    // with 169 or with 168. What matters is that they alternate.
    QVERIFY(seen == QList<int>({169, 168, 169, 168}) || seen == QList<int>({168, 169, 168, 169}));
    QVERIFY(WaitFor([&] { return messages->ImageSetId() != before; }));

    // No unread messages any more: the blink stops on the resting icon.
    // (The list is reloaded empty: the count is made again.)
    CMessageWindow::SendMessage(m_phone->Handle(), WM_ACCOUNT_CHANGED);
    // m_data.list is empty, so the new count is 0 whatever the message above had claimed. The
    // sound count below stays at 1: a recount without new messages makes no noise.
    QVERIFY(WaitFor([&] { return !m_phone->NotifyBlink(); }));
    QCOMPARE(m_phone->UnreadCount(), 0);
    QCOMPARE(m_parts.tray->pictures.last(), 168);
    QCOMPARE(m_parts.sound->newMessageSounds, 1);
}

void TestGuiWnd::trayClicksShowAndOpenTheMenu()
{
    makePhone(Activating);
    // With a tray to come back from, minimising hides the window altogether;
    // noTrayKeepsTheWindowReachable has the other case.
    m_phone->OnMinimize();
    QVERIFY(!m_phone->isVisible());
    CMessageWindow::SendMessage(m_phone->Handle(), WM_TRAY_NOTIFY, 6070, ITrayIcon::kLeftButtonDoubleClick);
    QVERIFY(m_phone->isVisible());
    QVERIFY(!m_phone->isMinimized());
    // Another icon id is not ours.
    m_phone->OnHide();
    CMessageWindow::SendMessage(m_phone->Handle(), WM_TRAY_NOTIFY, 1, ITrayIcon::kLeftButtonDoubleClick);
    QVERIFY(!m_phone->isVisible());
    CMessageWindow::SendMessage(m_phone->Handle(), WM_TRAY_NOTIFY, 6070, ITrayIcon::kRightButtonUp);
    QCOMPARE(m_parts.tray->menuShown, 1);

    // Menu 128: "Show Zelto Phone" / "Recent Calls" / "Options..." / "Do
    // not disturb" (its kinds and "Turn off" under it) / "Exit", each
    // posting its command.
    const QList<QAction*> actions = m_phone->TrayMenu()->actions();
    // Five entries and the separator before "Exit", so "Exit" has index 5. The kinds of "Do not
    // disturb" are in its own submenu and are not counted here.
    QCOMPARE(actions.size(), 6);
    QCOMPARE(actions[0]->text(), QStringLiteral("Show Zelto Phone"));
    QCOMPARE(actions[1]->text(), QStringLiteral("Recent Calls"));
    QCOMPARE(actions[1]->data().toInt(), int(PhoneIds::kCmdRecentCalls));
    QCOMPARE(actions[2]->text(), QStringLiteral("Options..."));
    QCOMPARE(actions[2]->data().toInt(), int(CGuiWnd::kCmdOptions));
    QCOMPARE(actions[3]->text(), QStringLiteral("Do not disturb"));
    QVERIFY(actions[3]->isCheckable() && !actions[3]->isChecked());
    QStringList kinds;
    for (QAction* kind : actions[3]->menu()->actions())
        kinds << (kind->isSeparator() ? QStringLiteral("-") : kind->text());
    QCOMPARE(kinds,
             (QStringList{"Until I turn it off", "For one hour", "Until 8:00 tomorrow", "-", "Turn off"}));
    QVERIFY(actions[4]->isSeparator());
    QCOMPARE(actions[5]->text(), QStringLiteral("Exit"));
    actions[0]->trigger();
    QVERIFY(WaitFor([&] { return m_phone->isVisible(); }));
    actions[5]->trigger();
    QVERIFY(WaitFor([&] { return m_parts.prompt.asked.size() == 1; }));
    QCOMPARE(m_parts.prompt.asked[0], QByteArray("Are you sure you want to exit Zelto Phone?"));
}

void TestGuiWnd::noTrayKeepsTheWindowReachable()
{
    m_parts.prompt = test::FakePrompt();
    makePhone(Activating);
    // Changed after the window was made: hiding must ask about the tray each time and not remember
    // the answer from its start.
    m_parts.tray->available = false;
    m_phone->OnHide();
    QVERIFY(m_phone->isVisible() || m_phone->isMinimized());
    QVERIFY(m_phone->isMinimized());
}

void TestGuiWnd::storedPosition_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("y");
    QTest::addColumn<QPoint>("expected");
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The window is 300 high, so its bottom edge is y + 300. On a screen 800 high, y = 500 ends at
    // 800 and is kept, while y = 501 ends at 801 and goes back to 15. Each coordinate is put right
    // by itself: (5000, 40) becomes (15, 40).
    const int h = screen->geometry().height();
    QTest::newRow("stored") << true << QByteArray("100") << QByteArray("120") << QPoint(100, 120);
    QTest::newRow("x off the screen") << true << QByteArray("5000") << QByteArray("40") << QPoint(15, 40);
    QTest::newRow("negative") << true << QByteArray("-3") << QByteArray("-9") << QPoint(15, 15);
    QTest::newRow("bottom below the screen")
        << true << QByteArray("30") << QByteArray::number(h - 299) << QPoint(30, 15);
    QTest::newRow("bottom on the edge")
        << true << QByteArray("30") << QByteArray::number(h - 300) << QPoint(30, h - 300);
    // A key that exists but holds no position gives (0, 0); only a missing key gives the first
    // start's (15, 15).
    QTest::newRow("key without values") << true << QByteArray() << QByteArray() << QPoint(0, 0);
    QTest::newRow("no key") << false << QByteArray() << QByteArray() << QPoint(15, 15);
}

void TestGuiWnd::storedPosition()
{
    QFETCH(bool, key);
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, y);
    QFETCH(QPoint, expected);
    if (key) {
        CRegKey gui;
        QVERIFY(gui.Create(RegRoot::LocalMachine, kGuiKey));
        // An empty x marks the row where the key exists without its values. Position values are
        // stored as digits in binary form, as Exit writes them.
        if (!x.isEmpty())
            QVERIFY(gui.SetBinary(QStringLiteral("XPos"), x) && gui.SetBinary(QStringLiteral("YPos"), y));
    }
    makePhone(Activating);
    // Position() is what the window remembers and pos() is where Qt has put it; the two must
    // agree.
    QCOMPARE(m_phone->Position(), expected);
    QCOMPARE(m_phone->pos(), expected);
}

void TestGuiWnd::draggingMovesAndDisplayChangeClamps()
{
    makePhone(Activating);
    const QPoint start = m_phone->pos();
    // Press on the face (between the screen and the keypad), move, release.
    const QPoint grip(310, 280);
    QTest::mousePress(m_phone.get(), Qt::LeftButton, {}, grip);
    // Built by hand so that it says the left button is held during the move and carries both the
    // local and the screen position of the mouse.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                     QPointF(m_phone->mapToGlobal(grip + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_phone.get(), &move);
    QTest::mouseRelease(m_phone.get(), Qt::LeftButton, {}, grip + QPoint(30, 20));
    QCOMPARE(m_phone->Position(), start + QPoint(30, 20));
    QCOMPARE(m_phone->pos(), start + QPoint(30, 20));
    // After the release the mouse no longer moves it.
    QMouseEvent after(QEvent::MouseMove, QPointF(grip), QPointF(m_phone->mapToGlobal(grip)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_phone.get(), &after);
    QCOMPARE(m_phone->pos(), start + QPoint(30, 20));

    // The display shrank: a left edge 5 pixels from the right goes back.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_phone->move(screen.width() - 5, 50);
    m_phone->OnDisplayChange();
    QCOMPARE(m_phone->pos(), QPoint(15, 50));
    // The limit lies between 5 and 6 pixels: a left edge 6 from the right stays where it is. The
    // top edge, 4 from the bottom, goes back to 15 without touching x.
    m_phone->move(screen.width() - 6, screen.height() - 4);
    m_phone->OnDisplayChange();
    QCOMPARE(m_phone->pos(), QPoint(screen.width() - 6, 15));
}

void TestGuiWnd::screenChangesBringTheWindowBack()
{
    makePhone(Activating);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    // Each of Qt's screen signals leads to the same check, once Qt settles.
    const QList<std::function<void()>> signalsOfTheScreen = {
        [&] { emit screen->geometryChanged(geometry); },
        [&] { emit screen->availableGeometryChanged(geometry); },
        [&] { emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch()); },
        [&] { emit qApp->screenAdded(screen); },
        [&] { emit qApp->primaryScreenChanged(screen); },
    };
    for (const auto& emitIt : signalsOfTheScreen) {
        // Moved away again for each signal, so that every return is the work of the signal just
        // emitted. The geometry passed along is the present one; only the window's place is wrong.
        m_phone->move(geometry.width() + 200, 40);
        emitIt();
        QVERIFY(WaitFor([&] { return m_phone->pos() == QPoint(15, 40); }));
    }
}

void TestGuiWnd::ringCountdownIsBounded_data()
{
    QTest::addColumn<qlonglong>("seconds");
    QTest::addColumn<int>("rings");
    // No time given means 30 rings, and 3600 is the ceiling. 2^31 is one more than a 32-bit int
    // can hold and would turn negative there, so the value has to be bounded before it is
    // narrowed.
    QTest::newRow("none given") << qlonglong(0) << 30;
    QTest::newRow("ordinary") << qlonglong(20) << 20;
    QTest::newRow("2^31 - 1") << qlonglong(INT_MAX) << 3600;
    QTest::newRow("2^31") << (qlonglong(1) << 31) << 3600;
}

void TestGuiWnd::ringCountdownIsBounded()
{
    QFETCH(qlonglong, seconds);
    QFETCH(int, rings);
    makePhone(Activating);
    CMessageWindow::PostText(m_phone->Handle(), WM_INCOMING_CALL, "6175550123", 0,
                             static_cast<LPARAM>(seconds));
    // The call was posted, so the mode changes only when the event loop gets to it.
    QVERIFY(WaitFor([&] { return m_phone->GetMode() == CGuiWnd::Ringing; }));
    // The count-down ticks every second for the response time, bounded.
    QVERIFY(m_phone->IsTimerActive(CGuiWnd::kCountdownTimer));
    QCOMPARE(m_phone->TimerPeriod(CGuiWnd::kCountdownTimer), 1000);
    QCOMPARE(m_phone->RingingPart().ResponseTime(), rings);
}

void TestGuiWnd::closeRefusedWhileNotQuiet()
{
    makePhone(Activating);
    // EnterMode sets the mode without a real call. In these three modes closing is refused
    // silently: there is no question that a person could answer with "Yes".
    for (int mode : {CGuiWnd::Ringing, CGuiWnd::InCall, CGuiWnd::Connecting}) {
        m_phone->EnterMode(mode);
        m_phone->OnClose();
        QVERIFY(m_parts.prompt.asked.isEmpty());
    }
    // In the message list and while dialing the question comes.
    m_phone->EnterMode(CGuiWnd::MessageList);
    m_phone->OnClose();
    m_phone->EnterMode(CGuiWnd::Dialing);
    m_phone->OnClose();
    QCOMPARE(m_parts.prompt.asked.size(), 2);
    QVERIFY(m_phone->isVisible()); // "No" keeps everything
    QVERIFY(m_phone->IsTimerActive(CGuiWnd::kBlinkTimer));
    QVERIFY(!m_parts.tray->removed);
}

void TestGuiWnd::ringingScreenLeavesNoStaleText()
{
    makePhone(Activating);
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
    m_phone->show();
    // Around the answer buttons, where the ringing screen writes nothing,
    // the standby text must not show through.
    const QRect around(QPoint(12, 160), QPoint(175, 256));
    // Counts pixels with a grey value below 96 in the area, leaving out both answer buttons with a
    // margin of 2 pixels so that their edges are not taken for text. The comparison adds 1 or 0
    // for each pixel.
    auto darkPixelsAround = [&] {
        const QImage shot = m_phone->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRegion free(around);
        for (int command : {CGuiWnd::kCmdAnswer, CGuiWnd::kCmdVoiceMail})
            free -= m_phone->Button(command)->geometry().adjusted(-2, -2, 2, 2);
        int dark = 0;
        for (const QRect& r : free)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    dark += qGray(shot.pixel(x, y)) < 96;
        return dark;
    };
    // Shows first that the count can see the standby text here. Without it, a zero at the end
    // could just as well mean that the area was badly chosen.
    QVERIFY2(darkPixelsAround() > 0, "the standby text should reach into the area");
    CMessageWindow::PostText(m_phone->Handle(), WM_INCOMING_CALL, "6175550123", 20);
    QVERIFY(WaitFor([&] { return m_phone->GetMode() == CGuiWnd::Ringing; }));
    QCOMPARE(darkPixelsAround(), 0);
}

void TestGuiWnd::closeAskedAndSaves()
{
    writeAccount("http://127.0.0.1:9"); // never contacted: the test ends first
    {
        CRegKey gui;
        QVERIFY(gui.Create(RegRoot::LocalMachine, kGuiKey));
        // Stored before the controller is made, since the window takes its microphone level at the
        // start. The value is neither the default nor the minimum step, so finding it again shows
        // that it was really read.
        QVERIFY(gui.SetBinary(QStringLiteral("MicLevel"), "12000"));
    }
    m_parts.prompt.answer = true;
    CGuiWnd* phone = nullptr;
    CMainWnd main(phoneMaker(&phone));
    QCOMPARE(phone->MicLevel(), 12000);
    phone->move(123, 45);
    // Posted, so that Exit runs from the event loop as it does for a click. The wait that follows
    // keeps the loop going until the controller reaches Exiting.
    CMessageWindow::PostMessage(phone->Handle(), WM_COMMAND, CGuiWnd::kCmdExit);
    QVERIFY2(WaitFor([&] { return main.State() == Exiting; }), m_parts.prompt.asked.join("|") + " / " +
                                                                   m_parts.prompt.messages.join("|") +
                                                                   QByteArray::number(main.State()));
    QCOMPARE(m_parts.prompt.asked.size(), 1);
    QVERIFY(m_parts.tray->removed);

    CRegKey gui;
    QVERIFY(gui.Open(RegRoot::LocalMachine, kGuiKey));
    // The digits are kept as bytes: 123 is stored as "123". A missing value would give an empty
    // text and fail the comparison.
    QCOMPARE(gui.QueryBytes(QStringLiteral("XPos")).value_or(""), QByteArray("123"));
    QCOMPARE(gui.QueryBytes(QStringLiteral("YPos")).value_or(""), QByteArray("45"));
    QCOMPARE(gui.QueryBytes(QStringLiteral("MicLevel")).value_or(""), QByteArray("12000"));
    // The type counts as well as the content: the values must stay REG_BINARY even though they
    // hold plain digits.
    QCOMPARE(CRegistry::QueryValue(RegRoot::LocalMachine, kGuiKey, QStringLiteral("XPos"))->type,
             uint32_t(REG_BINARY));
}

// Exit with phone book changes a full disk kept in memory: one more try;
// when that fails too, the person is asked before they are lost.
void TestGuiWnd::exitWithAnUnsavedPhoneBook()
{
    writeAccount("http://127.0.0.1:9");
    CGuiWnd* phone = nullptr;
    CMainWnd main(phoneMaker(&phone));
    PhoneBook* book = phone->PhoneBookStore();
    bool diskFull = true;
    QByteArray written;
    // Stands in for writing the book to disk. A failure has to return false and fill in error,
    // because the question asked at Exit quotes that text.
    book->SetWriter([&](const QString&, const QByteArray& bytes, QString* error) {
        if (diskFull) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        written = bytes;
        return true;
    });
    // Adding succeeds although the save fails: the entry stays in memory, and the book remembers
    // that it has something unsaved.
    QVERIFY(book->Add("Page", "Robin", "(617) 555-0123", "") >= 0);
    QVERIFY(book->HasUnsavedChanges());
    // "No" to ending without them: the phone stays, the change too.
    m_parts.prompt.answers = {true, false};
    CMessageWindow::SendMessage(phone->Handle(), WM_COMMAND, CGuiWnd::kCmdExit);
    // The first answer, "Yes", goes to the usual Exit question, the second, "No", to the warning
    // about the lost changes. Exit is then called off as a whole, so the tray icon is still there.
    QCOMPARE(m_parts.prompt.asked.size(), 2);
    QVERIFY(m_parts.prompt.asked[1].contains("No space left on device"));
    QVERIFY(m_parts.prompt.asked[1].endsWith("End Zelto Phone anyway?"));
    QVERIFY(main.State() != Exiting);
    QVERIFY(!m_parts.tray->removed);
    // Room was made: the next Exit saves and asks nothing more.
    diskFull = false;
    m_parts.prompt.answers = {true};
    CMessageWindow::SendMessage(phone->Handle(), WM_COMMAND, CGuiWnd::kCmdExit);
    // Two questions from the first Exit and one from this one: after a successful save the warning
    // is not asked.
    QCOMPARE(m_parts.prompt.asked.size(), 3);
    QVERIFY(written.contains("Robin"));
    QVERIFY(!book->HasUnsavedChanges());
    QVERIFY(WaitFor([&] { return main.State() == Exiting; }));
}

// The desktop session's end asks nothing and logs nothing out, but keeps
// the window's place and the microphone level as Exit does.
void TestGuiWnd::sessionEndSaves()
{
    writeAccount("http://127.0.0.1:9");
    CGuiWnd* phone = nullptr;
    CMainWnd main(phoneMaker(&phone));
    phone->move(77, 66);
    // Takes 12500 off the level, 32000 to 19500, so the value read back below cannot be the first
    // start's.
    CMessageWindow::SendMessage(phone->Handle(), WM_COMMAND, CGuiWnd::kCmdMicDown);
    QCOMPARE(phone->MicLevel(), 19500); // a step down from the first start's 32000
    // Sent to the controller's window, not the phone's: the controller has to pass the end of the
    // session on to the phone. The send returns when that is done, so the registry can be read
    // straight away.
    CMessageWindow::SendMessage(main.Handle(), WM_QUERYENDSESSION);
    QVERIFY(m_parts.prompt.asked.isEmpty());
    CRegKey gui;
    QVERIFY(gui.Open(RegRoot::LocalMachine, kGuiKey));
    QCOMPARE(gui.QueryBytes(QStringLiteral("XPos")).value_or(""), QByteArray("77"));
    QCOMPARE(gui.QueryBytes(QStringLiteral("YPos")).value_or(""), QByteArray("66"));
    QCOMPARE(gui.QueryBytes(QStringLiteral("MicLevel")).value_or(""), QByteArray("19500"));
}

void TestGuiWnd::webPagesAndTheLogo()
{
    m_data.identity.Server = "https://service.example";
    m_data.identity.DIDEXTID = "77&x=1";
    m_data.identity.Password = "4321";
    makePhone(Activating);
    // The token is made from the plain id, while the address carries the encoded one. In "77&x=1"
    // the & becomes %26 and the = becomes %3D; left as they are, they would start a second
    // parameter called x.
    const int token = CUtility::MakeWebToken("4321", "77&x=1");
    const QByteArray tail = "?DIDExtID=77%26x%3D1&Tok=" + QByteArray::number(token);
    CMessageWindow::SendMessage(m_phone->Handle(), WM_COMMAND, CGuiWnd::kCmdHelp);
    QTest::keyClick(m_phone.get(), Qt::Key_F1);
    CMessageWindow::SendMessage(m_phone->Handle(), WM_COMMAND, CGuiWnd::kCmdAccount);
    QTest::mouseClick(m_phone.get(), Qt::LeftButton, {}, QPoint(60, 30)); // the logo
    m_phone->EnterMode(CGuiWnd::Ringing);
    QTest::mouseClick(m_phone.get(), Qt::LeftButton, {}, QPoint(60, 30)); // nothing while ringing
    // Five actions, four pages: Help by command, Help by F1, the account page and the logo's home
    // page. The last click falls while the phone is ringing and must add nothing.
    QCOMPARE(m_opened, QByteArrayList({"https://service.example/ipl/asp/help/HelpOverview.asp" + tail,
                                       "https://service.example/ipl/asp/help/HelpOverview.asp" + tail,
                                       "https://service.example/ipl/asp/MyZelto/MyZeltoMain.asp" + tail,
                                       "https://service.example/ipl/asp/home/HomePage.asp" + tail}));
}

void TestGuiWnd::buttonsCarryTipsAndNames()
{
    makePhone(Activating);
    QCOMPARE(m_phone->Button(6036)->toolTip(), QStringLiteral("Select Previous Message"));
    QCOMPARE(m_phone->Button(6040)->toolTip(), QStringLiteral("Make a Phone Call"));
    QCOMPARE(m_phone->Button(6063)->toolTip(), QStringLiteral("Decrease Microphone Volume"));
    int buttons = 0;
    // The 41 numbers from 6024 to 6064 have gaps, so a number without a button is passed over. The
    // total of 30 checked after the loop catches a button that has gone missing, which the
    // skipping alone would hide.
    for (int command = 6024; command <= 6064; ++command) {
        SkinButton* b = m_phone->Button(command);
        if (!b)
            continue;
        ++buttons;
        QVERIFY2(!b->accessibleName().isEmpty(), QByteArray::number(command));
        // The Tab key reaches the button but a mouse click does not move the focus to it.
        QCOMPARE(b->focusPolicy(), Qt::TabFocus);
    }
    QCOMPARE(buttons, 30);
    // Space on a focused button gives its command.
    m_phone->activateWindow();
    m_phone->Button(CGuiWnd::kCmdHelp)->setFocus();
    QTest::keyClick(m_phone->Button(CGuiWnd::kCmdHelp), Qt::Key_Space);
    QVERIFY(WaitFor([&] { return m_opened.size() == 1; }));
    // Auto-repeat buttons use their command as the timer.
    QTest::mousePress(m_phone->Button(6064), Qt::LeftButton);
    // The timer runs on the button itself, not on the phone window, and carries the button's
    // command as its number.
    QVERIFY(m_phone->Button(6064)->IsTimerActive(6064));
    QTest::mouseRelease(m_phone->Button(6064), Qt::LeftButton);
}

void TestGuiWnd::endToEndWithTheService()
{
    test::ServiceFixture service;
    QVERIFY(service.Start());
    writeAccount(service.service->WebBaseUrl());
    // The service works in real time, so the phone's timers must too. The last line of the test
    // sets the fast scale again for the tests that follow.
    CMessageWindow::SetTimeScale(1.0);
    CGuiWnd* phone = nullptr;
    // Notes every state the phone shows, so that a state which lasts only a moment is not missed
    // between two looks. It is declared before main because the window's callback writes to it.
    QList<int> shown;
    auto main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services = m_parts.Make();
        services.stateShown = [&shown](int s) { shown << s; };
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        phone = w.get();
        w->Init(c);
        w->ShowStartupCheck();
        return w;
    });
    main->Link().SetConnectBudget(std::chrono::milliseconds(1500));
    auto standingBy = [&] { return ScreenText(*phone).contains("standing by"); };
    QVERIFY(WaitFor(standingBy, 10000));
    QCOMPARE(phone->GetSessionState(), int(Ready));
    QVERIFY(!phone->OfflineIcon());
    // Either half of the blink is right here, as the stored message may already have arrived.
    QCOMPARE(m_parts.tray->pictures.last() == 168 || m_parts.tray->pictures.last() == 169, true);
    // The stored message arrives: unread, announced, blinking.
    QVERIFY(WaitFor([&] { return phone->UnreadCount() == 1; }, 10000));
    QVERIFY(phone->NotifyBlink());

    // RESTART: logged out and in again; the screen follows back to Ready.
    shown.clear();
    QVERIFY(service.Ctl({"restart"}).startsWith("ok"));
    // The list was emptied before the restart because the first login had already put Ready in it.
    // This waits for a second one.
    QVERIFY(WaitFor([&] { return shown.contains(Ready); }, 15000));
    QVERIFY(standingBy());

    // UPDPROP changes values, not the screen.
    QVERIFY(service.Ctl({"updprop", "FIRSTNAME=Robin"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return main->GetIdentity().FirstName == "Robin"; }));
    QVERIFY(standingBy());

    // DISCONNECT: the service is unavailable until the next login.
    shown.clear();
    m_parts.tray->pictures.clear();
    QVERIFY(service.Ctl({"disconnect"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return shown.contains(ServiceUnavailable); }, 10000));
    QVERIFY(ScreenText(*phone).contains("temporarily unavailable"));
    QVERIFY(phone->OfflineIcon());
    // The transition shows the offline picture; the unread message keeps
    // the blink going over it.
    QVERIFY(m_parts.tray->pictures.contains(170));
    QVERIFY(phone->NotifyBlink());
    // The controller is closed while the service still runs and before the time scale changes.
    main.reset();
    CMessageWindow::SetTimeScale(0.01);
}

void TestGuiWnd::faceShowsButtonsAtTheirPlaces_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("picture");
    QTest::addColumn<QPoint>("at");
    // The colour that counts as transparent, as 0xRRGGBB. It differs from picture to picture, so
    // it is part of the row.
    QTest::addColumn<uint>("key");
    QTest::newRow("minimize") << 6024 << 220 << QPoint(448, 8) << 0xFFFFFFu;
    QTest::newRow("messages") << 6057 << 424 << QPoint(8, 54) << 0xFF0000u;
    QTest::newRow("phone book") << 6042 << 226 << QPoint(71, 54) << 0xFFFF00u;
    QTest::newRow("call") << 6040 << 206 << QPoint(355, 237) << 0x000000u;
    QTest::newRow("key 5") << 6048 << 404 << QPoint(365, 112) << 0x9C9C63u;
    QTest::newRow("microphone down") << 6063 << 310 << QPoint(456, 201) << 0x000000u;
}

void TestGuiWnd::faceShowsButtonsAtTheirPlaces()
{
    // The drawn window at the button's place: the picture's pixels, and the
    // skin's where the picture has the key colour.
    QFETCH(int, command);
    QFETCH(int, picture);
    QFETCH(QPoint, at);
    QFETCH(uint, key);
    makePhone(Ready);
    QCOMPARE(m_phone->Button(command)->geometry().topLeft(), at);
    const QImage face = m_phone->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // At exactly this size one pixel of the grabbed picture is one pixel of the window, and the
    // places in the rows can be used as they are.
    QCOMPARE(face.size(), QSize(500, 300));
    SkinBitmap skin, button;
    skin.Load(181);
    button.Load(picture);
    QVERIFY(!skin.IsEmpty() && !button.IsEmpty());
    const QImage& drawn = button.Image();
    int transparent = 0, opaque = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // The mask drops the top byte, which is not part of the colour. For "minimize" at
            // (448, 8), a white pixel (0, 0) of the picture is the key colour, so the face must
            // show the skin's pixel at (448, 8) there; any other colour must appear unchanged.
            const QRgb own = drawn.pixel(x, y) & 0xFFFFFF;
            const bool keyed = own == key;
            keyed ? ++transparent : ++opaque;
            const QRgb expected = keyed ? skin.Image().pixel(at + QPoint(x, y)) & 0xFFFFFF : own;
            if ((face.pixel(at + QPoint(x, y)) & 0xFFFFFF) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) of picture %3").arg(x).arg(y).arg(picture)));
        }
    }
    // Both kinds must occur. With a wrong key colour in the row no pixel would count as
    // transparent, and the skin showing through would go untested.
    QVERIFY(transparent > 0 && opaque > 0);
}

void TestGuiWnd::phoneBookNamesCallersAndCallsWhenReady_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("ringing");
    QTest::addColumn<QByteArray>("dialled");
    // The entry is stored as "(212) 555-0100". Dialling drops the punctuation and puts a 1 in
    // front, giving 12125550100. An empty value in the other rows means that no call may go out.
    QTest::newRow("ready") << int(Ready) << false << QByteArray("12125550100");
    QTest::newRow("activating") << int(Activating) << false << QByteArray();
    QTest::newRow("no internet") << int(NoInternet) << false << QByteArray();
    QTest::newRow("ready, but a call rings") << int(Ready) << true << QByteArray();
}

void TestGuiWnd::phoneBookWindowMadeLaterTakesTheState()
{
    // The book's window is made the first time it is asked for, after the
    // session has moved on: it starts with the calling the phone allows.
    for (int state : {int(Ready), int(NoInternet)}) {
        CGuiWnd* phone = nullptr;
        CMainWnd main(phoneMaker(&phone));
        QVERIFY(phone);
        // Comes before the window is first asked for, so the window cannot have seen the change
        // itself and has to be given the state when it is made.
        // phoneBookNamesCallersAndCallsWhenReady covers the other order.
        CMessageWindow::SendMessage(phone->Handle(), WM_STATE_TRANSITION, 0, state);
        CPhoneBookWnd* book = phone->PhoneBookWindow();
        QVERIFY(book);
        QCOMPARE(book->CallingEnabled(), state == Ready);
        // Asking again gives the same window, not a second one.
        QCOMPARE(phone->PhoneBookWindow(), book);
    }
}

void TestGuiWnd::phoneBookNamesCallersAndCallsWhenReady()
{
    QFETCH(int, state);
    QFETCH(bool, ringing);
    QFETCH(QByteArray, dialled);
    CGuiWnd* phone = nullptr;
    CMainWnd main(phoneMaker(&phone));
    QVERIFY(phone && phone->PhoneBookStore() && phone->PhoneBookWindow());
    QCOMPARE(phone->PhoneBookStore()->Path(), QDir(m_home->path()).filePath("msg/ZeltoPhoneBook.csv"));
    QCOMPARE(phone->PhoneBookStore()->Add("Ames", "Dana", "(212) 555-0100", ""), 0);
    CPhoneBookWnd* book = phone->PhoneBookWindow();
    // The window already existed when the entry was added; filling its list again makes the entry
    // row 0, which is selected below.
    book->Refill();
    CMessageWindow::SendMessage(phone->Handle(), WM_STATE_TRANSITION, 0, state);
    if (ringing) {
        // A caller from the book is shown by name.
        const QByteArray caller = "2125550100";
        // The message carries the address of a local variable. That works because SendMessage is
        // done with it before returning; a posted message would find the variable gone.
        CMessageWindow::SendMessage(phone->Handle(), WM_INCOMING_CALL, 0, 30, &caller);
        QCOMPARE(phone->GetMode(), int(CGuiWnd::Ringing));
        QVERIFY(ScreenText(*phone).contains("Dana Ames"));
    }

    phone->OnPhoneBook();
    QVERIFY(book->isVisible());
    // Calling depends on the session state alone, so it is still enabled while a call rings. In
    // that row it is the phone that has to turn down the book's call.
    QCOMPARE(book->CallingEnabled(), state == Ready);
    book->List()->topLevelItem(0)->setSelected(true);
    book->OnCall();
    // The number's tones play first, then MAKECALL goes.
    if (!dialled.isEmpty())
        QVERIFY(WaitFor([&] { return !main.DialledNumber().isEmpty(); }));
    // Gives a call that should not happen the chance to show itself. At the fast scale 20 ms are
    // worth two seconds of timers.
    QTest::qWait(20);
    QCOMPARE(main.DialledNumber(), dialled);

    // The phone book hides with the phone.
    phone->OnHide();
    QVERIFY(!book->isVisible());
}

// Supplies main() with the Qt application the widgets need. The .moc include after it is required
// because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestGuiWnd)
#include "tst_guiwnd.moc"
