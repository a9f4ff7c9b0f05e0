// Every way out of every mode leaves the phone's screen whole. One table:
// each mode the phone can be in, crossed with each thing that can happen
// there; each row says what the screen shows, whether the message list's
// controls are up, the screen's line count, and whether the ring (or the
// ring-back) and the voice message are heard. The real phone window
// (offscreen) plays through the rig's sound server; the null sink's
// monitor is recorded for the rows where what is heard matters.

#include "phone/GuiWnd.h"

#include "SinkRecorder.h"
#include "TestEnv.h"
#include "messages/MManager.h"
#include "messages/PulseConnection.h"
#include "messages/WaveFile.h"
#include "messages/WavePlayer.h"
#include "phone/DialingPart.h"
#include "phone/LcdScreen.h"
#include "phone/MessageListPart.h"
#include "phone/PhoneFakes.h"
#include "phone/SkinSlider.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/SkinButton.h"

#include <QtTest>

#include <cmath>

using namespace zelto;

namespace {

// Where the phone is when the event comes.
enum Start {
    // The values index kStartNames, so a start added here needs its name at the same place there,
    // a case in Bring and its rows in the table.
    FromIdle,
    FromDialing,
    FromConnecting,
    FromInCall,
    FromRinging,
    FromListPlaying,
    FromLevel,
    FromNotice
};
// What comes.
enum Event {
    // These index kEventNames in the same way. Happen has one case for each, and an event missing
    // there would leave the phone as Bring left it.
    Digit,
    Star,
    Pound,
    Call,
    LevelButton,
    Incoming,
    CallerHangsUp,
    CallFromPhoneBook,
    TelLink,
    ConnectionLost,
    TimeOver,
};
// What is heard in the half second after the event.
enum Heard { Quiet, Sounding, Either };

// Row names are built from these two arrays, for example "in a call, hang-up". The order must
// match the enums, or a failing row is reported under another row's name.
const char* const kStartNames[] = {"idle",    "dialing",        "connecting", "in a call",
                                   "ringing", "list (playing)", "level",      "notice"};
const char* const kEventNames[] = {"digit",        "star",          "pound",    "CALL",
                                   "level button", "incoming call", "hang-up",  "phone book",
                                   "tel: link",    "offline",       "time over"};

// Both sounds hold 440 Hz, so measuring that one frequency covers the ring and the ring-back
// alike; the table's ring column stands for either.
constexpr double kRingHz = 440;     // the ring and the ring-back: 440 + 480 Hz
constexpr double kMessageHz = 2500; // the test's voice message, far from every keypad tone
// The last id is also the newest message and names the one sound file that init writes.
constexpr int kMessages = 12;       // more than nine: the list scrolls

// The texts the rows look for on the screen (plain, without markup).
const QString kStandingBy = QStringLiteral("standing by");
// A star or pound pressed with no number begun leads to this prompt; after 555 the same key is
// added to the number instead, as in "555-*".
const QString kDialPrompt = QStringLiteral("Click the CALL button");
const QString kConnecting = QStringLiteral("being connected");
const QString kInCall = QStringLiteral("On the phone with");
const QString kRingingText = QStringLiteral("Incoming call from");
const QString kListHeader = QStringLiteral("Received");
const QString kLevelTitle = QStringLiteral("Volume Level");
const QString kCallEnded = QStringLiteral("The call has ended");
const QString kPeerHungUp = QStringLiteral("The other party has hung up");
const QString kNoInternet = QStringLiteral("Please connect to the Internet");
const QString kDialValid = QStringLiteral("Please dial a valid phone number");

// Callers look at the phone's state straight after this returns, as Bring does with Playing(), so
// they count on the command having been handled by then.
void Command(CGuiWnd& phone, int command)
{
    CMessageWindow::SendMessage(phone.Handle(), WM_COMMAND, static_cast<WPARAM>(command));
}

// Makes a mono 16-bit sine at 8000 samples a second. The rate must stay above twice the tone's
// frequency: 2500 Hz lies under the 4000 Hz limit.
QByteArray ToneWav(double hz, int seconds)
{
    PcmSound pcm;
    pcm.rate = 8000;
    pcm.channels = 1;
    pcm.format = PcmSound::S16;
    // The size is in bytes, two to a sample: ten seconds take 8000 * 10 * 2 = 160000. It is set
    // before the pointer is taken, since resizing may move the buffer.
    pcm.data.resize(pcm.rate * seconds * 2);
    auto* samples = reinterpret_cast<qint16*>(pcm.data.data());
    // The peak of 12000 is a little over a third of the 16-bit range, so no sample overflows the
    // cast.
    for (int i = 0; i < pcm.rate * seconds; ++i)
        samples[i] = static_cast<qint16>(12000 * std::sin(2 * M_PI * hz * i / pcm.rate));
    // The samples are written in the machine's own byte order and handed over as S16.
    return EncodePcmWav(pcm);
}

} // namespace

