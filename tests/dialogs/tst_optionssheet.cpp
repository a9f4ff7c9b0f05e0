// The options sheet without the phone: its two modes, the number shown
// while typing, the checks on OK with their one question, the apply
// outcomes, the previews and the web pages of its buttons.

#include "FakePrompt.h"
#include "TestEnv.h"
#include "base/UserPrompt.h"
#include "base/Utility.h"
#include "dialogs/OptionsModel.h"
#include "dialogs/SoundPage.h"
#include "dialogs/ZeltoSettingsSheet.h"
#include "messages/SoundPlayer.h"
#include "platform/Autostart.h"
#include "platform/WebOpener.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using Sheet = CZeltoSettingsPropertySheet;

namespace {

using CountingPrompt = test::FakePrompt;

// An account whose Primary is number and extension joined, so 2125550147 and 101 give
// 2125550147101. The id, name and server are fixed whatever is passed, which means that even an
// account with empty number and extension still has DIDEXTID 1001 and a server for the web pages.
Identity Account(const QByteArray& did, const QByteArray& ext, const QByteArray& password)
{
    Identity id;
    id.DID = did;
    id.Ext = ext;
    id.Password = password;
    id.Primary = did + ext;
    id.DIDEXTID = "1001";
    id.FirstName = "Dana";
    id.LastName = "Demo";
    id.Server = "http://127.0.0.1:8080";
    return id;
}

// Finds a control by page and id and casts it to T. A missing control or one of another type ends
// the whole test program with qFatal, so callers use the result without checking it.
template <typename T> T* Control(const Sheet& sheet, int page, int id)
{
    auto* w = qobject_cast<T*>(sheet.ControlById(page, id));
    if (!w)
        qFatal("no control %d on page %d", id, page);
    return w;
}

} // namespace

// Some tests build the sheet directly and look at the controls and the copies; others go through
// RunOptionsSheet(), which shows the sheet modally and changes the identity, preferences and other
// state passed in. applyOutcomes() needs neither and calls COptionsModel alone.
class TestOptionsSheet : public QObject {
    Q_OBJECT
private slots:
    void modeIsDecidedAtOpening_data();
    void modeIsDecidedAtOpening();
    void numberIsShownWhileTyping_data();
    void numberIsShownWhileTyping();
    void okChecksAndAsksOnce_data();
    void okChecksAndAsksOnce();
    void cancelledSheetAppliesNothing_data();
    void cancelledSheetAppliesNothing();
    void applyOutcomes_data();
    void applyOutcomes();
    void soundGroupsAndPreviews();
    void startWithTheDesktop();
    void doNotDisturb_data();
    void doNotDisturb();
    void buttonsOpenTheirPages_data();
    void buttonsOpenTheirPages();
    void soundPageWithoutAServer_data();
    void soundPageWithoutAServer();
};

void TestOptionsSheet::modeIsDecidedAtOpening_data()
{
    QTest::addColumn<QByteArray>("did");
    QTest::addColumn<QByteArray>("ext");
    QTest::addColumn<bool>("signUp");
    QTest::addColumn<QString>("number");
    QTest::newRow("no account") << QByteArray() << QByteArray() << true << QString();
    // A number alone does not make an account: without an extension the sheet opens for sign-up
    // and shows the number as stored, without the punctuation of the row below.
    QTest::newRow("number without extension")
        << QByteArray("2125550147") << QByteArray() << true << QStringLiteral("2125550147");
    QTest::newRow("account") << QByteArray("2125550147") << QByteArray("101") << false
                             << QStringLiteral("(212) 555-0147");
}

