/*
 * Drives the real phone window through its commands, keys, mouse and sliders, and reads the
 * outcome from the screen lines, buttons and message data. Simpler tests use makePhone, which
 * fills a window with made-up messages and fake parts and runs timers a hundred times faster.
 * Tests of deleting and forwarding use startController, which connects a controller to a running
 * service, so their results arrive later and are waited for. Questions and message boxes go to one
 * shared prompt whose hook can run further events before it answers. init and cleanup give each
 * test its own home folder and take the windows down before that folder goes.
 */
#include "phone/GuiWnd.h"

#include "TestHome.h"
#include "contacts/ForwardDlg.h"
#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "messages/MManager.h"
#include "messages/WaveFile.h"
#include "phone/DialingPart.h"
#include "phone/LcdMarkup.h"
#include "phone/MessageListPart.h"
#include "phone/PhoneFakes.h"
#include "phone/SkinSlider.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "skin/SkinButton.h"
#include "skin/SortListCtrl.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>

using namespace zelto;
using test::WaitFor;

namespace {

// Joins the text of each screen slot, without its markup, so that a test can look for words
// wherever they are shown. Slots count from 1.
QByteArray ScreenText(CGuiWnd& phone)
{
    QByteArray all;
    for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
        all += LcdMarkup::StripTags(phone.Lcd().Line(slot).text) + '\n';
    return all;
}

// Answers each question with what the test's hook says; the hook may run
// the event loop meanwhile, as a real message box does.
class HookPrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray& text) override { messages << text; }
    bool AskYesNo(const QByteArray& text) override
    {
        asked << text;
        // Without a hook the answer is No, so a question that a test did not prepare for changes
        // nothing.
        return onAsk ? onAsk() : false;
    }
    // The questions asked with Yes the default (each also in the list above).
    QByteArrayList yesDefault;
    bool AskYesNoDefaultYes(const QByteArray& text) override
    {
        yesDefault << text;
        // Passing the question on means asked holds both kinds, and the same hook answers both.
        return AskYesNo(text);
    }
    std::function<bool()> onAsk;
    QByteArrayList asked;
    QByteArrayList messages;
};

// Ids run from 100 in list order, so the last item is the newest, and each one starts unread.
MessageItems Messages(int count)
{
    MessageItems items;
    for (int i = 0; i < count; ++i) {
        MessageListItem item;
        item.messageId = 100 + i;
        item.callerId = "6175550123";
        item.date = "12/1/2026";
        item.time = "13:05:00";
        item.length = "40";
        item.isNew = 1;
        items << item;
    }
    return items;
}

// Sends the command as a button or menu entry would. The tests check its effect directly after the
// call, so it has to be handled before SendMessage returns.
void Command(CGuiWnd& phone, int command)
{
    CMessageWindow::SendMessage(phone.Handle(), WM_COMMAND, static_cast<WPARAM>(command));
}

} // namespace

// The message list in the real phone window (offscreen): opening it,
// moving the selection by keys, mouse and sliders, playing and marking
// read, the way back to idle; and with the controller and the reference
// service: delete while a message arrives, forward with the phone book and
// a hostile text, delete all.
class TestMessageList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithTheNewestSelected();
    void emptyListSaysSo();
    void selectionByKeysMouseAndSliders();
    void playMarksReadEvenWhenTheFileIsMissing();
    void idleTimerLeavesTheList();
    void saveAsWritesAPcmWav();
    void callBackAndMenuStates();
    void callBackThatCannotCall_data();
    void callBackThatCannotCall();
    void deleteActsOnTheMessageAskedAbout();
    void forwardWithThePhoneBookAndAHostileText();
    void deleteAllRemovesIndexAndFiles();

private:
    void makePhone(int messages, const QByteArray& callerId = "6175550123");
    void startController(test::ServiceFixture& service);

    std::unique_ptr<test::TestHome> m_home;
    QString m_oldCurrent;
    // Holds the fake sound player, tray and notifier that tests adjust or read after the window
    // has been made.
    test::PhoneParts m_parts;
    HookPrompt m_prompt;
    test::PhoneData m_data;
    std::unique_ptr<CGuiWnd> m_phone;
    std::unique_ptr<CMainWnd> m_main;
    // Does not own the window: the controller does, so this is valid only as long as m_main lives.
    CGuiWnd* m_mainPhone = nullptr;
};

