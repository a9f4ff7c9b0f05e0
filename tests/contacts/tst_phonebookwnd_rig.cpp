/*
 * Grabs one patch of the desktop, puts a filled phone book window over exactly that patch, grabs
 * it again and compares pixels. Corner pixels must match the first grab, since nothing of the
 * window may cover them, and inner pixels must match what the window draws of itself. The order
 * matters: the first grab has to come before the window is shown, and the second after it has been
 * exposed and painted.
 */
#include "contacts/PhoneBookWnd.h"

#include "TestEnv.h"
#include "contacts/PhoneBook.h"
#include "skin/SkinResources.h"
#include "skin/SortListCtrl.h"

#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QtTest>

using namespace zelto;

// The phone book window as a real X window on the desktop rig: its rounded
// shape shows what lies beneath at the corners. A screenshot is kept in
// build/test-artefacts/phonebook-rig.png (the one in docs/ comes from it).
class TestPhoneBookWndRig : public QObject {
    Q_OBJECT
private slots:
    void shapedWindowOnTheDesktop();
};

void TestPhoneBookWndRig::shapedWindowOnTheDesktop()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    SkinResources::Init();
    SkinResources::InstallFonts();
    test::ScopedRegistry reg;
    QTemporaryDir dir;
    PhoneBook book;
    book.Load(dir.filePath(QStringLiteral("msg/ZeltoPhoneBook.csv")));
    book.Add("Ames", "Dana", "(212) 555-0100", "dana@example.com");
    book.Add("Bell", "Ezra", "617-555-0111", "ezra@example.com");
    book.Add("Øster", "Zoë", "1 (312) 555-0122", "");
    book.Add("Dunn", "Émile", "555-0199", "emile@example.com");
    book.Add("Park", "Jun", "011 44 20 7946 0000", "jun@example.com");

    CPhoneBookWnd wnd(&book, {});
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect place(100, 100, 420, 260);
    const QImage before =
        screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    wnd.move(place.topLeft());
    wnd.resize(place.size());
    const int widths[] = {80, 80, 110, 125};
    for (int c = 0; c < 4; ++c)
        wnd.List()->setColumnWidth(c, widths[c]);
    wnd.ShowBook();
    wnd.EnableCalling();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    // Clicked and typed after exposure, so the kept screenshot has a header click and a search
    // applied.
    wnd.OnHeaderClick(CPhoneBookWnd::LastNameColumn);
    wnd.SearchEdit()->setText(QStringLiteral("d"));
    QTest::qWait(300); // let the X server show the last paint

    const QImage after = screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    // The patch is 420 by 260 pixels, so its last column is 419 and its last row 259.
    for (const QPoint corner : {QPoint(0, 0), QPoint(419, 0), QPoint(0, 259), QPoint(419, 259)})
        QCOMPARE(after.pixel(corner), before.pixel(corner));
    // Converted to the format of the screen grab, so that a different colour depth or alpha
    // channel cannot make equal pixels compare as different.
    const QImage drawn = wnd.grab().toImage().convertToFormat(after.format());
    for (const QPoint inside : {QPoint(210, 30), QPoint(30, 60), QPoint(400, 200)})
        QCOMPARE(after.pixel(inside), drawn.pixel(inside));

    const QString artefacts = qEnvironmentVariable("ZELTO_BINARY_DIR") + QStringLiteral("/test-artefacts");
    QDir().mkpath(artefacts);
    QVERIFY(after.save(artefacts + QStringLiteral("/phonebook-rig.png")));
}

QTEST_MAIN(TestPhoneBookWndRig)
#include "tst_phonebookwnd_rig.moc"
