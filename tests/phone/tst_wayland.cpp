#include "phone/GuiWnd.h"

#include "TestHome.h"
#include "base/AccountKeys.h"
#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "platform/Registry.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace zelto;
using test::WaitFor;

// The phone under a Wayland compositor (Weston's headless back-end) with
// Qt's Wayland platform: it maps, keeps its shape with transparent corners,
// asks the compositor to move it when its body is dragged (Weston has no
// input injection, so the request is checked, not the place), and keeps no
// position of its own there.
class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void phoneMapsShapedAndAsksToBeMoved();
    void phoneBookAsksToBeMoved();
};

void TestWayland::phoneMapsShapedAndAsksToBeMoved()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("no Wayland compositor (weston and qt6-wayland are needed)");
    QVERIFY(!CGuiWnd::CanPlaceWindows());
    test::PhoneRig rig;
    QVERIFY(rig.Start());
    QVERIFY(rig.SetGui(QStringLiteral("XPos"), 100));
    QVERIFY(rig.SetGui(QStringLiteral("YPos"), 120));

    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = std::make_unique<CMainWnd>(test::RealPhone(prompt, phone));
    QVERIFY(QTest::qWaitForWindowExposed(phone, 10000));
    QVERIFY(phone->windowHandle()->flags() & Qt::FramelessWindowHint);
    QCOMPARE(phone->size(), QSize(500, 300));
    // The shape holds, and what lies outside it is transparent.
    QVERIFY(!phone->mask().isEmpty());
    QVERIFY(!phone->mask().contains(QPoint(0, 0)));
    QVERIFY(phone->mask().contains(QPoint(250, 150)));
    QVERIFY(phone->testAttribute(Qt::WA_TranslucentBackground));
    // The window's own drawing (its child buttons draw inside the shape).
    QImage drawn(phone->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    phone->render(&drawn, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(drawn.pixel(250, 150)), 255);

    // A press and a move on the body (not a button) ask for a system move.
    const QPoint body(300, 20);
    QTest::mousePress(phone->windowHandle(), Qt::LeftButton, {}, body);
    QTest::mouseMove(phone->windowHandle(), body + QPoint(30, 12));
    QVERIFY(WaitFor([&] { return phone->SystemMovesAsked() == 1; }, 2000));
    QTest::mouseRelease(phone->windowHandle(), Qt::LeftButton, {}, body + QPoint(30, 12));

    // No position is written back where the compositor places windows.
    main.reset();
    CRegKey gui;
    QVERIFY(gui.Open(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\2125550147101\\Gui")));
    QCOMPARE(gui.QueryNumber(QStringLiteral("XPos")), 100);
    QCOMPARE(gui.QueryNumber(QStringLiteral("YPos")), 120);
}

// The phone book window has no caption either: a drag of its body asks the
// compositor to move it (a move of its own would be ignored there).
void TestWayland::phoneBookAsksToBeMoved()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("no Wayland compositor (weston and qt6-wayland are needed)");
    SkinResources::Init();
    test::ScopedRegistry reg;
    QTemporaryDir home;
    PhoneBook book;
    book.Load(home.filePath(QStringLiteral("ZeltoPhoneBook.csv")));
    test::FakePrompt prompt;
    CPhoneBookWnd::Hooks hooks;
    hooks.prompt = &prompt;
    CPhoneBookWnd window(&book, std::move(hooks));
    window.ShowBook();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
    // The body below the buttons, outside the list and the title band.
    const QPoint body(window.width() / 2, 48);
    QVERIFY(window.childAt(body) == nullptr);
    QVERIFY(!CPhoneBookWnd::kTitleBand.contains(body));
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, body);
    QTest::mouseMove(window.windowHandle(), body + QPoint(30, 12));
    QVERIFY(WaitFor([&] { return window.SystemMovesAsked() == 1; }, 2000));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, body + QPoint(30, 12));
    // A press on the title band is no drag.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, CPhoneBookWnd::kTitleBand.center());
    QTest::mouseMove(window.windowHandle(), CPhoneBookWnd::kTitleBand.center() + QPoint(30, 12));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {},
                        CPhoneBookWnd::kTitleBand.center() + QPoint(30, 12));
    QTest::qWait(100);
    QCOMPARE(window.SystemMovesAsked(), 1);

    // Its place is the compositor's: the stored one is kept, the size saved.
    CRegKey key;
    QVERIFY(key.Create(RegRoot::LocalMachine, AccountKeys::PhoneBookKey()));
    QVERIFY(key.SetNumberText(QStringLiteral("ABook_XPos"), 333));
    QVERIFY(key.SetNumberText(QStringLiteral("ABook_YPos"), 444));
    key.Close();
    window.resize(window.width() + 20, window.height());
    window.SaveGeometry();
    QVERIFY(key.Open(RegRoot::LocalMachine, AccountKeys::PhoneBookKey()));
    QCOMPARE(key.QueryNumber(QStringLiteral("ABook_XPos")), 333);
    QCOMPARE(key.QueryNumber(QStringLiteral("ABook_YPos")), 444);
    QCOMPARE(key.QueryNumber(QStringLiteral("ABook_Width")), window.width());
}

// Starts Weston headless on a private socket before the application
// connects, and stops it at the end.
int main(int argc, char** argv)
{
    QTemporaryDir runtime;
    QProcess weston;
    const QString westonPath = QStandardPaths::findExecutable(QStringLiteral("weston"));
    bool haveCompositor = false;
    if (!westonPath.isEmpty() && runtime.isValid()) {
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        weston.setProcessEnvironment(env);
        weston.setStandardOutputFile(runtime.path() + QStringLiteral("/weston.log"));
        weston.setStandardErrorFile(runtime.path() + QStringLiteral("/weston.log"));
        weston.start(westonPath, {QStringLiteral("--backend=headless-backend.so"),
                                  QStringLiteral("--socket=wayland-zelto"), QStringLiteral("--idle-time=0"),
                                  QStringLiteral("--no-config")});
        const QString socket = runtime.path() + QStringLiteral("/wayland-zelto");
        for (int i = 0; i < 100 && weston.state() != QProcess::NotRunning && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        haveCompositor = QFile::exists(socket);
        if (haveCompositor) {
            qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
            qputenv("WAYLAND_DISPLAY", "wayland-zelto");
            qputenv("QT_QPA_PLATFORM", "wayland");
        }
    }
    if (!haveCompositor)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestWayland test;
        rc = QTest::qExec(&test, argc, argv);
    }
    if (weston.state() != QProcess::NotRunning) {
        weston.terminate();
        if (!weston.waitForFinished(3000))
            weston.kill();
        weston.waitForFinished(1000);
    }
    return rc;
}

#include "tst_wayland.moc"