void TestMessageList::initTestCase()
{
    // The skin is loaded once, before any window is made.
    test::LoadSkin();
    // Timer periods shrink to a hundredth, so the list's 20-second idle time passes in about 200
    // ms.
    CMessageWindow::SetTimeScale(0.01);
}

void TestMessageList::init()
{
    // The home folder has to exist before the current folder can be moved into it below.
    m_home = std::make_unique<test::TestHome>();
    // Message files are found relative to the program folder.
    m_oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_home->path());
    // A hook left from an earlier test would refer to that test's local variables, so it is
    // dropped before anything can ask.
    m_prompt.onAsk = nullptr;
    m_prompt.asked.clear();
    m_prompt.messages.clear();
    m_data.prefs = Preferences();
    m_data.identity = Identity();
}

void TestMessageList::cleanup()
{
    // The windows go first, while the home folder and the current folder are still the ones they
    // were using; the folder itself is removed last.
    m_phone.reset();
    m_main.reset();
    m_mainPhone = nullptr;
    QDir::setCurrent(m_oldCurrent);
    m_home.reset();
    // startController runs at real speed, so the fast scale is set again for the next test.
    CMessageWindow::SetTimeScale(0.01);
}

// Makes a ready phone without a controller. The message data is filled in before InitWindow, which
// hands it to the window, and the final transition puts the window in the Ready state that
// dialling and forwarding need.
void TestMessageList::makePhone(int messages, const QByteArray& callerId)
{
    m_data.list = Messages(messages);
    for (MessageListItem& item : m_data.list)
        item.callerId = callerId;
    m_data.identity.Primary = "dana";
    m_data.identity.DID = "2125550147";
    CGuiWnd::Services services = m_parts.Make();
    services.prompt = &m_prompt;
    m_phone = std::make_unique<CGuiWnd>(std::move(services));
    m_data.InitWindow(*m_phone, Ready);
    m_phone->ShowStartupCheck();
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
}

// Starts a controller logged in to the given service. The registry entries and the account must be
// written before the controller is made, because it finds its server through them. On return the
// phone is ready and holds the one message that the service has for this account.
void TestMessageList::startController(test::ServiceFixture& service)
{
    CRegKey machine;
    QVERIFY(machine.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")));
    QVERIFY(machine.SetString(QStringLiteral("DefaultServer"), service.service->WebBaseUrl()));
    QVERIFY(test::WriteTestAccount("dana", service.service->WebBaseUrl()));
    // A real service answers in real time, so timeouts cut to a hundredth could run out before a
    // reply.
    CMessageWindow::SetTimeScale(1.0);
    m_main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services = m_parts.Make();
        services.prompt = &m_prompt;
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        // Taken before the unique_ptr is returned, because ownership then passes to the
        // controller.
        m_mainPhone = w.get();
        w->Init(c);
        w->ShowStartupCheck();
        return w;
    });
    // Both conditions are needed: the login can be complete before the message list has arrived.
    QVERIFY(WaitFor([&] { return m_main->State() == Ready && m_mainPhone->Messages().size() == 1; }, 10000));
}

