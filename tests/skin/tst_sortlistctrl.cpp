/*
 * Each test builds a fresh CSortListCtrl through MakeList, sorts it with SortTextItems and reads
 * the rows back with Texts. MakeList stamps the original row number into column 1 and into the
 * user data, so a test can tell which row went where and not just what the texts are. The bool
 * result of SortTextItems is checked as well, since a refused sort must leave the header's arrow
 * alone. The last test shows the list and measures the arrow's painted pixels.
 */
#include "skin/SortListCtrl.h"

#include <QtTest>

using namespace zelto;

namespace {

// The caller owns the returned list; the tests put it straight into a unique_ptr, and the list in
// turn owns its rows.
CSortListCtrl* MakeList(const QStringList& texts)
{
    auto* list = new CSortListCtrl;
    list->setColumnCount(2);
    for (int i = 0; i < texts.size(); ++i) {
        auto* row = new QTreeWidgetItem(QStringList{texts[i], QString::number(i)});
        row->setData(0, Qt::UserRole, i);
        list->addTopLevelItem(row);
    }
    return list;
}

QStringList Texts(const CSortListCtrl& list, int column = 0)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        out << list.topLevelItem(i)->text(column);
    return out;
}

} // namespace

// The sorting list without a display: its order (punctuation and case
// ignored, by code point), the rows' data and selection moving with them,
// and the header's arrow.
class TestSortListCtrl : public QObject {
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void rowsKeepTheirDataAndSelection();
    void fewerThanTwoRowsLeaveTheArrow();
    void arrowPointsUpForAscending();
};

void TestSortListCtrl::order_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("mixed case") << QStringList{"bob", "Alice", "carl", "ALAN"} << true
                                << QStringList{"ALAN", "Alice", "bob", "carl"};
    QTest::newRow("descending") << QStringList{"bob", "Alice", "carl"} << false
                                << QStringList{"carl", "bob", "Alice"};
    // Case folding turns Ä (U+00C4) into ä (U+00E4), which sorts before é (U+00E9), and both lie
    // past z (U+007A). A locale's collation would put Ängel first instead.
    QTest::newRow("non-ASCII by code point") << QStringList{"Zoë", "émile", "Zoe", "Ängel", "zz"} << true
                                             << QStringList{"Zoe", "Zoë", "zz", "Ängel", "émile"};
    // The emoji is stored as surrogates starting with 0xD83D, so comparing 16-bit units would put
    // it before U+FF21. Whole code points put 0x1F600 last.
    QTest::newRow("beyond the BMP after the BMP")
        << QStringList{QString::fromUtf8("\U0001F600"), QString(QChar(0xFF21)), "a"} << true
        << QStringList{"a", QString(QChar(0xFF21)), QString::fromUtf8("\U0001F600")};
    // Without punctuation and spaces both long rows read 2125550100, so they tie and stay in input
    // order.
    QTest::newRow("equal numbers keep their order")
        << QStringList{"(212) 555-0100", "2", "212-555-0100", "1"} << true
        << QStringList{"1", "2", "(212) 555-0100", "212-555-0100"};
    QTest::newRow("equal up to case keep their order")
        << QStringList{"b", "B", "a-b", "ab"} << true << QStringList{"a-b", "ab", "b", "B"};
}

void TestSortListCtrl::order()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, ascending);
    QFETCH(QStringList, sorted);
    std::unique_ptr<CSortListCtrl> list(MakeList(rows));
    QVERIFY(list->SortTextItems(0, ascending));
    QCOMPARE(Texts(*list), sorted);
}

void TestSortListCtrl::rowsKeepTheirDataAndSelection()
{
    std::unique_ptr<CSortListCtrl> list(MakeList({"c", "a", "d", "b"}));
    list->topLevelItem(0)->setSelected(true); // "c"
    list->topLevelItem(3)->setSelected(true); // "b"
    // Only rows 1..3 ("a", "d", "b").
    QVERIFY(list->SortTextItems(0, true, 1, 3));
    QCOMPARE(Texts(*list), (QStringList{"c", "a", "b", "d"}));
    // The range is inclusive and row 0 stays put although "c" is not the smallest. "b" came from
    // row 3 and "d" from row 2, hence 0, 1, 3, 2.
    QCOMPARE(Texts(*list, 1), (QStringList{"0", "1", "3", "2"}));
    QCOMPARE(list->topLevelItem(2)->data(0, Qt::UserRole).toInt(), 3);
    QVERIFY(list->topLevelItem(0)->isSelected());
    QVERIFY(list->topLevelItem(2)->isSelected());
    // A count of two proves that no selection was left behind at row 3, where "b" used to be.
    QCOMPARE(list->selectedItems().size(), 2);
}

void TestSortListCtrl::fewerThanTwoRowsLeaveTheArrow()
{
    std::unique_ptr<CSortListCtrl> list(MakeList({"a", "b"}));
    QVERIFY(list->SortTextItems(1, false));
    std::unique_ptr<CSortListCtrl> one(MakeList({"a"}));
    // The arrow starts on another column and direction than the refused sort asks for, so any
    // change would show.
    one->SortHeader()->SetSortImage(1, false);
    QVERIFY(!one->SortTextItems(0, true));
    QCOMPARE(one->SortHeader()->SortColumn(), 1);
    QVERIFY(!one->SortHeader()->Ascending());
    QVERIFY(!list->SortTextItems(2, true)); // no such column
    QVERIFY(!list->SortTextItems(0, true, 1, 1));
    QCOMPARE(list->SortHeader()->SortColumn(), 1);
    // SetSortImage returns the column that had the arrow before the call, here 1.
    QCOMPARE(list->SortHeader()->SetSortImage(0, true), 1);
}

void TestSortListCtrl::arrowPointsUpForAscending()
{
    std::unique_ptr<CSortListCtrl> list(MakeList({"b", "a"}));
    list->resize(300, 120);
    list->setColumnWidth(0, 120);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // The arrow's rows: the wide end at the bottom for ascending, at the
    // top for descending (counted in the right part of the sorted section).
    auto arrowRows = [&](bool ascending) {
        list->SortTextItems(0, ascending);
        CSortHeaderCtrl* header = list->SortHeader();
        const QImage img = header->grab().toImage();
        const int right = header->sectionViewportPosition(0) + header->sectionSize(0);
        // One pixel near the section's top right corner gives the background colour; a pixel that
        // differs from it counts as arrow.
        const QRgb face = img.pixel(right - 3, 1);
        QList<int> widths;
        for (int y = 2; y < img.height() - 2; ++y) {
            int n = 0;
            for (int x = right - 40; x < right - 2; ++x)
                n += img.pixel(x, y) != face;
            if (n)
                widths << n;
        }
        return widths;
    };
    const QList<int> up = arrowRows(true);
    QVERIFY(up.size() >= 3);
    QVERIFY2(up.first() < up.last(), "ascending: narrow at the top");
    const QList<int> down = arrowRows(false);
    QVERIFY2(down.first() > down.last(), "descending: narrow at the bottom");
}

QTEST_MAIN(TestSortListCtrl)
#include "tst_sortlistctrl.moc"
