#include "skin/ResizableDialog.h"

#include <QSizeGrip>
#include <QtTest>

using namespace zelto;

// The resizable window base on Qt's offscreen platform: anchored controls
// follow the size change, the creation size is the minimum, minimising
// moves nothing, and the grip sits in the corner.
class TestResizableDialog : public QObject {
    Q_OBJECT
private slots:
    void anchorsFollowTheSizeChange();
    void creationSizeIsTheMinimum();
};

void TestResizableDialog::anchorsFollowTheSizeChange()
{
    CResizableDialog dlg(QSize(200, 100));
    auto place = [&](int flags, QRect r) {
        auto* w = new QWidget(&dlg);
        w->setGeometry(r);
        dlg.AddAnchor(w, flags);
        return w;
    };
    QWidget* fixed = place(0, QRect(5, 5, 10, 10));
    QWidget* right = place(CResizableDialog::MoveRight, QRect(150, 5, 20, 10));
    QWidget* down = place(CResizableDialog::MoveDown, QRect(5, 80, 20, 10));
    QWidget* both = place(CResizableDialog::MoveRight | CResizableDialog::MoveDown, QRect(150, 80, 20, 10));
    QWidget* stretch =
        place(CResizableDialog::StretchRight | CResizableDialog::StretchDown | CResizableDialog::MoveRight,
              QRect(10, 20, 100, 50));
    QWidget* gone = place(CResizableDialog::MoveRight, QRect(1, 1, 1, 1));
    delete gone;

    // The first size event reports the creation size and moves nothing.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(stretch->geometry(), QRect(10, 20, 100, 50));

    dlg.resize(260, 130);
    QTRY_COMPARE(stretch->geometry(), QRect(10, 20, 160, 80));
    QCOMPARE(fixed->geometry(), QRect(5, 5, 10, 10));
    QCOMPARE(right->geometry(), QRect(210, 5, 20, 10));
    QCOMPARE(down->geometry(), QRect(5, 110, 20, 10));
    QCOMPARE(both->geometry(), QRect(210, 110, 20, 10));
    QCOMPARE(dlg.SizeGrip()->geometry().bottomRight(), QPoint(259, 129));

    // Minimising and restoring moves nothing.
    dlg.showMinimized();
    QCoreApplication::processEvents();
    dlg.showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(stretch->geometry(), QRect(10, 20, 160, 80));
}

void TestResizableDialog::creationSizeIsTheMinimum()
{
    CResizableDialog dlg(QSize(200, 100));
    QCOMPARE(dlg.CreationSize(), QSize(200, 100));
    QCOMPARE(dlg.minimumSize(), QSize(200, 100));
    dlg.resize(50, 40);
    QCOMPARE(dlg.size(), QSize(200, 100));
}

QTEST_MAIN(TestResizableDialog)
#include "tst_resizabledialog.moc"