// Builds the sheet without showing it, since the mode, the texts and the field limits are settled
// by the constructor.
void TestOptionsSheet::modeIsDecidedAtOpening()
{
    QFETCH(QByteArray, did);
    QFETCH(QByteArray, ext);
    QFETCH(bool, signUp);
    QFETCH(QString, number);
    // The sheet works on the copies through a pointer, so they are declared first and outlive it.
    OptionsCopies copies = COptionsModel::Take(Account(did, ext, "246810"), Preferences());
    Sheet sheet(&copies, Account(did, ext, "246810"), "0.8.0.197", nullptr, nullptr);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Zelto Phone Options"));
    QCOMPARE(sheet.Pages()->count(), 4);
    QCOMPARE(sheet.Pages()->tabText(0), QStringLiteral("Identification"));
    QCOMPARE(sheet.Pages()->tabText(1), QStringLiteral("Preferences"));
    QCOMPARE(sheet.Pages()->tabText(2), QStringLiteral("Sound"));
    QCOMPARE(sheet.Pages()->tabText(3), QStringLiteral("About Zelto Phone"));
    QCOMPARE(sheet.IsSignUpMode(), signUp);
    QCOMPARE(Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kNumber)->text(), number);
    QCOMPARE(Control<QPushButton>(sheet, Sheet::kIdentificationPage, Sheet::kWebButton)->text(),
             QString::fromLatin1(StringText(signUp ? IDS_OPT_GET_NUMBER : IDS_OPT_MY_ZELTO)));
    QCOMPARE(Control<QLabel>(sheet, Sheet::kIdentificationPage, Sheet::kInfoText)->text(),
             QString::fromLatin1(StringText(signUp ? IDS_OPT_SIGNUP_INFO : IDS_OPT_ACCOUNT_INFO)));
    QCOMPARE(Control<QLabel>(sheet, Sheet::kIdentificationPage, Sheet::kHintText)->text().isEmpty(), !signUp);
    // The longest formatted number, 1 (212) 555-0147, is exactly 16 characters; a lower limit
    // would cut it off.
    QCOMPARE(Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kNumber)->maxLength(), 16);
    QCOMPARE(Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kExtension)->maxLength(), 4);
    QCOMPARE(Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kPassword)->maxLength(), 6);
    QCOMPARE(Control<QLineEdit>(sheet, Sheet::kAboutPage, Sheet::kVersion)->text(),
             QStringLiteral("0.8.0.197"));
    QCOMPARE(Control<QLineEdit>(sheet, Sheet::kAboutPage, Sheet::kCustomer)->text(),
             QStringLiteral("Dana Demo"));

    // Clearing the number while the sheet is open keeps the mode.
    Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kNumber)->clear();
    QCOMPARE(sheet.IsSignUpMode(), signUp);
}

void TestOptionsSheet::numberIsShownWhileTyping_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ten digits") << int(Sheet::kNumber) << "2125550147"
                                << "(212) 555-0147";
    QTest::newRow("leading 1") << int(Sheet::kNumber) << "12125550147"
                               << "1 (212) 555-0147";
    QTest::newRow("too short yet") << int(Sheet::kNumber) << "212555014"
                                   << "212555014";
    // Ten digits too, but a leading 0 cannot start a North American area code, so the digits stay
    // bare.
    QTest::newRow("not North American") << int(Sheet::kNumber) << "0125550147"
                                        << "0125550147";
    QTest::newRow("typing the password") << int(Sheet::kPassword) << "2125550147"
                                         << "(212) 555-0147";
}

void TestOptionsSheet::numberIsShownWhileTyping()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    OptionsCopies copies;
    Sheet sheet(&copies, Identity(), "0.8.0.197", nullptr, nullptr);
    auto* number = Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kNumber);
    auto* password = Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kPassword);
    if (field == Sheet::kNumber) {
        // Sends one key event for each character, so the text passes through each partial number
        // on its way to the final form, as it does for a user.
        QTest::keyClicks(number, typed);
    } else {
        number->setText(typed); // set without typing: not reformatted
        QCOMPARE(number->text(), typed);
        // One key in the password field is enough to have the number field reformatted.
        QTest::keyClicks(password, QStringLiteral("1"));
    }
    QCOMPARE(number->text(), shown);
}