void TestMessageList::opensWithTheNewestSelected()
{
    // More than the nine that fit, so that the scroll controls have to appear.
    makePhone(12);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::MessageList));
    const MessageListView& view = m_phone->MessageListPart().View();
    QCOMPARE(view.selected, 12);
    QCOMPARE(view.firstVisible, 3);
    // Header, then messages 4 to 12 in rows 2 to 10; the last highlighted.
    QCOMPARE(m_phone->Lcd().Line(1).text, QByteArray("From<2>Received<3>Length"));
    QVERIFY(m_phone->Lcd().Line(1).bold);
    // firstVisible is 3 counted from 0, so the row under the header shows item 3, the fourth
    // message.
    QCOMPARE(m_phone->Lcd().Line(2).text, m_phone->Messages()[3].listLine);
    // The screen line of the selection is selected - firstVisible + 1, here 12 - 3 + 1 = 10; the 1
    // is for the header.
    QVERIFY(m_phone->Lcd().Line(10).highlighted && m_phone->Lcd().Line(10).bold);
    QVERIFY(!m_phone->Lcd().Line(9).highlighted);
    QVERIFY(m_phone->Messages()[0].listLine.endsWith("<3>40sec."));
    QVERIFY(m_phone->ScrollSlider()->isVisible());
    QVERIFY(m_phone->Button(CGuiWnd::kCmdArrowUp)->isVisible());
    QVERIFY(m_phone->Button(CGuiWnd::kCmdPlay)->isVisible());
    QVERIFY(m_phone->PositionBar()->isVisible());
    QCOMPARE(m_phone->Button(CGuiWnd::kCmdMessages)->ImageSetId(), 1);
    // The period is reported unscaled, 20000 ms, even though the timer runs faster here.
    QVERIFY(m_phone->TimerPeriod(CGuiWnd::kIdleTimer) == 20000);
    // The row's tooltip.
    QRect row;
    // Screen lines are 16 pixels high and start at y 96. Nine lines down is the tenth, message 12,
    // and the 5 puts the point inside it.
    const QString tip = m_phone->MessageListPart().TipAt(QPoint(100, 96 + 9 * 16 + 5), &row);
    QVERIFY(tip.startsWith("From: (617) 555-0123\nReceived: "));
    QVERIFY(row.contains(QPoint(100, 96 + 9 * 16 + 5)));

    // The messages button again: back to idle, the controls hidden.
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::Idle));
    QVERIFY(!m_phone->ScrollSlider()->isVisible());
    QVERIFY(!m_phone->Button(CGuiWnd::kCmdPlay)->isVisible());
    QCOMPARE(m_phone->Lcd().LineCount(), 9);
}

void TestMessageList::emptyListSaysSo()
{
    makePhone(0);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::MessageList));
    QVERIFY(ScreenText(*m_phone).contains("You have no messages."));
    QVERIFY(!m_phone->Button(CGuiWnd::kCmdPlay)->isVisible());
    QVERIFY(!m_phone->ScrollSlider()->isVisible());
    // With nothing selected, moving has no effect, and Delete must not even ask.
    QTest::keyClick(m_phone.get(), Qt::Key_Down);
    QTest::keyClick(m_phone.get(), Qt::Key_Delete);
    QCOMPARE(m_phone->MessageListPart().View().selected, 0);
    QVERIFY(m_prompt.asked.isEmpty());
}

