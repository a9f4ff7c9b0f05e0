// The desktop session ends (SIGTERM) while the phone window's exit question
// is open: the program closes and saves, the question's handler comes back
// to a window that still exists, and the window goes only after that. Run
// under AddressSanitizer as well: no use after free, no leak.
#include "TestHome.h"
#include "app/PhoneApp.h"
#include "phone/GuiWnd.h"
#include "phone/MessageBoxPrompt.h"
#include "phone/PhoneFakes.h"
#include "platform/UserMessages.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace zelto;

class TestExitQuestion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sigtermWhileTheExitQuestionIsOpen_data();
    void sigtermWhileTheExitQuestionIsOpen();
};

void TestExitQuestion::initTestCase()
{
    SkinResources::Init();
    SkinResources::InstallFonts();
}

void TestExitQuestion::sigtermWhileTheExitQuestionIsOpen_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Exit in the tray menu") << true;
    QTest::newRow("the desktop's close") << false;
}

void TestExitQuestion::sigtermWhileTheExitQuestionIsOpen()
{
    QFETCH(bool, fromMenu);
    test::TestHome home;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", runtime.path().toLocal8Bit()); // the instance lock

    CMessageBoxPrompt prompt;
    QPointer<CGuiWnd> phone;
    CPhoneApp app([&](CMainWnd& controller) -> std::unique_ptr<CMessageWindow> {
        controller.SetUserPrompt(&prompt);
        CGuiWnd::Services services;
        services.prompt = &prompt;
        auto window = std::make_unique<CGuiWnd>(std::move(services));
        window->Init(controller);
        window->ShowStartupCheck();
        phone = window.get();
        return window;
    });
    QVERIFY(app.InitInstance());
    QVERIFY(phone);

    // Once the question is up, the session manager's SIGTERM arrives.
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() && !asked) {
            asked = true;
            ::raise(SIGTERM);
        }
    });
    watch.start(10);
    if (fromMenu) {
        CMessageWindow::PostMessage(phone->Handle(), WM_COMMAND, CGuiWnd::kCmdExit);
        QTRY_VERIFY_WITH_TIMEOUT(asked && !app.MainWindow()->PhoneWindow(), 10000);
    } else {
        phone->close(); // returns once the question has ended
    }
    watch.stop();
    QVERIFY(asked);
    // The controller closed and let go of the window; the window itself
    // goes from the event loop, now that no handler of its own runs.
    QCOMPARE(app.MainWindow()->PhoneWindow(), WindowHandle(0));
    QTRY_VERIFY_WITH_TIMEOUT(phone.isNull(), 5000);
    app.ExitInstance();
    // The controller asked the application to quit: let a loop take that,
    // so the next row's question gets a loop of its own again.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

QTEST_MAIN(TestExitQuestion)
#include "tst_exitquestion.moc"