void TestOptionsSheet::okChecksAndAsksOnce_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("asks");
    // What the copies hold after OK, with the punctuation and a leading 1 removed from the number:
    // 1 (212) 555-0147 becomes 2125550147.
    QTest::addColumn<QByteArray>("storedDid");
    QTest::addColumn<QByteArray>("storedExt");
    QTest::newRow("leading 1 with punctuation")
        << "1 (212) 555-0147"
        << "101"
        << "246810" << false << QByteArray("2125550147") << QByteArray("101");
    QTest::newRow("twelve digits") << "212555014799"
                                   << "101"
                                   << "246810" << false << QByteArray("212555014799") << QByteArray("101");
    QTest::newRow("number too short") << "555-0147"
                                      << "101"
                                      << "246810" << true << QByteArray("5550147") << QByteArray("101");
    // The O is a letter. It triggers the question but is not stripped as punctuation is, so it
    // stays in the stored number.
    QTest::newRow("letters in the number")
        << "212555O147"
        << "101"
        << "246810" << true << QByteArray("212555O147") << QByteArray("101");
    QTest::newRow("extension too short") << "2125550147"
                                         << "7"
                                         << "246810" << true << QByteArray("2125550147") << QByteArray("7");
    QTest::newRow("five-digit password") << "2125550147"
                                         << "101"
                                         << "24681" << true << QByteArray("2125550147") << QByteArray("101");
    QTest::newRow("letters in the password")
        << "2125550147"
        << "101"
        << "24681a" << true << QByteArray("2125550147") << QByteArray("101");
    // Three faulty fields still lead to one question, not three.
    QTest::newRow("everything wrong") << "12"
                                      << "x"
                                      << "1" << true << QByteArray("12") << QByteArray("x");
}

void TestOptionsSheet::okChecksAndAsksOnce()
{
    QFETCH(QString, number);
    QFETCH(QString, ext);
    QFETCH(QString, password);
    QFETCH(bool, asks);
    QFETCH(QByteArray, storedDid);
    QFETCH(QByteArray, storedExt);
    // Both answers are tried with a fresh sheet and prompt each time. Rows that do not ask must
    // come out the same either way.
    for (const bool yes : {true, false}) {
        OptionsCopies copies;
        CountingPrompt prompt;
        prompt.answer = yes;
        Sheet sheet(&copies, Identity(), "0.8.0.197", nullptr, &prompt);
        Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kNumber)->setText(number);
        Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kExtension)->setText(ext);
        Control<QLineEdit>(sheet, Sheet::kIdentificationPage, Sheet::kPassword)->setText(password);
        // Every page shown, as a user who looked around would.
        for (int page = 0; page < sheet.Pages()->count(); ++page)
            sheet.Pages()->setCurrentIndex(page);
        sheet.OkButton()->click();
        // Answering No also closes the sheet as Accepted, and the copies are filled in all the
        // same. Cancelled() alone tells the two answers apart, so a caller must check it and not
        // only the dialog result.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(prompt.asked.size(), asks ? 1 : 0);
        if (asks)
            QCOMPARE(prompt.asked.first(), LoadString(IDS_ASK_REGISTRATION_WRONG));
        QCOMPARE(sheet.Cancelled(), asks && !yes);
        QCOMPARE(copies.DID, storedDid);
        QCOMPARE(copies.Ext, storedExt);
    }
}

void TestOptionsSheet::cancelledSheetAppliesNothing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
    QTest::newRow("No to the question") << 3;
}

// Edits three controls, then leaves the sheet in one of four ways; the identity and preferences
// passed to RunOptionsSheet() must stay as they were.
void TestOptionsSheet::cancelledSheetAppliesNothing()
{
    QFETCH(int, how);
    Identity identity = Account("2125550147", "101", "246810");
    Preferences prefs;
    prefs.WaveNewMsg = "/sounds/chime.wav";
    prefs.MsgBeep = 1;
    const Identity identityBefore = identity;
    // The answer is left at its default, No, which the last case depends on.
    CountingPrompt prompt;
    // RunOptionsSheet() does not return until the sheet is closed, so the edits are queued
    // beforehand and run from the sheet's own event loop.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<Sheet*>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        // Five digits, one short of what passes unasked, so that pressing OK brings up the
        // question.
        Control<QLineEdit>(*sheet, Sheet::kIdentificationPage, Sheet::kPassword)->setText("24681");
        Control<QLineEdit>(*sheet, Sheet::kPreferencesPage, Sheet::kMsgWave)->clear();
        Control<QCheckBox>(*sheet, Sheet::kPreferencesPage, Sheet::kMsgBeep)->setChecked(false);
        switch (how) {
        case 0:
            sheet->CancelButton()->click();
            break;
        case 1:
            QTest::keyClick(sheet, Qt::Key_Escape);
            break;
        case 2:
            sheet->close();
            break;
        default:
            sheet->OkButton()->click();
            break; // the 5-digit password asks; No
        }
    });
    const OptionsOutcome outcome =
        RunOptionsSheet(nullptr, identity, prefs, "0.8.0.197", nullptr, &prompt, {});
    QCOMPARE(outcome, OptionsOutcome::Discarded);
    QCOMPARE(identity.Password, identityBefore.Password);
    QCOMPARE(prefs.WaveNewMsg, QByteArray("/sounds/chime.wav"));
    QCOMPARE(prefs.MsgBeep, 1);
    // Only OK runs the checks; the other three ways out must not ask, although the password is
    // just as short.
    QCOMPARE(prompt.asked.size(), how == 3 ? 1 : 0);
}