void TestMessageList::selectionByKeysMouseAndSliders()
{
    makePhone(12);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    // A reference to the live view, so each check below sees the state after the latest input.
    const MessageListView& view = m_phone->MessageListPart().View();
    QTest::keyClick(m_phone.get(), Qt::Key_Up);
    QCOMPARE(view.selected, 11);
    QTest::keyClick(m_phone.get(), Qt::Key_B);
    QCOMPARE(view.selected, 10);
    // With Ctrl the arrow goes to the end of the list instead of one message on.
    QTest::keyClick(m_phone.get(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(view.selected, 1);
    QCOMPARE(view.firstVisible, 0);
    QCOMPARE(m_phone->ScrollSlider()->value(), 0);
    QTest::keyClick(m_phone.get(), Qt::Key_N);
    QCOMPARE(view.selected, 2);
    QTest::keyClick(m_phone.get(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(view.selected, 12);
    QCOMPARE(m_phone->ScrollSlider()->value(), m_phone->ScrollSlider()->maximum());

    // A click on the third message row selects the third message shown.
    QTest::mouseClick(m_phone.get(), Qt::LeftButton, {}, QPoint(100, 96 + 3 * 16 + 8));
    QCOMPARE(view.selected, view.firstVisible + 3);
    QVERIFY(m_phone->Lcd().Line(4).highlighted);

    // The scroll slider to the top: the view follows and the selection is
    // kept inside it.
    SkinSlider* scroll = m_phone->ScrollSlider();
    // Setting the value only moves the thumb. The scroll message, with the slider's id, is what
    // makes the phone read the new position.
    scroll->setValue(scroll->minimum());
    CMessageWindow::SendMessage(m_phone->Handle(), WM_VSCROLL, SB_THUMBPOSITION, scroll->Id());
    QCOMPARE(view.firstVisible, 0);
    // Message 6 is already among the nine now shown, so it need not change. It is the value that
    // the position bar steps away from and back to below.
    QVERIFY(view.selected >= 1 && view.selected <= 9);

    // The position bar's line codes: line-down is the previous message.
    SkinSlider* bar = m_phone->PositionBar();
    const int before = view.selected;
    CMessageWindow::SendMessage(m_phone->Handle(), WM_HSCROLL, SB_LINEDOWN, bar->Id());
    QCOMPARE(view.selected, before - 1);
    CMessageWindow::SendMessage(m_phone->Handle(), WM_HSCROLL, SB_LINEUP, bar->Id());
    QCOMPARE(view.selected, before);

    // Outside the list the keys are not the list's.
    Command(*m_phone, CGuiWnd::kCmdMessages);
    // Leaving the list keeps the view's last state, so an unchanged selection shows that the key
    // was not taken as a list key.
    QTest::keyClick(m_phone.get(), Qt::Key_Up);
    QCOMPARE(view.selected, before);
}

void TestMessageList::playMarksReadEvenWhenTheFileIsMissing()
{
    makePhone(3);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QCOMPARE(m_phone->UnreadCount(), 3);
    QVERIFY(m_phone->Lcd().Line(4).bold);
    QTest::keyClick(m_phone.get(), Qt::Key_Return);
    QCOMPARE(m_prompt.messages, QByteArrayList{"The message that you have selected was not recorded properly "
                                               "and therefore cannot be played."});
    QVERIFY(!m_phone->MessageListPart().Playing());
    // With no file at all the message counts as read, so one that can never be played does not
    // stay in the unread count.
    QCOMPARE(m_phone->Messages()[2].isNew, 0);
    QCOMPARE(m_phone->UnreadCount(), 2);
    QVERIFY(!m_phone->Lcd().Line(4).bold);

    // A file that is there but that no player can read: the same box, and
    // the message stays unread (nothing was heard).
    QVERIFY(QDir().mkpath(MManager::MessageFolder()));
    // The file belongs to the second message, which the Up key below selects.
    QFile file(m_phone->MessageListPart().MessagePath(m_phone->Messages()[1]));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Four bytes are enough for the file to exist but not to be a sound.
    file.write("RIFF");
    file.close();
    QTest::keyClick(m_phone.get(), Qt::Key_Up);
    Command(*m_phone, CGuiWnd::kCmdPlay);
    QCOMPARE(m_prompt.messages.size(), 2);
    QCOMPARE(m_prompt.messages.last(), m_prompt.messages.first());
    QVERIFY(!m_phone->MessageListPart().Playing());
    QVERIFY(m_phone->Button(CGuiWnd::kCmdPlay)->ImageSetId() != 1);
    QCOMPARE(m_phone->Messages()[1].isNew, 1);
    QCOMPARE(m_phone->UnreadCount(), 2);

    // A file the player takes: playing, the button shows Stop; leaving the
    // list stops it.
    m_parts.sound->openExisting = ISoundPlayer::kReady;
    Command(*m_phone, CGuiWnd::kCmdPlay);
    QVERIFY(m_phone->MessageListPart().Playing());
    QCOMPARE(m_phone->Button(CGuiWnd::kCmdPlay)->ImageSetId(), 1);
    QCOMPARE(m_phone->Button(CGuiWnd::kCmdPlay)->toolTip(), QStringLiteral("Stop Selected Message"));
    // The idle timer must stand still during playback, or a message longer than 20 seconds would
    // be cut off when the list closed.
    QVERIFY(!m_phone->IsTimerActive(CGuiWnd::kIdleTimer));
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QVERIFY(!m_phone->MessageListPart().Playing());
    QVERIFY(m_phone->Button(CGuiWnd::kCmdPlay)->ImageSetId() != 1);
    // And Play works again the next time.
    Command(*m_phone, CGuiWnd::kCmdMessages);
    // Opening the list selects the newest message again, which has no file, so one step up is
    // needed to reach the one that has.
    QTest::keyClick(m_phone.get(), Qt::Key_Up);
    QTest::keyClick(m_phone.get(), Qt::Key_P);
    QVERIFY(m_phone->MessageListPart().Playing());
    QTest::keyClick(m_phone.get(), Qt::Key_S);
    QVERIFY(!m_phone->MessageListPart().Playing());
}

void TestMessageList::idleTimerLeavesTheList()
{
    makePhone(2);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QVERIFY(m_phone->IsTimerActive(CGuiWnd::kIdleTimer));
    // Twenty seconds (scaled) without activity.
    QVERIFY(WaitFor([&] { return m_phone->GetMode() == CGuiWnd::Idle; }));
    QVERIFY(!m_phone->Button(CGuiWnd::kCmdPlay)->isVisible());
    QCOMPARE(m_phone->Lcd().LineCount(), 9);
}

void TestMessageList::saveAsWritesAPcmWav()
{
    makePhone(1);
    QVERIFY(QDir().mkpath(MManager::MessageFolder()));
    // The message is stored as GSM 6.10, while the saved copy must be plain PCM, so saving has to
    // decode and not just copy the file.
    QVERIFY(test::WriteFile(m_phone->MessageListPart().MessagePath(m_phone->Messages()[0]),
                            CAudioCodec::EncodeWav(test::Tone(0.5), CAudioCodec::Format::Gsm610)));
    const QString target = m_home->filePath(QStringLiteral("saved.wav"));
    QStringList suggested;
    CMessageListPart::Hooks hooks;
    // Stands in for the save dialog. An empty path means that the person cancelled; the first call
    // gives that and the second a real target.
    hooks.askSavePath = [&](const QString& name) {
        suggested << name;
        return suggested.size() == 1 ? QString() : target; // cancelled once
    };
    m_phone->MessageListPart().SetHooks(hooks);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    Command(*m_phone, PhoneIds::kCmdMenuSaveAs);
    QVERIFY(!QFile::exists(target));
    Command(*m_phone, PhoneIds::kCmdMenuSaveAs);
    QCOMPARE(suggested.last(), QStringLiteral("Voice message 100.wav"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const RiffWave pcm = ReadRiffWave(file.readAll());
    QVERIFY2(pcm.ok(), qPrintable(pcm.error));
    QCOMPARE(pcm.sound.rate, 8000);
    QCOMPARE(pcm.sound.format, int(PcmSound::S16));
    // GSM in a WAV file is coded in blocks of 320 samples, 40 ms at 8000 Hz, so the decoded length
    // need not be exactly 500 ms. The tolerance allows two blocks.
    QVERIFY2(qAbs(pcm.sound.DurationMs() - 500) <= 80, qPrintable(QString::number(pcm.sound.DurationMs())));
    // Neither the cancelled nor the successful save shows a box.
    QVERIFY(m_prompt.messages.isEmpty());
}

void TestMessageList::callBackAndMenuStates()
{
    makePhone(2);
    QByteArrayList dialled;
    CMessageListPart::Hooks hooks;
    // Records the number instead of making a call, and reports success so that the list goes on as
    // after a real dial.
    hooks.dial = [&](const QByteArray& number) {
        dialled << number;
        return true;
    };
    CMessageListPart& list = m_phone->MessageListPart();
    list.SetHooks(hooks);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    // Menu 283 as it opens on the selected message.
    QMenu* menu = m_phone->MessageMenu();
    // The menu's states are worked out when it opens, so the test has to ask for that itself
    // before reading them.
    list.UpdateMenu(menu);
    for (QAction* action : menu->actions())
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    // The call button in the list calls the caller back, normalised.
    Command(*m_phone, CGuiWnd::kCmdCall);
    QCOMPARE(dialled, QByteArrayList{"6175550123"});
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::Idle));
    QVERIFY(!m_phone->Button(CGuiWnd::kCmdPlay)->isVisible());
    // Not while the service is unavailable; nor the forward then.
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, NoInternet);
    Command(*m_phone, CGuiWnd::kCmdMessages);
    list.UpdateMenu(menu);
    for (QAction* action : menu->actions()) {
        // Each menu action carries its command number as data, which identifies it whatever its
        // text is.
        const int command = action->data().toInt();
        if (command == PhoneIds::kCmdMenuCallBack || command == PhoneIds::kCmdMenuForward)
            QVERIFY(!action->isEnabled());
    }
    // The command is sent past the disabled menu entry: the handler must refuse by itself, as the
    // count of one call shows.
    Command(*m_phone, PhoneIds::kCmdMenuCallBack);
    QCOMPARE(dialled.size(), 1);
}

// Every case where call back cannot call leaves the list and says why;
// while not logged in it leaves the list for the idle screen.
void TestMessageList::callBackThatCannotCall_data()
{
    QTest::addColumn<QByteArray>("callerId");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("notice");
    QTest::newRow("caller id not a number")
        << QByteArray("Private") << false << true << int(Ready) << int(CGuiWnd::Notice) << true;
    QTest::newRow("no caller id") << QByteArray() << false << true << int(Ready) << int(CGuiWnd::Notice)
                                  << true;
    QTest::newRow("a message plays") << QByteArray("6175550123") << true << true << int(Ready)
                                     << int(CGuiWnd::Notice) << true;
    QTest::newRow("nothing selected")
        << QByteArray("6175550123") << false << false << int(Ready) << int(CGuiWnd::Notice) << true;
    QTest::newRow("not logged in") << QByteArray("6175550123") << false << true << int(ServiceUnavailable)
                                   << int(CGuiWnd::Idle) << false;
}

void TestMessageList::callBackThatCannotCall()
{
    QFETCH(QByteArray, callerId);
    QFETCH(bool, playing);
    QFETCH(bool, selected);
    QFETCH(int, state);
    QFETCH(int, mode);
    QFETCH(bool, notice);
    // An empty list is how the row with nothing selected is made.
    makePhone(selected ? 1 : 0, callerId);
    // makePhone leaves the phone ready, so the row's own state has to be set after it.
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, state);
    QByteArrayList dialled;
    CMessageListPart::Hooks hooks;
    hooks.dial = [&](const QByteArray& number) {
        dialled << number;
        return true;
    };
    m_phone->MessageListPart().SetHooks(hooks);
    if (selected) {
        QVERIFY(QDir().mkpath(MManager::MessageFolder()));
        // A file must exist for the fake player to accept it; its content does not matter here.
        QVERIFY(test::WriteFile(m_phone->MessageListPart().MessagePath(m_phone->Messages()[0]), "RIFF"));
        m_parts.sound->openExisting = ISoundPlayer::kReady;
    }
    Command(*m_phone, CGuiWnd::kCmdMessages);
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::MessageList));
    if (playing) {
        Command(*m_phone, CGuiWnd::kCmdPlay);
        QVERIFY(m_phone->MessageListPart().Playing());
    }
    Command(*m_phone, CGuiWnd::kCmdCall);
    QVERIFY(dialled.isEmpty());
    QCOMPARE(m_phone->GetMode(), mode);
    QVERIFY(!m_phone->MessageListPart().Playing());
    // isHidden tests the button's own flag, where isVisible would also be false merely because a
    // parent window is not shown.
    QVERIFY(m_phone->Button(CGuiWnd::kCmdPlay)->isHidden());
    QCOMPARE(m_phone->Lcd().LineCount(), 9);
    // The case of not being logged in gives no notice, so there is no text to compare.
    if (notice)
        QCOMPARE(m_phone->NoticeText(), LoadString(IDS_LCD_INVALID_NUMBER));
}