// One data-driven test whose phone is built anew for every row, so no row inherits a mode, a timer
// or a playing sound from the one before. Qt runs initTestCase once, then init, everyWayOut and
// cleanup for each row. A row brings the phone to its start, makes one event happen, and compares
// the screen, the controls and the recorded sound with the table.
class TestPhoneModesRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyWayOut_data();
    void everyWayOut();

private:
    // Bring and Happen hold QVERIFY checks, which on failure return from the helper alone; the
    // caller has to ask whether the test has failed.
    void Bring(Start start);
    void Happen(Event event);

    // Made once and handed to each row's player, so the rows do not wait for the sound server
    // again.
    std::shared_ptr<CPulseConnection> m_connection;
    std::unique_ptr<test::ScopedRegistry> m_reg;
    std::unique_ptr<QTemporaryDir> m_home;
    // The working directory to go back to, as init moves into the temporary one.
    QString m_before;
    // These two live across rows. What init does not set again in m_data carries over to the next
    // row.
    test::PhoneParts m_parts;
    test::PhoneData m_data;
    // Declared last, so it is destroyed before the parts and data it was built with, even if
    // cleanup has not reset it.
    std::unique_ptr<CGuiWnd> m_phone;
};

// A skip or a failure here keeps all the rows from running, so they can take the connection and
// the skin for granted.
void TestPhoneModesRig::initTestCase()
{
    if (!test::inDesktopRig())
        QSKIP("needs the rig's sound server");
    test::LoadSkin();
    // Notices and the level display end within a fraction of a second;
    // the ring's count-down (an hour) does not.
    CMessageWindow::SetTimeScale(0.05);
    m_connection = CPulseConnection::Shared();
    // The connection comes up through the event loop, which this macro keeps running while it
    // waits. The sink must be known too, not just the connection ready.
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->IsReady() && m_connection->Sink().known, 10000);
}