void TestOptionsSheet::applyOutcomes_data()
{
    QTest::addColumn<QByteArray>("did");
    QTest::addColumn<QByteArray>("ext");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("outcome");
    QTest::newRow("nothing") << QByteArray("2125550147") << QByteArray("101") << QByteArray("246810")
                             << int(OptionsOutcome::NothingChanged);
    QTest::newRow("password only") << QByteArray("2125550147") << QByteArray("101") << QByteArray("135790")
                                   << int(OptionsOutcome::PasswordChanged);
    // The account is number and extension together: changing either one counts as another account
    // even when the password stays the same.
    QTest::newRow("another number") << QByteArray("3125550100") << QByteArray("101") << QByteArray("246810")
                                    << int(OptionsOutcome::AccountChanged);
    QTest::newRow("another extension") << QByteArray("2125550147") << QByteArray("102")
                                       << QByteArray("246810") << int(OptionsOutcome::AccountChanged);
    // Emptying the account also counts as a change of account; Primary then becomes empty too.
    QTest::newRow("account cleared") << QByteArray() << QByteArray() << QByteArray()
                                     << int(OptionsOutcome::AccountChanged);
}

void TestOptionsSheet::applyOutcomes()
{
    QFETCH(QByteArray, did);
    QFETCH(QByteArray, ext);
    QFETCH(QByteArray, password);
    QFETCH(int, outcome);
    Identity identity = Account("2125550147", "101", "246810");
    Preferences prefs;
    // No sheet is involved: the copies are altered as its pages would leave them and applied
    // directly.
    OptionsCopies copies = COptionsModel::Take(identity, prefs);
    copies.DID = did;
    copies.Ext = ext;
    copies.Password = password;
    copies.WaveNewCall = "/sounds/ring.wav"; // preferences apply whatever the account does
    copies.AudioType = 1;
    QCOMPARE(int(COptionsModel::Apply(copies, identity, prefs)), outcome);
    QCOMPARE(identity.DID, did);
    QCOMPARE(identity.Ext, ext);
    QCOMPARE(identity.Password, password);
    // Primary must be rebuilt from the new parts: 3125550100 and 101 give 3125550100101. A stale
    // value would leave the old account in place under the new number.
    QCOMPARE(identity.Primary, did + ext);
    QCOMPARE(prefs.WaveNewCall, QByteArray("/sounds/ring.wav"));
    QCOMPARE(prefs.AudioType, 1);
}

void TestOptionsSheet::soundGroupsAndPreviews()
{
    OptionsCopies copies;
    // Starts with the call sound off and the message sound on, so that one Play button begins
    // disabled and the other enabled.
    copies.CallBeep = 0;
    copies.MsgBeep = 1;
    copies.WaveNewMsg = "/sounds/chime.wav";
    CSilentSoundPlayer sound;
    Sheet sheet(&copies, Identity(), "0.8.0.197", &sound, nullptr);
    QVERIFY(!Control<QPushButton>(sheet, Sheet::kPreferencesPage, Sheet::kCallPlay)->isEnabled());
    QVERIFY(Control<QPushButton>(sheet, Sheet::kPreferencesPage, Sheet::kMsgPlay)->isEnabled());
    Control<QCheckBox>(sheet, Sheet::kPreferencesPage, Sheet::kCallBeep)->click();
    QVERIFY(Control<QPushButton>(sheet, Sheet::kPreferencesPage, Sheet::kCallPlay)->isEnabled());
    QVERIFY(Control<QLineEdit>(sheet, Sheet::kPreferencesPage, Sheet::kCallWave)->isEnabled());

    // Empty files play the built-in sounds: 331 once for calls, 171 (the
    // player's default for an empty name) for messages.
    Control<QPushButton>(sheet, Sheet::kPreferencesPage, Sheet::kCallPlay)->click();
    QCOMPARE(sound.resources, QList<int>({Sheet::kBuiltInCallSound}));
    QCOMPARE(sound.rings, 0);
    Control<QLineEdit>(sheet, Sheet::kPreferencesPage, Sheet::kMsgWave)->clear();
    Control<QPushButton>(sheet, Sheet::kPreferencesPage, Sheet::kMsgPlay)->click();
    QCOMPARE(sound.newMessageSounds, 1);
    // The emptied field has reached the copies although OK was never pressed. The copies are only
    // a working set; the preferences change when they are applied.
    QVERIFY(copies.WaveNewMsg.isEmpty());
    QCOMPARE(QString::fromLatin1(Sheet::WaveFilter()), QStringLiteral("Wave files (*.wav *.WAV)"));
}

