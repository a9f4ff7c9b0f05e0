#include "phone/GuiWnd.h"

#include "TestHome.h"
#include "phone/LcdMarkup.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "platform/Registry.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QtTest>

using namespace zelto;
using test::WaitFor;

// The phone at twice the pixel density, as an X window on the rig: the
// program runs itself once at QT_SCALE_FACTOR=1 and once at 2, each copy
// grabbing its window from the X server. At 2 the window has twice the
// pixels and draws its 2x art: its edges are sharper than the 1x grab
// scaled up. The grabs are kept in build/test-artefacts/.
class TestHiDpiRig : public QObject {
    Q_OBJECT
private slots:
    void twiceTheDensityIsSharper();
    void grabOnce();
};

namespace {

// Mean absolute difference between neighbouring pixels, over a region:
// what blurring by scaling up takes away.
double EdgeEnergy(const QImage& image, const QRect& area)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    qint64 n = 0;
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const QRgb p = img.pixel(x, y), r = img.pixel(x + 1, y), d = img.pixel(x, y + 1);
            sum += std::abs(qGray(p) - qGray(r)) + std::abs(qGray(p) - qGray(d));
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace

// The child: starts the phone against the reference service, waits for it
// to stand by and saves what the X server shows of its window.
void TestHiDpiRig::grabOnce()
{
    const QString out = qEnvironmentVariable("ZELTO_HIDPI_GRAB");
    if (out.isEmpty())
        QSKIP("run by twiceTheDensityIsSharper");
    test::PhoneRig rig;
    QVERIFY(rig.Start());
    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = std::make_unique<CMainWnd>(test::RealPhone(prompt, phone));
    QVERIFY(QTest::qWaitForWindowExposed(phone));
    QVERIFY(WaitFor(
        [&] {
            return LcdMarkup::StripTags(phone->Lcd().Line(1).text + phone->Lcd().Line(2).text)
                .contains("standing by");
        },
        15000));
    QTest::qWait(300);
    const QImage shot = phone->screen()->grabWindow(phone->winId()).toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(out));
    main.reset();
}

void TestHiDpiRig::twiceTheDensityIsSharper()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    const QString artefacts = qEnvironmentVariable("ZELTO_BINARY_DIR") + QStringLiteral("/test-artefacts");
    QDir().mkpath(artefacts);
    QImage shots[2];
    for (int scale : {1, 2}) {
        const QString file = artefacts + QStringLiteral("/phone-hidpi-%1x.png").arg(scale);
        QFile::remove(file);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ZELTO_HIDPI_GRAB"), file);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("grabOnce")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(shots[scale - 1].load(file));
    }
    const QSize logical = shots[0].size();
    QCOMPARE(logical, QSize(500, 300));
    QCOMPARE(shots[1].size(), logical * 2);

    // The keypad and buttons (no clock, no changing text).
    const QRect keypad(20, 150, 460, 140);
    const QRect keypad2x(keypad.topLeft() * 2, keypad.size() * 2);
    const QImage scaledUp = shots[0].scaled(logical * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sharp = EdgeEnergy(shots[1], keypad2x);
    const double blurred = EdgeEnergy(scaledUp, keypad2x);
    qInfo("edge energy at 2x %.2f, 1x scaled up %.2f", sharp, blurred);
    QVERIFY2(sharp > blurred * 1.15, qPrintable(QStringLiteral("%1 vs %2").arg(sharp).arg(blurred)));
}

QTEST_MAIN(TestHiDpiRig)
#include "tst_hidpi_rig.moc"