// Builds a phone that stands idle with twelve read messages. A check that fails here keeps the
// row's test from running.
void TestPhoneModesRig::init()
{
    m_reg = std::make_unique<test::ScopedRegistry>();
    m_home = std::make_unique<QTemporaryDir>();
    m_before = QDir::currentPath();
    // This comes before the message folder is made and the sound file opened, so that relative
    // paths lead into the temporary directory.
    QDir::setCurrent(m_home->path());
    QDir().mkpath(MManager::MessageFolder());
    // Fresh values replace what the previous row's phone may have left in the shared data.
    m_data.identity = Identity{};
    m_data.identity.Primary = "6175551234";
    m_data.identity.DID = "6175551234";
    m_data.prefs = Preferences{};
    m_data.prefs.CallBeep = 1;
    // Without this the list would grow by twelve messages with every row.
    m_data.list.clear();
    for (int id = 1; id <= kMessages; ++id) {
        MessageListItem item;
        item.messageId = id;
        item.callerId = "3125550100";
        item.isNew = 0; // read: the Messages button does not blink
        item.length = "10";
        m_data.list << item;
    }
    // The newest, which the list selects, is a ten-second tone.
    QFile wav(MManager::MessageFolder() + QStringLiteral("6175551234%1.wav").arg(kMessages));
    // The name is the phone's primary number followed by the message id: 6175551234 and 12 give
    // 617555123412.wav. The number must agree with the identity set above.
    QVERIFY(wav.open(QIODevice::WriteOnly));
    QVERIFY(wav.write(ToneWav(kMessageHz, 10)) > 0);
    // Closing writes out what is still buffered, so the player finds the whole file.
    wav.close();
    CGuiWnd::Services services = m_parts.Make();
    // The real player takes the place of whatever the parts supplied; without it nothing would
    // reach the sink that is recorded.
    services.sound = std::make_unique<CWavePlayer>(m_connection);
    m_phone = std::make_unique<CGuiWnd>(std::move(services));
    // The window begins in Activating, and the move to Ready after the start-up check makes it
    // idle. The comparison below stops a row that would set out from another mode.
    m_data.InitWindow(*m_phone, Activating);
    m_phone->ShowStartupCheck();
    CMessageWindow::SendMessage(m_phone->Handle(), WM_STATE_TRANSITION, 0, Ready);
    QCOMPARE(m_phone->GetMode(), int(CGuiWnd::Idle));
}

void TestPhoneModesRig::cleanup()
{
    // The window and its player go first, while the directory and registry they were made in still
    // exist. The working directory is then restored before the temporary one is deleted, so the
    // process does not stand in a removed directory.
    m_phone.reset();
    QDir::setCurrent(m_before);
    m_home.reset();
    m_reg.reset();
}

// Reaches the start by the same keys, commands and messages that the phone gets in use, so the
// state under test is one it can really come to.
void TestPhoneModesRig::Bring(Start start)
{
    CGuiWnd& phone = *m_phone;
    switch (start) {
    case FromIdle:
        break;
    case FromDialing:
    case FromLevel:
    case FromNotice:
        // Level and notice are both reached from a half-typed number. That is why the level rows
        // expect Dialing as the mode beneath the display, and "555" back when it ends.
        QTest::keyClicks(&phone, QStringLiteral("555"));
        if (start == FromLevel)
            Command(phone, CGuiWnd::kCmdVolumeUp);
        // Hanging up with digits typed gives the "call has ended" notice. It runs out by itself,
        // so the event has to follow without a wait.
        if (start == FromNotice)
            Command(phone, CGuiWnd::kCmdHangUp);
        break;
    case FromConnecting:
    case FromInCall:
        // Typing and calling gives Connecting; CALLEST_EVENT then stands for the other side
        // answering.
        QTest::keyClicks(&phone, QStringLiteral("6175550123"));
        Command(phone, CGuiWnd::kCmdCall);
        if (start == FromInCall)
            CMessageWindow::SendMessage(phone.Handle(), CALLEST_EVENT);
        break;
    case FromRinging: {
        // This number differs from the one Happen uses for a second caller, so the "ringing,
        // incoming call" row can tell that the first caller, (212) 555-0147, stays on the screen.
        const QByteArray caller = "2125550147";
        // An hour of 3600 seconds, even scaled by 0.05, leaves 180 seconds, so the ring cannot run
        // out during a row.
        CMessageWindow::SendMessage(phone.Handle(), WM_INCOMING_CALL, 0, 3600, &caller);
        break;
    }
    case FromListPlaying:
        // The list has to be open before play, as it selects the newest message, the one that has
        // a sound file.
        Command(phone, CGuiWnd::kCmdMessages);
        Command(phone, CGuiWnd::kCmdPlay);
        // If nothing plays, the rows that expect silence would pass for no reason.
        QVERIFY(phone.MessageListPart().Playing());
        break;
    }
}

