// Phone links as a person meets them: the program started with a tel: link
// (no copy running) logs in and shows the number; a second copy hands the
// running one a callto: link; a hostile link changes nothing. The number is
// read where a screen reader reads it, and nothing reaches the service's
// gateway until CALL is pressed.
#include "app/PhoneApp.h"

#include "RigCalls.h"
#include "TestHome.h"
#include "base/PhoneLink.h"
#include "phone/DialingPart.h"
#include "phone/GuiWnd.h"
#include "phone/LcdAccessible.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "platform/SingleInstance.h"
#include "resources/StringTable.h"

#include <QAccessible>
#include <QtTest>

#include <thread>

using namespace zelto;
using test::WaitFor;

class TestPhoneLinkRig : public QObject {
    Q_OBJECT
private slots:
    void linksFillTheDialingDisplayAndNeverDial();
};

void TestPhoneLinkRig::linksFillTheDialingDisplayAndNeverDial()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", runtime.path().toLocal8Bit()); // the instance lock

    QVERIFY(rig.Start());
    test::RigGateway farEnd(rig.home.path());
    QVERIFY(farEnd.CallClientOnLoopback());
    QString error;
    QVERIFY2(farEnd.Start(rig.service.service.get(), &error), qPrintable(error));
    auto calls = [&] { return rig.service.Ctl({QStringLiteral("calls")}); };

    // The program as main() puts it together, started by a tel: link.
    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    CPhoneApp app(test::RealPhone(prompt, phone, test::RealStart::Engine));
    app.SetPhoneLink(QStringLiteral("tel:+1-212-555-0100"));
    app.SetDialHandler([&phone](const QByteArray& number) {
        if (phone) {
            phone->OnMenuShow();
            phone->DialingPart().ShowLinkNumber(number);
        }
    });
    QVERIFY(app.InitInstance());
    QVERIFY(phone);
    auto screenText = [&] {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(phone->ScreenAccessible());
        return iface && iface->textInterface() ? iface->textInterface()->text(0, -1) : QString();
    };
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
    QVERIFY2(WaitFor([&] { return screenText().contains("(212) 555-0100"); }, 5000),
             qPrintable(screenText()));
    QCOMPARE(phone->GetMode(), int(CGuiWnd::Dialing));

    // A second copy hands over a callto: link; a hostile one changes nothing.
    auto secondCopy = [](const QString& link) {
        std::thread copy([link] {
            CSingleInstance instance(QString::fromLatin1(StringText(IDS_WINDOW_CLASS)));
            instance.SetHandOverNumber(ParsePhoneLink(link).number);
            instance.ActivateOtherCopy();
        });
        copy.join();
    };
    secondCopy(QStringLiteral("callto://+12125550122"));
    QVERIFY2(WaitFor([&] { return screenText().contains("(212) 555-0122"); }, 5000),
             qPrintable(screenText()));
    secondCopy(QStringLiteral("javascript:alert(2125550133)"));
    QTest::qWait(500);
    QVERIFY(screenText().contains("(212) 555-0122"));
    QVERIFY(!screenText().contains("0133"));

    // Nothing was dialled: the gateway saw no call until CALL.
    QTest::qWait(1000);
    QVERIFY2(!calls().contains("number="), qPrintable(calls()));
    QTest::qWait(500); // the log-in's own exchanges end first
    phone->activateWindow();
    QTest::keyClick(phone, Qt::Key_Return);
    QVERIFY2(WaitFor([&] { return calls().contains("outgoing number=12125550122"); }, 10000),
             qPrintable(calls()));
    QTest::keyClick(phone, Qt::Key_Return); // hang up
    QVERIFY(WaitFor(
        [&] { return phone->GetMode() != CGuiWnd::InCall && phone->GetMode() != CGuiWnd::Connecting; },
        10000));
    app.ExitInstance();
}

QTEST_MAIN(TestPhoneLinkRig)
#include "tst_phonelink_rig.moc"