void TestMessageList::deleteActsOnTheMessageAskedAbout()
{
    test::ServiceFixture service;
    QVERIFY(service.Start());
    startController(service);
    CGuiWnd& phone = *m_mainPhone;
    // The tray names the unread message and its length.
    QVERIFY2(m_parts.tray->tip.endsWith("\nNew message from (212) 555-0188 (3sec.)"),
             qPrintable(m_parts.tray->tip));
    Command(phone, CGuiWnd::kCmdMessages);
    QCOMPARE(phone.MessageListPart().View().selected, 1);
    phone.hide(); // the desktop notification is for a hidden window
    const QString wav = service.dir.filePath(QStringLiteral("new.wav"));
    QVERIFY(test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(0.5), CAudioCodec::Format::Gsm610)));
    // While the question is open a new message arrives (and the list is
    // left, to open again with the newest selected).
    m_prompt.onAsk = [&] {
        // Puts a second message into the account while the delete question is still open. If that
        // fails the answer is No, and the checks on the message count then fail.
        if (!service.Ctl({"message", wav}).startsWith("ok"))
            return false;
        // Runs the event loop inside the question until the phone has the new message, so the list
        // has changed and the selection no longer points at the message asked about when Yes is
        // returned.
        return WaitFor([&] { return phone.Messages().size() == 2; }, 10000);
    };
    // Returns after the question, the arrival and the deletion, since they all happen within the
    // handling of this key.
    QTest::keyClick(&phone, Qt::Key_Delete);
    QCOMPARE(m_prompt.asked.size(), 1);
    QCOMPARE(m_parts.notifier->shown.size(), 1);
    QVERIFY2(m_parts.notifier->shown[0].startsWith("New voice message | From Unknown, "),
             qPrintable(m_parts.notifier->shown[0]));
    QVERIFY(m_parts.notifier->shown[0].endsWith("sec."));
    QVERIFY(m_prompt.asked[0].startsWith("Are you sure you want to delete the message received "));
    QVERIFY(m_prompt.asked[0].endsWith(" from (212) 555-0188?"));
    // Message 4 was asked about, and message 4 is gone; the new one stays,
    // in the phone's list and in the store alike.
    QCOMPARE(phone.Messages().size(), 1);
    // The new message has id 10. Had the deletion gone by the current selection, this would be the
    // one missing.
    QCOMPARE(phone.Messages()[0].messageId, 10);
    // The store is updated after the phone's own list, so it is waited for.
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 1; }));
    QCOMPARE(m_main->MessageStore().Messages()[0].messageId, 10);
    // A message file is named by the account followed by the message id.
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("msg/dana4.wav"))));
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("msg/dana10.wav"))));

    // Playing it marks it read in the store, found by its id.
    m_parts.sound->openExisting = ISoundPlayer::kReady;
    // The arrival closed the list, so it is opened again, which selects the one message left.
    Command(phone, CGuiWnd::kCmdMessages);
    Command(phone, PhoneIds::kCmdPlayVoice);
    // The store keeps a read flag, the reverse of isNew in the phone's list.
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Messages()[0].read == 1; }));
}

