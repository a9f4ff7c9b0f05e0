/*
 * Checks the LCD markup functions on byte arrays alone: removing tags, wrapping, splitting text
 * into slots and fitting it to a width. The functions ask a callback for widths, and the tests
 * pass one that counts characters, so results can be worked out by hand. Data functions fill
 * tables, and the test of the same name runs once for each row. LayoutText is held to the same
 * breaking rule as WordWrap, plus line ends, a slot limit and the carrying of open bold.
 */
#include "phone/LcdMarkup.h"

#include <QTest>

using namespace zelto;
using namespace zelto::LcdMarkup;

namespace {

// Every character is ten pixels wide: widths are easy to reason about.
int tenEach(const QByteArray& text)
{
    return int(text.size()) * 10;
}

// Lays text out in at most ten slots. Tags are stripped before measuring, so "<B>" takes no width.
QList<QByteArray> layout(const QByteArray& text, int limit = 277)
{
    return LayoutText(text, limit, 10, [](const QByteArray& t) { return tenEach(StripTags(t)); });
}

} // namespace

// The screen's markup without drawing: splitting into slots, wrapping,
// cutting and the shortening of a list row's first column.
class TestLcdMarkup : public QObject {
    Q_OBJECT

private slots:
    void stripTags();
    void wordWrap_data();
    void wordWrap();
    void layout_data();
    void layout();
    void fitToWidth();
    void firstColumn_data();
    void firstColumn();
};

void TestLcdMarkup::stripTags()
{
    QCOMPARE(StripTags("<N><B>a</B><U>b</U><L>c</L><2>d<3>e<4>f"), QByteArray("abcdef"));
    // "<N>" goes first, so a tag that it splits is put together and removed.
    QCOMPARE(StripTags("<<N>B>x"), QByteArray("x"));
    // Unknown tags stay.
    QCOMPARE(StripTags("<X>"), QByteArray("<X>"));
}

void TestLcdMarkup::wordWrap_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("fits") << 200 << QByteArray("hello world") << QByteArray("hello world") << QByteArray();
    QTest::newRow("break at last fit")
        << 55 << QByteArray("hello world foo") << QByteArray("hello") << QByteArray("world foo");
    // Both "ab" (20) and "ab cd" (50) fit in 115 and "ab cd efghijkl" (140) does not, so the last
    // break that fits wins.
    QTest::newRow("two fits") << 115 << QByteArray("ab cd efghijkl mn") << QByteArray("ab cd")
                              << QByteArray("efghijkl mn");
    QTest::newRow("last word too long")
        << 55 << QByteArray("ab cdefgh") << QByteArray("ab") << QByteArray("cdefgh");
    QTest::newRow("no space after last fit")
        << 50 << QByteArray("abcd efgh") << QByteArray("abcd") << QByteArray("efgh");
    // Breaking at the leading space would give an empty head. " abcd" stays whole although its 50
    // pixels exceed 35.
    QTest::newRow("leading space is no break")
        << 35 << QByteArray(" abcd ef") << QByteArray(" abcd") << QByteArray("ef");
    QTest::newRow("tags are not measured")
        << 55 << QByteArray("<B>hello</B> world") << QByteArray("<B>hello</B>") << QByteArray("world");
    // An over-wide first word stays whole on the first part.
    QTest::newRow("first word too wide")
        << 55 << QByteArray("abcdefgh ij kl") << QByteArray("abcdefgh") << QByteArray("ij kl");
    // With no space to break at, the whole word becomes the head and the rest is empty.
    QTest::newRow("one long word") << 55 << QByteArray("abcdefghij") << QByteArray("abcdefghij")
                                   << QByteArray();
}

void TestLcdMarkup::wordWrap()
{
    QFETCH(int, limit);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rest);
    const Split s = WordWrap(limit, line, [](const QByteArray& t) { return tenEach(t); });
    QCOMPARE(s.head, head);
    QCOMPARE(s.rest, rest);
}