// Makes one event happen to the phone in whatever mode Bring left it, without judging the result;
// everyWayOut does that from the table.
void TestPhoneModesRig::Happen(Event event)
{
    CGuiWnd& phone = *m_phone;
    switch (event) {
    case Digit:
        QTest::keyClick(&phone, '7');
        break;
    case Star:
        QTest::keyClick(&phone, '*');
        break;
    case Pound:
        QTest::keyClick(&phone, '#');
        break;
    case Call:
        Command(phone, CGuiWnd::kCmdCall);
        break;
    case LevelButton:
        Command(phone, CGuiWnd::kCmdVolumeUp);
        break;
    case Incoming: {
        const QByteArray caller = "3125550177";
        CMessageWindow::SendMessage(phone.Handle(), WM_INCOMING_CALL, 0, 3600, &caller);
        break;
    }
    case CallerHangsUp:
        // This is the other party hanging up, not the phone's own button: during a call it shows
        // "The other party has hung up", where CALL shows "The call has ended".
        CMessageWindow::SendMessage(phone.Handle(), HANGUP_EVENT);
        break;
    case CallFromPhoneBook:
        // This dials at once, with no CALL command: from idle the row expects Connecting and the
        // name on the screen.
        phone.DialingPart().DialFromPhoneBook("(212) 555-0100", "Dana Ames");
        break;
    case TelLink:
        // A link merely fills in the number. From idle the phone is then in Dialing and silent
        // until CALL is pressed.
        phone.DialingPart().ShowLinkNumber("8005550199");
        break;
    case ConnectionLost:
        CMessageWindow::SendMessage(phone.Handle(), WM_STATE_TRANSITION, 0, NoInternet);
        break;
    // When neither timer runs, as with a half-typed number, nothing happens and the row checks
    // that the screen is unchanged. The waits keep the event loop going, since the timers fire
    // from it.
    case TimeOver:
        // What was waiting to end (the level display first, else the way
        // back to idle) ends.
        if (phone.IsTimerActive(CGuiWnd::kLevelTimer))
            QTRY_VERIFY_WITH_TIMEOUT(!phone.IsTimerActive(CGuiWnd::kLevelTimer), 3000);
        else if (phone.IsTimerActive(CGuiWnd::kIdleTimer))
            QTRY_VERIFY_WITH_TIMEOUT(!phone.IsTimerActive(CGuiWnd::kIdleTimer), 3000);
        break;
    }
}

