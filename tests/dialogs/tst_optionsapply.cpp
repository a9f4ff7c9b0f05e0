// What applying the options sheet does to the session, with the real phone
// window, the real controller and the reference service over loopback: the
// sheet is filled in and closed as a user would.

#include "TestHome.h"
#include "call/ScriptedEngine.h"
#include "dialogs/ZeltoSettingsSheet.h"
#include "phone/PhoneFakes.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zelto;
using test::WaitFor;
using Sheet = CZeltoSettingsPropertySheet;

// QtTest calls init() before and cleanup() after each data row, so every row runs with a TestHome
// of its own.
class TestOptionsApply : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void applyReachesTheSession_data();
    void applyReachesTheSession();

private:
    std::unique_ptr<test::TestHome> m_home;
};

void TestOptionsApply::init()
{
    m_home = std::make_unique<test::TestHome>(true);
}

void TestOptionsApply::cleanup()
{
    m_home.reset();
}

void TestOptionsApply::applyReachesTheSession_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ringing");
    QTest::addColumn<int>("outcome");
    QTest::newRow("nothing changed") << "(212) 555-0147"
                                     << "101"
                                     << "4321" << false << int(OptionsOutcome::NothingChanged);
    QTest::newRow("password only") << "(212) 555-0147"
                                   << "101"
                                   << "999999" << false << int(OptionsOutcome::PasswordChanged);
    QTest::newRow("another account") << "3125550100"
                                     << "7"
                                     << "999" << false << int(OptionsOutcome::AccountChanged);
    // Same input as the row above; only the ringing phone turns AccountChanged into Discarded.
    QTest::newRow("while ringing") << "3125550100"
                                   << "7"
                                   << "999" << true << int(OptionsOutcome::Discarded);
}