// The autostart entry follows the box when OK is pressed, and only then.
void TestOptionsSheet::startWithTheDesktop()
{
    // Autostart entries are looked for below XDG_CONFIG_HOME; pointing it at a temporary folder
    // keeps the test away from the real entry of whoever runs it. It has to be set before the
    // first sheet reads the box.
    QTemporaryDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    CountingPrompt prompt;
    prompt.answer = true; // whatever the account pages hold, OK goes through
    // Opens a sheet, sets the box and ends it with OK or Cancel. The return value is what the box
    // showed at opening, which is how a later run sees what an earlier one left behind.
    auto run = [&prompt](bool check, bool ok) {
        OptionsCopies copies;
        Sheet sheet(&copies, Account("2125550147", "101", "246810"), "0.8.0.197", nullptr, &prompt);
        auto* box = Control<QCheckBox>(sheet, Sheet::kPreferencesPage, Sheet::kStartWithDesktop);
        const bool was = box->isChecked();
        box->setChecked(check);
        ok ? sheet.accept() : sheet.reject();
        return was;
    };
    QVERIFY(!run(true, false)); // Cancel writes nothing
    QVERIFY(!Autostart::IsEnabled());
    // The box is still off at opening, which shows that the cancelled run left no entry.
    QVERIFY(!run(true, true));
    QVERIFY(Autostart::IsEnabled());
    QVERIFY(run(false, true)); // the box shows the entry
    // Turning it off removes the file itself and does not just mark the entry as disabled.
    QVERIFY(!QFile::exists(Autostart::EntryPath()));
    qputenv("XDG_CONFIG_HOME", old);
}

void TestOptionsSheet::doNotDisturb_data()
{
    using Kind = CDoNotDisturb::Kind;
    QTest::addColumn<int>("before");   // -1 off, else the kind it is on with
    QTest::addColumn<int>("laterMin"); // the sheet opens this much later
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("how"); // 0 OK, 1 Cancel, 2 OK refused (a call came)
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("endMin"); // after the first opening; -1 none
    const int off = -1, hour = int(Kind::ForOneHour), untilOff = int(Kind::UntilTurnedOff),
              morning = int(Kind::UntilTomorrowMorning);
    // The test starts at 14:20, so 60 puts the end at 15:20.
    QTest::newRow("off, on for one hour") << off << 0 << true << hour << 0 << true << 60;
    QTest::newRow("off, on until turned off") << off << 0 << true << untilOff << 0 << true << -1;
    QTest::newRow("off, on, cancelled") << off << 0 << true << hour << 1 << false << -1;
    QTest::newRow("off, on, refused") << off << 0 << true << hour << 2 << false << -1;
    // On since 14:20 and opened at 14:40 with nothing changed: the end stays 15:20. Turning it on
    // afresh at OK would move it to 15:40, 80 minutes after the start.
    QTest::newRow("one hour kept as shown") << hour << 20 << true << hour << 0 << true << 60;
    // Counted from 14:20 and not from the opening at 14:40: 17 hours 40 minutes later is 08:00 the
    // next day.
    QTest::newRow("one hour to tomorrow") << hour << 20 << true << morning << 0 << true << 17 * 60 + 40;
    QTest::newRow("on, turned off") << untilOff << 0 << false << untilOff << 0 << false << -1;
    QTest::newRow("on, turned off, cancelled") << untilOff << 0 << false << untilOff << 1 << true << -1;
}