void TestLcdMarkup::layout_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("one line") << QByteArray("You have no messages.<N>") << 277
                              << QList<QByteArray>{"You have no messages."};
    // Each "<N>" ends one slot, so a leading or doubled one makes an empty slot. Bold left open
    // stops at the line end: slot 3 is "", not "<B>".
    QTest::newRow("call ended")
        << QByteArray("<N><B>The call has ended.<N><N><B>Thank you for using Zelto.<N>") << 277
        << QList<QByteArray>{"", "<B>The call has ended.", "", "<B>Thank you for using Zelto."};
    // Only text ended by "<N>" reaches a slot, so this gives no lines at all.
    QTest::newRow("no line end") << QByteArray("Nothing to show") << 277 << QList<QByteArray>{};
    QTest::newRow("tail dropped") << QByteArray("shown<N>never shown") << 277 << QList<QByteArray>{"shown"};
    // "a bold" is 60 wide and "a bold words" 120, so the break falls inside the span and "<B>" is
    // put before the second part.
    QTest::newRow("open bold carries")
        << QByteArray("a <B>bold words here<N>") << 95 << QList<QByteArray>{"a <B>bold", "<B>words here"};
    QTest::newRow("closed bold does not") << QByteArray("a <B>bold</B> words here<N>") << 95
                                          << QList<QByteArray>{"a <B>bold</B>", "words here"};
    // A line takes two slots at most: the second part stays whole however far it passes the limit.
    QTest::newRow("rest is not wrapped again") << QByteArray("aa bbbbbbbbbbbbbbbbbbbbbbbbbbb cc<N>") << 55
                                               << QList<QByteArray>{"aa", "bbbbbbbbbbbbbbbbbbbbbbbbbbb cc"};
    QByteArray twelve;
    QList<QByteArray> ten;
    for (int i = 1; i <= 12; ++i) {
        twelve += QByteArray::number(i) + "<N>";
        if (i <= 10)
            ten.append(QByteArray::number(i));
    }
    QTest::newRow("beyond ten slots dropped") << twelve << 277 << ten;
    // "aaaa" takes slot ten, and "bbbb" has no slot left.
    QTest::newRow("wrap at slot ten drops the rest")
        << QByteArray("1<N>2<N>3<N>4<N>5<N>6<N>7<N>8<N>9<N>aaaa bbbb<N>") << 55
        << QList<QByteArray>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "aaaa"};
}

void TestLcdMarkup::layout()
{
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(QList<QByteArray>, lines);
    // The "::" is needed: inside the class, plain layout would find this test method instead of
    // the helper.
    QCOMPARE(::layout(text, limit), lines);
}

void TestLcdMarkup::fitToWidth()
{
    auto w = [](const QByteArray& t) { return tenEach(t); };
    Split s = FitToWidth("abcdef", 100, w);
    QCOMPARE(s.head, QByteArray("abcdef"));
    QVERIFY(s.rest.isEmpty());
    s = FitToWidth("abcdef", 40, w); // below the limit: three characters
    QCOMPARE(s.head, QByteArray("abc"));
    QCOMPARE(s.rest, QByteArray("def"));
    s = FitToWidth("abcdef", 5, w); // never fewer than one
    QCOMPARE(s.head, QByteArray("a"));
    QCOMPARE(s.rest, QByteArray("bcdef"));
    // The minimum of one character does not apply to empty text, which gives two empty parts.
    s = FitToWidth("", 5, w);
    QVERIFY(s.head.isEmpty() && s.rest.isEmpty());
}

void TestLcdMarkup::firstColumn_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("column2");
    QTest::addColumn<QByteArray>("shown");
    // Ten pixels a character; with column 2 at 100 a first column of up to
    // 9 characters fits, and a cut keeps what is narrower than 85.
    QTest::newRow("fits") << QByteArray("Maria<2>Today<3>0:42") << 100 << QByteArray("Maria");
    QTest::newRow("exactly fits") << QByteArray("Maria Lop<2>x") << 100 << QByteArray("Maria Lop");
    // The full name is 140 wide and too long for 130. With the first word cut to its initial it is
    // 110 and fits.
    QTest::newRow("three words shortened")
        << QByteArray("John Quincy Ad<2>Today<3>0:42") << 130 << QByteArray("J.Quincy Ad");
    // "J.Quincy Adams" is still 140 wide, so eight characters (80, below 85) are kept. The dots
    // come on top and are not counted in the 85.
    QTest::newRow("shortened then cut")
        << QByteArray("John Quincy Adams<2>Today<3>0:42") << 100 << QByteArray("J.Quincy...");
    QTest::newRow("number only cut") << QByteArray("(212) 555-0187<2>Today") << 100
                                     << QByteArray("(212) 55...");
    // With no space to start from, the whole word follows the initial: "B.Bartholomew", then cut
    // to eight characters.
    QTest::newRow("no space in row") << QByteArray("Bartholomew<2>Today") << 100 << QByteArray("B.Bartho...");
}

void TestLcdMarkup::firstColumn()
{
    QFETCH(QByteArray, row);
    QFETCH(int, column2);
    QFETCH(QByteArray, shown);
    const QByteArray column1 = row.left(row.indexOf("<2>"));
    QCOMPARE(FitFirstColumn(column1, row, column2, [](const QByteArray& t) { return tenEach(t); }), shown);
}

// No application object is made. That is enough here because no test touches a font or a widget.
QTEST_APPLESS_MAIN(TestLcdMarkup)
#include "tst_lcdmarkup.moc"