// Eight starts by eleven events make 88 pairs; the two that cannot come while ringing leave 86
// rows.
void TestPhoneModesRig::everyWayOut_data()
{
    // Enums travel as plain ints, which Qt's data table takes without registering a type, and are
    // cast back in the test.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<bool>("listControls");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("ring");
    QTest::addColumn<int>("message");
    using M = CGuiWnd::Mode;
    // The line count is not a field, because it follows from listControls when the rows are added.
    struct Row {
        Start start;
        Event event;
        M mode;
        QString shows;
        bool listControls;
        // Either leaves the ring unmeasured. The message has no such freedom: the test takes
        // anything but Sounding as silence.
        Heard ring;
        Heard message;
    };
    // The call button while a call rings and the level buttons while it
    // rings are switched off: those events cannot come there.
    const Row rows[] = {
        {FromIdle, Digit, M::Dialing, QStringLiteral("7"), false, Either, Quiet},
        {FromIdle, Star, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromIdle, Pound, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromIdle, Call, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromIdle, LevelButton, M::Idle, kLevelTitle, false, Either, Quiet},
        {FromIdle, Incoming, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromIdle, CallerHangsUp, M::Idle, kStandingBy, false, Quiet, Quiet},
        {FromIdle, CallFromPhoneBook, M::Connecting, QStringLiteral("Dana Ames"), false, Either, Quiet},
        {FromIdle, TelLink, M::Dialing, QStringLiteral("800"), false, Quiet, Quiet},
        {FromIdle, ConnectionLost, M::Idle, kNoInternet, false, Quiet, Quiet},
        {FromIdle, TimeOver, M::Idle, kStandingBy, false, Quiet, Quiet},

        {FromDialing, Digit, M::Dialing, QStringLiteral("555-7"), false, Either, Quiet},
        {FromDialing, Star, M::Dialing, QStringLiteral("555-*"), false, Either, Quiet},
        {FromDialing, Pound, M::Dialing, QStringLiteral("555-#"), false, Either, Quiet},
        {FromDialing, Call, M::Connecting, kConnecting, false, Either, Quiet},
        {FromDialing, LevelButton, M::Dialing, kLevelTitle, false, Either, Quiet},
        {FromDialing, Incoming, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromDialing, CallerHangsUp, M::Dialing, QStringLiteral("555"), false, Quiet, Quiet},
        {FromDialing, CallFromPhoneBook, M::Connecting, QStringLiteral("Dana Ames"), false, Either, Quiet},
        // A link never replaces a number being typed.
        {FromDialing, TelLink, M::Dialing, QStringLiteral("555"), false, Quiet, Quiet},
        {FromDialing, ConnectionLost, M::Idle, kNoInternet, false, Quiet, Quiet},
        {FromDialing, TimeOver, M::Dialing, QStringLiteral("555"), false, Quiet, Quiet},

        {FromConnecting, Digit, M::Connecting, kConnecting, false, Either, Quiet},
        {FromConnecting, Star, M::Connecting, kConnecting, false, Either, Quiet},
        {FromConnecting, Pound, M::Connecting, kConnecting, false, Either, Quiet},
        {FromConnecting, Call, M::Notice, kCallEnded, false, Quiet, Quiet},
        {FromConnecting, LevelButton, M::Connecting, kLevelTitle, false, Either, Quiet},
        {FromConnecting, Incoming, M::Connecting, kConnecting, false, Either, Quiet},
        {FromConnecting, CallerHangsUp, M::Notice, kPeerHungUp, false, Quiet, Quiet},
        {FromConnecting, CallFromPhoneBook, M::Connecting, kConnecting, false, Either, Quiet},
        {FromConnecting, TelLink, M::Connecting, kConnecting, false, Either, Quiet},
        {FromConnecting, ConnectionLost, M::Idle, kNoInternet, false, Quiet, Quiet},
        {FromConnecting, TimeOver, M::Connecting, kConnecting, false, Either, Quiet},

        {FromInCall, Digit, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, Star, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, Pound, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, Call, M::Notice, kCallEnded, false, Quiet, Quiet},
        {FromInCall, LevelButton, M::InCall, kLevelTitle, false, Quiet, Quiet},
        {FromInCall, Incoming, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, CallerHangsUp, M::Notice, kPeerHungUp, false, Quiet, Quiet},
        {FromInCall, CallFromPhoneBook, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, TelLink, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, ConnectionLost, M::InCall, kInCall, false, Quiet, Quiet},
        {FromInCall, TimeOver, M::InCall, kInCall, false, Quiet, Quiet},

        {FromRinging, Digit, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromRinging, Star, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromRinging, Pound, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromRinging, Incoming, M::Ringing, QStringLiteral("(212) 555-0147"), false, Sounding, Quiet},
        {FromRinging, CallerHangsUp, M::Idle, kStandingBy, false, Quiet, Quiet},
        {FromRinging, CallFromPhoneBook, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromRinging, TelLink, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromRinging, ConnectionLost, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromRinging, TimeOver, M::Ringing, kRingingText, false, Sounding, Quiet},

        {FromListPlaying, Digit, M::Dialing, QStringLiteral("7"), false, Either, Quiet},
        {FromListPlaying, Star, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromListPlaying, Pound, M::Dialing, kDialPrompt, false, Either, Quiet},
        // Call back while the message plays: it cannot call over it.
        {FromListPlaying, Call, M::Notice, kDialValid, false, Quiet, Quiet},
        {FromListPlaying, LevelButton, M::MessageList, kLevelTitle, true, Quiet, Sounding},
        // The message stops; the ring goes on.
        {FromListPlaying, Incoming, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromListPlaying, CallerHangsUp, M::MessageList, kListHeader, true, Quiet, Sounding},
        {FromListPlaying, CallFromPhoneBook, M::Connecting, QStringLiteral("Dana Ames"), false, Either,
         Quiet},
        {FromListPlaying, TelLink, M::Dialing, QStringLiteral("800"), false, Quiet, Quiet},
        {FromListPlaying, ConnectionLost, M::MessageList, kListHeader, true, Quiet, Sounding},
        {FromListPlaying, TimeOver, M::MessageList, kListHeader, true, Quiet, Sounding},

        {FromLevel, Digit, M::Dialing, QStringLiteral("555-7"), false, Either, Quiet},
        {FromLevel, Star, M::Dialing, QStringLiteral("555-*"), false, Either, Quiet},
        {FromLevel, Pound, M::Dialing, QStringLiteral("555-#"), false, Either, Quiet},
        {FromLevel, Call, M::Connecting, kConnecting, false, Either, Quiet},
        {FromLevel, LevelButton, M::Dialing, kLevelTitle, false, Either, Quiet},
        {FromLevel, Incoming, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromLevel, CallerHangsUp, M::Dialing, kLevelTitle, false, Quiet, Quiet},
        {FromLevel, CallFromPhoneBook, M::Connecting, QStringLiteral("Dana Ames"), false, Either, Quiet},
        {FromLevel, TelLink, M::Dialing, kLevelTitle, false, Quiet, Quiet},
        {FromLevel, ConnectionLost, M::Idle, kNoInternet, false, Quiet, Quiet},
        // The level display ends: the typed number is back.
        {FromLevel, TimeOver, M::Dialing, QStringLiteral("555"), false, Quiet, Quiet},

        {FromNotice, Digit, M::Dialing, QStringLiteral("7"), false, Either, Quiet},
        {FromNotice, Star, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromNotice, Pound, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromNotice, Call, M::Dialing, kDialPrompt, false, Either, Quiet},
        {FromNotice, LevelButton, M::Notice, kLevelTitle, false, Either, Quiet},
        {FromNotice, Incoming, M::Ringing, kRingingText, false, Sounding, Quiet},
        {FromNotice, CallerHangsUp, M::Notice, kCallEnded, false, Quiet, Quiet},
        {FromNotice, CallFromPhoneBook, M::Connecting, QStringLiteral("Dana Ames"), false, Either, Quiet},
        {FromNotice, TelLink, M::Dialing, QStringLiteral("800"), false, Quiet, Quiet},
        // The notice stays its time; the idle text under it changes.
        {FromNotice, ConnectionLost, M::Notice, kCallEnded, false, Quiet, Quiet},
        // After the notice the standing-by text returns.
        {FromNotice, TimeOver, M::Idle, kStandingBy, false, Quiet, Quiet},
    };
    // The screen has ten lines with the list's controls up and nine without, so a mode that leaves
    // the list must also restore the count.
    for (const Row& row : rows)
        QTest::addRow("%s, %s", kStartNames[row.start], kEventNames[row.event])
            << int(row.start) << int(row.event) << int(row.mode) << row.shows << row.listControls
            << (row.listControls ? 10 : 9) << int(row.ring) << int(row.message);
}