void TestMessageList::forwardWithThePhoneBookAndAHostileText()
{
    test::ServiceFixture service;
    QVERIFY(service.Start());
    startController(service);
    CGuiWnd& phone = *m_mainPhone;
    PhoneBook* book = phone.PhoneBookStore();
    QCOMPARE(book->Add("Page", "Robin", "(617) 555-0123", "robin@example.com"), 0);
    QVERIFY(book->Add("Shaw", "Sam", "(312) 555-0100", "sam@example.org") >= 0);
    CPhoneBookWnd* bookWnd = phone.PhoneBookWindow();
    // The window's list is filled from the book on request, so the two new entries must be loaded
    // before they can be picked.
    bookWnd->Refill();
    Command(phone, CGuiWnd::kCmdMessages);

    CMessageListPart::Hooks hooks;
    hooks.phoneBook = [bookWnd] { return bookWnd; };
    QString title;
    // Starts as true so that the check for false below also fails if the dialog hook never ran.
    bool sendWithSpaces = true;
    // Takes the place of running the dialog: it does what a person would do in it and returns the
    // dialog's result code. The cast is valid because the forward command, the one used here,
    // opens a CForwardDlg.
    hooks.runDialog = [&](QDialog& dialog) {
        auto& dlg = static_cast<CForwardDlg&>(dialog);
        title = dlg.windowTitle();
        // Blanks alone are not an address, so Send must stay disabled.
        dlg.AddressEdit()->setText("   ");
        sendWithSpaces = dlg.SendButton()->isEnabled();
        dlg.AddressEdit()->setText(" typed@example.net ");
        // Switches the phone book to forward mode, in which selected entries can be handed to the
        // dialog. If that did not happen, 0 is returned as for a cancelled dialog.
        dlg.PhoneBookButton()->click();
        if (!bookWnd->ForwardMode())
            return 0;
        for (int i = 0; i < bookWnd->List()->topLevelItemCount(); ++i)
            bookWnd->List()->topLevelItem(i)->setSelected(true);
        // Hands the picked addresses to the dialog and ends the forward mode, which is checked
        // after the command.
        bookWnd->OnForward();
        dlg.TextEdit()->setPlainText("Call me;MSGID=9;CCOPY=1 & more");
        dlg.SendButton()->click();
        return dlg.result();
    };
    phone.MessageListPart().SetHooks(hooks);
    Command(phone, PhoneIds::kCmdMenuForward);
    QCOMPARE(title, QStringLiteral("Forward Voice Message #4 "));
    QVERIFY(!sendWithSpaces);
    QVERIFY(!bookWnd->ForwardMode());
    QString forwards;
    QVERIFY(WaitFor(
        [&] {
            // The service is asked again on each turn until the forward shows up in its record.
            forwards = service.Ctl({"forwards"});
            return forwards.contains("message 4");
        },
        10000));
    // Exactly the addresses (typed first, then the picked ones), the text
    // without ";" and "=", and the message asked about.
    QVERIFY2(forwards.contains("account 1001 message 4 to typed@example.net,"), qPrintable(forwards));
    QVERIFY(forwards.contains(",robin@example.com") && forwards.contains(",sam@example.org"));
    // Three @ signs mean three recipients: the typed one and the two picked, with no duplicate or
    // extra.
    QCOMPARE(forwards.count('@'), 3);
    // The copy flag is still 0 although the typed text held CCOPY=1, because the text lost its
    // separators before it joined the request.
    QVERIFY(forwards.contains(" copy 0 text \"Call meMSGID9CCOPY1 & more\""));
    // The result is shown on the screen.
    QVERIFY(WaitFor([&] { return ScreenText(phone).contains("was forwarded to"); }, 10000));

    // A cancelled dialog leaves the phone book's forward mode too.
    hooks.runDialog = [&](QDialog& dialog) {
        // Enters forward mode and then rejects the dialog without picking anyone.
        static_cast<CForwardDlg&>(dialog).PhoneBookButton()->click();
        const bool entered = bookWnd->ForwardMode();
        dialog.reject();
        return entered ? 1 : 0;
    };
    phone.MessageListPart().SetHooks(hooks);
    Command(phone, CGuiWnd::kCmdMessages);
    Command(phone, PhoneIds::kCmdMenuForward);
    QVERIFY(!bookWnd->ForwardMode());
    // Only the mode ends; the phone book window itself stays open.
    QVERIFY(bookWnd->isVisible());
}