void TestOptionsSheet::doNotDisturb()
{
    QFETCH(int, before);
    QFETCH(int, laterMin);
    QFETCH(bool, check);
    QFETCH(int, kind);
    QFETCH(int, how);
    QFETCH(bool, on);
    QFETCH(int, endMin);
    test::ScopedRegistry registry;
    const QDateTime start(QDate(2026, 3, 10), QTime(14, 20));
    QDateTime now = start;
    // The clock is a function that captures now by reference, so assigning now moves time for dnd
    // without waiting.
    CDoNotDisturb dnd([&now] { return now; });
    if (before >= 0)
        dnd.TurnOn(static_cast<CDoNotDisturb::Kind>(before));
    now = start.addSecs(laterMin * 60);

    Identity identity = Account("2125550147", "101", "246810");
    Preferences prefs;
    CountingPrompt prompt;
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<Sheet*>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        auto* box = Control<QCheckBox>(*sheet, Sheet::kPreferencesPage, Sheet::kDoNotDisturb);
        auto* kinds = Control<QComboBox>(*sheet, Sheet::kPreferencesPage, Sheet::kDoNotDisturbKind);
        // The sheet shows it as it stands.
        QCOMPARE(box->isChecked(), before >= 0);
        QCOMPARE(kinds->isEnabled(), before >= 0);
        QCOMPARE(kinds->count(), 3);
        QCOMPARE(kinds->itemText(1), QStringLiteral("For one hour"));
        // While it is off, before is -1 and the list stands on the kind with value 0.
        QCOMPARE(kinds->currentData().toInt(), std::max(before, 0));
        box->setChecked(check);
        QCOMPARE(kinds->isEnabled(), check);
        // Looked up by value, since a kind's value need not be its place in the list. In the rows
        // that turn it off the list is disabled by then, but code may still set it.
        kinds->setCurrentIndex(kinds->findData(kind));
        how == 1 ? sheet->CancelButton()->click() : sheet->OkButton()->click();
    });
    // The callback is asked whether the sheet may be applied; false, for how 2, makes an OK count
    // for nothing.
    RunOptionsSheet(
        nullptr, identity, prefs, "0.8.0.197", nullptr, &prompt, [how] { return how != 2; }, &dnd);
    QCOMPARE(dnd.IsOn(), on);
    // The kind is compared only while it is on: after OK it is the one picked, after Cancel the
    // one it had before.
    if (on)
        QCOMPARE(int(dnd.CurrentKind()), before >= 0 && how != 0 ? before : kind);
    // An end that is not set is a default QDateTime, which covers both off and until turned off.
    QCOMPARE(dnd.EndsAt(), endMin < 0 ? QDateTime() : start.addSecs(endMin * 60));
}

void TestOptionsSheet::buttonsOpenTheirPages_data()
{
    QTest::addColumn<bool>("account");
    QTest::addColumn<QByteArray>("refId");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("url");
    // No referral is stored, so 1000 is sent in its place; SubRef carries the version given to the
    // sheet.
    QTest::newRow("sign-up, default referral")
        << false << QByteArray() << int(Sheet::kWebButton)
        << QByteArray("http://127.0.0.1:8080/ipl/asp/jp/j001.asp?RefID=1000&SubRef=0.8.0.197");
    // The & and = are percent-encoded, giving 7%26x%3D1; sent as they are, they would end RefID
    // and begin a parameter x.
    QTest::newRow("sign-up, referral encoded")
        << false << QByteArray("7&x=1") << int(Sheet::kWebButton)
        << QByteArray("http://127.0.0.1:8080/ipl/asp/jp/j001.asp?RefID=7%26x%3D1&SubRef=0.8.0.197");
    // The expected text stops at Tok=, since the token is worked out in the test itself.
    QTest::newRow("account page")
        << true << QByteArray() << int(Sheet::kWebButton)
        << QByteArray("http://127.0.0.1:8080/ipl/asp/MyZelto/MyZeltoMain.asp?DIDExtID=1001&Tok=");
    QTest::newRow("home page") << true << QByteArray() << int(Sheet::kHomeButton)
                               << QByteArray(
                                      "http://127.0.0.1:8080/ipl/asp/home/HomePage.asp?DIDExtID=1001&Tok=");
}