void TestPhoneModesRig::everyWayOut()
{
    QFETCH(int, start);
    QFETCH(int, event);
    QFETCH(int, mode);
    QFETCH(QString, shows);
    QFETCH(bool, listControls);
    QFETCH(int, lines);
    QFETCH(int, ring);
    QFETCH(int, message);

    // The recorder first: its start waits in the event loop, where a notice
    // or the level display would end before the event comes.
    const bool listen = ring != Either || message == Sounding || start == FromListPlaying;
    // Rows with nothing definite to hear skip the recording and save its half second. A start from
    // the playing list is recorded even when the ring is Either, as in "list (playing), digit", to
    // prove that the message really stopped.
    test::SinkRecorder recorder;
    if (listen) {
        ZELTO_START_RECORDING(recorder);
    }
    Bring(static_cast<Start>(start));
    // Bring may have given up partway; going on would test the event from the wrong start.
    if (QTest::currentTestFailed())
        return;
    Happen(static_cast<Event>(event));

    // The phone is examined before the recording below waits, because a notice or level display
    // could end during that wait.
    CGuiWnd& phone = *m_phone;
    QCOMPARE(phone.GetMode(), mode);
    const QString screen = phone.Lcd().PlainText();
    QVERIFY2(screen.contains(shows), qPrintable(QStringLiteral("the screen shows: ") + screen));
    // In the other modes, standing-by text still on the screen means that the idle picture was not
    // fully replaced.
    if (mode != CGuiWnd::Idle && mode != CGuiWnd::Notice)
        QVERIFY2(!screen.contains(kStandingBy), qPrintable(screen));
    // The list's controls and picture are there exactly while it shows.
    for (int command :
         {CGuiWnd::kCmdPlay, CGuiWnd::kCmdDeleteMessage, CGuiWnd::kCmdArrowUp, CGuiWnd::kCmdArrowDown})
        QCOMPARE(!phone.Button(command)->isHidden(), listControls);
    // isHidden() tells whether the widget itself was hidden, whether or not its window is on the
    // screen.
    QCOMPARE(!phone.PositionBar()->isHidden(), listControls);
    QCOMPARE(!phone.ScrollSlider()->isHidden(), listControls);
    // Image set 1 marks the Messages button as pressed in while the list shows. With unread
    // messages its blinking could disturb this.
    QCOMPARE(phone.Button(CGuiWnd::kCmdMessages)->ImageSetId() == 1, listControls);
    QCOMPARE(phone.Lcd().LineCount(), lines);
    // This checks what the list believes; the tone measured below checks what actually reaches the
    // sink. Either could be wrong alone.
    QCOMPARE(phone.MessageListPart().Playing(), message == Sounding);

    if (!listen)
        return;
    // Sound from before this point does not count, such as the ring-back heard before a hang-up in
    // the connecting rows.
    const test::SinkRecorder::Mark heardFrom = recorder.Here();
    // With the first 150 ms left out, 350 ms remain to be measured, some 154 cycles of the ring
    // tone and 875 of the message.
    recorder.RecordFor(500);
    // A stretch after the event has settled (the list's position timer runs
    // every 100 ms: a stop it made would show here).
    const test::SinkRecorder::Mark a = test::SinkRecorder::After(heardFrom, 150);
    const double ringLevel = recorder.ToneLevel(kRingHz, a);
    const double messageLevel = recorder.ToneLevel(kMessageHz, a);
    // Printed when a level check fails, so that both measured values can be seen together.
    const QByteArray levels =
        "ring " + QByteArray::number(ringLevel) + ", message " + QByteArray::number(messageLevel);
    // The limits lie a factor of ten apart, so a doubtful level such as 5e-6 fails as sound and as
    // silence alike.
    if (ring == Sounding)
        QVERIFY2(ringLevel > 1e-5, levels.constData());
    else if (ring == Quiet)
        QVERIFY2(ringLevel < 1e-6, levels.constData());
    if (message == Sounding)
        QVERIFY2(messageLevel > 1e-5, levels.constData());
    else
        QVERIFY2(messageLevel < 1e-6, levels.constData());
}

QTEST_MAIN(TestPhoneModesRig)
#include "tst_phonemodes_rig.moc"