void TestOptionsApply::applyReachesTheSession()
{
    QFETCH(QString, number);
    QFETCH(QString, ext);
    QFETCH(QString, password);
    QFETCH(bool, ringing);
    QFETCH(int, outcome);

    test::ServiceFixture service;
    QVERIFY(service.StartWithAccount("dana"));

    test::PhoneParts parts;
    parts.prompt.answer = true; // "continue?" after a short extension or password
    // Not owned: the returned unique_ptr hands the window to CMainWnd, and this pointer only lets
    // openOptions and the test reach it. Don't use it after main is reset.
    CGuiWnd* phone = nullptr;
    QList<int> outcomes;
    QByteArrayList engineFor;
    CScriptedEngine::Script script;
    QByteArrayList log;
    // Declared after everything its callbacks capture by reference, so that an early return from a
    // failed check destroys the session first and the lists, parts and service after it.
    std::unique_ptr<CMainWnd> main;
    main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services = parts.Make();
        // Goes through c and not main, which stays empty until the constructor returns.
        services.initConference = [&c] { return c.InitializeConfManager(); };
        services.openOptions = [&](const std::function<bool()>& mayApply) {
            // Blocks until the sheet is closed; its nested event loop is what lets the filler
            // timer below reach it.
            const OptionsOutcome o = RunOptionsSheet(phone, c.GetIdentity(), c.GetPreferences(), "0.8.0.197",
                                                     phone->SoundPlayer(), &parts.prompt, mayApply);
            outcomes << int(o);
            return o;
        };
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        // Set before Init(), so a callback made from there would already find the window.
        phone = w.get();
        w->Init(c);
        return w;
    });
    // Records which account every engine is built for, so the checks can tell a restarted engine
    // from one that kept running.
    main->SetCallEngineFactory([&]() -> std::unique_ptr<ICallEngine> {
        engineFor << main->GetIdentity().Primary;
        return std::make_unique<CScriptedEngine>(&script, &log);
    });
    phone->ShowStartupCheck();
    main->Link().SetConnectBudget(std::chrono::milliseconds(1500));
    QVERIFY(WaitFor([&] { return main->State() == Ready && phone->GetSessionState() == Ready; }, 10000));
    QVERIFY(WaitFor([&] { return phone->UnreadCount() == 1; }, 10000));
    QCOMPARE(engineFor, QByteArrayList({"dana"}));
    // Taken after the first login has settled, so any further login counts as caused by the sheet.
    const quint64 loginsBefore = service.service->Notify()->Stats().logins;
    if (ringing)
        phone->EnterMode(CGuiWnd::Ringing);

    // Button 6056, then the sheet as the user fills it in.
    QTimer filler;
    filler.setInterval(10);
    QObject::connect(&filler, &QTimer::timeout, [&] {
        // The sheet may not be up on the first ticks, so the timer keeps polling every 10 ms. It
        // stops before filling in, which makes sure the sheet is filled and closed once.
        auto* sheet = qobject_cast<Sheet*>(QApplication::activeModalWidget());
        if (!sheet)
            return;
        filler.stop();
        qobject_cast<QLineEdit*>(sheet->ControlById(Sheet::kIdentificationPage, Sheet::kNumber))
            ->setText(number);
        qobject_cast<QLineEdit*>(sheet->ControlById(Sheet::kIdentificationPage, Sheet::kExtension))
            ->setText(ext);
        qobject_cast<QLineEdit*>(sheet->ControlById(Sheet::kIdentificationPage, Sheet::kPassword))
            ->setText(password);
        sheet->OkButton()->click();
    });
    filler.start();
    CMessageWindow::PostMessage(phone->Handle(), WM_COMMAND, CGuiWnd::kCmdOptions);
    QVERIFY(WaitFor([&] { return outcomes.size() == 1; }));
    QCOMPARE(outcomes.first(), outcome);

    switch (static_cast<OptionsOutcome>(outcome)) {
    case OptionsOutcome::NothingChanged:
    case OptionsOutcome::Discarded:
        // Nothing is supposed to happen, so there is no event to wait for; 300 ms gives an
        // unwanted logout or login time to show.
        QTest::qWait(300);
        QCOMPARE(main->GetIdentity().Primary, QByteArray("dana"));
        QCOMPARE(service.service->Notify()->Stats().logins, loginsBefore);
        QCOMPARE(main->State(), Ready);
        break;
    case OptionsOutcome::PasswordChanged:
        // Logged out and in again with the new password, which the service
        // refuses; the message list stays.
        QVERIFY(WaitFor([&] { return service.service->Notify()->Stats().refusedLogins > 0; }, 10000));
        QVERIFY(WaitFor([&] { return phone->GetSessionState() == InvalidLogin; }, 10000));
        QCOMPARE(main->GetIdentity().Password, QByteArray("999999"));
        QCOMPARE(phone->UnreadCount(), 1);
        // Still one entry: a new password does not build another engine.
        QCOMPARE(engineFor, QByteArrayList({"dana"}));
        break;
    case OptionsOutcome::AccountChanged: {
        // The other account logs in; the list is the new account's; the
        // engine starts again for it; the account is stored at once.
        QVERIFY(WaitFor([&] { return service.service->Notify()->SessionOf("1002") != nullptr; }, 10000));
        QVERIFY(WaitFor([&] { return main->State() == Ready; }, 10000));
        // Primary is number and extension run together: 3125550100 and 7 give 31255501007.
        QCOMPARE(main->GetIdentity().Primary, QByteArray("31255501007"));
        QCOMPARE(parts.prompt.asked.size(), 1); // the short extension, asked once
        // Waits again, as Ready does not promise that the engine factory has been called yet.
        QVERIFY(WaitFor([&] { return engineFor == QByteArrayList({"dana", "31255501007"}); }));
        QCOMPARE(phone->UnreadCount(), 0);
        CRegKey ipl;
        // Read while main still exists, so the value cannot come from anything saved at shutdown.
        QVERIFY(ipl.Open(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\IPL")));
        QCOMPARE(ipl.QueryBytes(QStringLiteral("Primary")).value_or(QByteArray()), QByteArray("31255501007"));
        break;
    }
    }
    // The refusal has to reach the user as a message, which the fake keeps apart from the yes/no
    // questions.
    if (ringing)
        QVERIFY(parts.prompt.messages.contains(LoadString(IDS_MSG_OPTIONS_DURING_CALL)));
    main.reset();
}

QTEST_MAIN(TestOptionsApply)
#include "tst_optionsapply.moc"