void TestOptionsSheet::buttonsOpenTheirPages()
{
    QFETCH(bool, account);
    QFETCH(QByteArray, refId);
    QFETCH(int, button);
    QFETCH(QByteArray, url);
    Identity identity = account ? Account("2125550147", "101", "246810") : Account("", "", "");
    identity.RefID = refId;
    OptionsCopies copies = COptionsModel::Take(identity, Preferences());
    QByteArrayList opened;
    // Catches the pages instead of opening a browser; returning true reports success.
    SetWebOpener([&](const QByteArray& a) {
        opened << a;
        return true;
    });
    Sheet sheet(&copies, identity, "0.8.0.197", nullptr, nullptr);
    const int page = button == Sheet::kHomeButton ? Sheet::kAboutPage : Sheet::kIdentificationPage;
    Control<QPushButton>(sheet, page, button)->click();
    // Reset before the checks: a failed check returns from the function, and the opener would be
    // left holding a reference to the destroyed list.
    SetWebOpener({});
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.first().startsWith(url), opened.first().constData());
    if (account) {
        // The token is made from the password in the field.
        const int token = CUtility::MakeWebToken("246810", "1001");
        QVERIFY(opened.first().endsWith("Tok=" + QByteArray::number(token)));
    }
}

void TestOptionsSheet::soundPageWithoutAServer_data()
{
    // What is stored, what the person does on the page, and how the sheet ends.
    QTest::addColumn<QByteArray>("storedRing");
    QTest::addColumn<bool>("storedEcho");
    QTest::addColumn<bool>("ok");
    QTest::newRow("defaults, OK") << QByteArray() << true << true;
    // The missing device must survive an OK: it is kept in the list and stays selected, so saving
    // writes it back.
    QTest::newRow("a ring device not here now, OK keeps it") << QByteArray("usb-headset") << true << true;
    QTest::newRow("echo off, cancelled") << QByteArray() << false << false;
}

void TestOptionsSheet::soundPageWithoutAServer()
{
    QFETCH(QByteArray, storedRing);
    QFETCH(bool, storedEcho);
    QFETCH(bool, ok);
    test::ScopedRegistry registry;
    SoundChoice stored;
    stored.ringDevice = storedRing;
    stored.echoCancellation = storedEcho;
    // Stored before the sheet opens, because RunOptionsSheet() is given no SoundChoice and the
    // page has to fetch it from the store.
    QVERIFY(stored.Store());
    Identity identity = Account("2125550147", "101", "246810");
    Preferences prefs;
    CountingPrompt prompt;
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<Sheet*>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        auto* ring = Control<QComboBox>(*sheet, Sheet::kSoundPage, CSoundPage::kRingDevice);
        auto* speaker = Control<QComboBox>(*sheet, Sheet::kSoundPage, CSoundPage::kSpeaker);
        auto* microphone = Control<QComboBox>(*sheet, Sheet::kSoundPage, CSoundPage::kMicrophone);
        auto* echo = Control<QCheckBox>(*sheet, Sheet::kSoundPage, CSoundPage::kEcho);
        auto* alsoDefault = Control<QCheckBox>(*sheet, Sheet::kSoundPage, CSoundPage::kRingOnDefault);
        // No sound server: "System default" alone, and a stored device under its own name.
        QCOMPARE(speaker->count(), 1);
        QCOMPARE(microphone->count(), 1);
        QCOMPARE(speaker->itemText(0), QStringLiteral("System default"));
        QCOMPARE(ring->count(), storedRing.isEmpty() ? 1 : 2);
        QCOMPARE(ring->currentData().toByteArray(), storedRing);
        QCOMPARE(echo->isChecked(), storedEcho);
        QVERIFY(!alsoDefault->isChecked());
        // Both boxes are flipped from their starting state, so a saved page and a discarded one
        // leave different values. The ring device is not touched.
        echo->setChecked(!storedEcho);
        alsoDefault->setChecked(true);
        ok ? sheet->OkButton()->click() : sheet->CancelButton()->click();
    });
    RunOptionsSheet(nullptr, identity, prefs, "0.8.0.197", nullptr, &prompt, [] { return true; });
    const SoundChoice now = SoundChoice::Load();
    QCOMPARE(now.ringDevice, storedRing);
    // With OK the flipped value is found, with Cancel the stored one: echo off, flipped on and
    // cancelled, loads as off.
    QCOMPARE(now.echoCancellation, ok ? !storedEcho : storedEcho);
    QCOMPARE(now.ringOnDefault, ok);
}

QTEST_MAIN(TestOptionsSheet)
#include "tst_optionssheet.moc"
