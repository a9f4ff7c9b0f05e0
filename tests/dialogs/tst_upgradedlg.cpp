// The upgrade prompt: its text, its three ways out and the reminder day.

#include "TestEnv.h"
#include "dialogs/UpgradeDlg.h"
#include "dialogs/UpgradeReminder.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zelto;

// Answers the upgrade prompt in four ways and checks both the result of exec() and the reminder
// day left in the registry. A second test checks the day's calculation and its storage without the
// dialog. Each data row runs between init() and cleanup(), so it gets a ScopedRegistry of its own.
class TestUpgradeDlg : public QObject {
    Q_OBJECT
private slots:
    void init() { m_reg = std::make_unique<test::ScopedRegistry>(); }
    void cleanup() { m_reg.reset(); }
    void answers_data();
    void answers();
    void reminderDay_data();
    void reminderDay();

private:
    std::unique_ptr<test::ScopedRegistry> m_reg;
};

// Upgrading leaves 0 as the reminder; the other ways out count as "later" and store 372.
void TestUpgradeDlg::answers_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<int>("reminder");
    QTest::newRow("upgrade") << 0 << true << 0;
    QTest::newRow("remind me later") << 1 << false << 372;
    QTest::newRow("Escape") << 2 << false << 372;
    QTest::newRow("close box") << 3 << false << 372;
}

void TestUpgradeDlg::answers()
{
    QFETCH(int, how);
    QFETCH(bool, upgrade);
    QFETCH(int, reminder);
    CUpgradeDlg dlg;
    // A fixed date makes the stored day predictable: 31 December 2026 is day 365, and 365 + 7 =
    // 372.
    dlg.SetToday(QDate(2026, 12, 31));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Zelto Phone"));
    QCOMPARE(dlg.TextLabel()->text().toLatin1(), LoadString(IDS_UPGRADE_TEXT));
    QVERIFY(dlg.TextLabel()->text().contains(QStringLiteral("available.  Get")));
    QVERIFY(dlg.UpgradeButton()->isDefault());
    // exec() blocks, so the answer is queued first and runs once the dialog's own event loop
    // turns.
    QTimer::singleShot(0, [&] {
        switch (how) {
        case 0:
            dlg.UpgradeButton()->click();
            break;
        case 1:
            dlg.RemindButton()->click();
            break;
        case 2:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        default:
            dlg.close();
            break;
        }
    });
    QCOMPARE(dlg.exec() == CUpgradeDlg::kUpgrade, upgrade);
    QCOMPARE(StoredReminder(), reminder);
}

// The expected day is the day of the year plus seven and does not wrap at the year's end: 1 + 7 =
// 8, 365 + 7 = 372, 366 + 7 = 373.
void TestUpgradeDlg::reminderDay_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("day");
    QTest::newRow("1 January") << QDate(2026, 1, 1) << 8;
    QTest::newRow("31 December") << QDate(2026, 12, 31) << 372;
    QTest::newRow("31 December, leap year") << QDate(2028, 12, 31) << 373;
}

void TestUpgradeDlg::reminderDay()
{
    QFETCH(QDate, today);
    QFETCH(int, day);
    QCOMPARE(ReminderDay(today), day);
    // StoreReminder takes the date, not the day computed above, so this checks that both paths
    // agree.
    QVERIFY(StoreReminder(today));
    QCOMPARE(StoredReminder(), day);
}

QTEST_MAIN(TestUpgradeDlg)
#include "tst_upgradedlg.moc"