void TestMessageList::deleteAllRemovesIndexAndFiles()
{
    test::ServiceFixture service;
    QVERIFY(service.Start());
    startController(service);
    CGuiWnd& phone = *m_mainPhone;
    // Checked first, so that the file's absence at the end shows it was deleted and not that it
    // never arrived.
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("msg/dana4.wav"))));
    Command(phone, CGuiWnd::kCmdMessages);
    m_prompt.onAsk = [] { return true; };
    // With Ctrl, Delete applies to the whole list and not to the selected message.
    QTest::keyClick(&phone, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_prompt.asked, QByteArrayList{"Are you sure you want to delete all of your messages?"});
    QVERIFY(phone.Messages().isEmpty());
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 0; }));
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("msg/dana4.wav"))));
    QFile index(m_home->filePath(QStringLiteral("msg/dana.zel")));
    QVERIFY(index.open(QIODevice::ReadOnly));
    // The index file is kept, cut down to its bare header, so an empty store is still a readable
    // one.
    QCOMPARE(index.size(), qint64(MManager::kHeaderSize));
    // The list stays open after the deletion and turns to its empty text.
    QVERIFY(ScreenText(phone).contains("You have no messages."));
}

// Unlike the tests of plain data, this one needs a full QApplication, because it creates widgets.
QTEST_MAIN(TestMessageList)
#include "tst_messagelist.moc"
