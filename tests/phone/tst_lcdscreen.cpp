/*
 * Renders the LCD into an image in memory and compares it with rows painted directly by QPainter.
 * Before each test a fresh surface and screen are made; the test fills slots, calls paint, and
 * cuts the same slot out of the surface and the expected image. The screen draws into the surface
 * it was given by pointer and shares its mutex with the test. Slot positions follow from the line
 * count, so that must be set before an expected image is built. Other tests cover clipping,
 * locking between threads, double density and the text given to screen readers.
 */
#include "phone/LcdScreen.h"

#include "phone/LcdAccessible.h"

#include "phone/LcdMarkup.h"
#include "skin/SkinResources.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QRecursiveMutex>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace zelto;

namespace {

// The screen's place on the surface. DrawBitmapAt and DrawTextAt count from its top left corner,
// so 79,80 lands on surface pixel 91,176.
const QRect kLcd(12, 96, 287, 160);

// A stretch of text in one weight. Tags appear in it only where the screen is expected to draw
// them as plain characters.
struct Run {
    QByteArray text;
    bool bold;
};

} // namespace

// The LCD screen drawn into an off-screen surface: what each slot shows is
// compared, pixel for pixel, with the same texts drawn directly in the
// fonts the markup asks for.
class TestLcdScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void geometryAndFonts();
    void setTextFillsAndEmptiesSlots();
    void boldSpans_data();
    void boldSpans();
    void sixLinesAreBold();
    void openBoldCarriesOverWrap();
    void emptySlotsShowOnlyBackground();
    void columnsRows();
    void clipRegionLimitsPaint();
    void directDrawsWaitForTheLock();
    void directTextUsesSizeAndColour();
    void twiceDensityKeepsGeometry();
    void screenReadersReadWhatIsShown();

private:
    QImage background() const;
    QImage expectRuns(const QList<Run>& runs, int slot) const;
    QImage row(const QImage& image, int slot) const;
    void paint();

    QImage m_surface;
    QRecursiveMutex m_lock;
    // Declared last and so destroyed first, before the surface and the mutex it was given pointers
    // to.
    std::unique_ptr<CLcdScreen> m_lcd;
};

void TestLcdScreen::initTestCase()
{
    QVERIFY2(SkinResources::InstallFonts(), "Liberation Sans (fonts-liberation2) is needed");
}

// Qt Test calls this before each test function and each data row, so no slot, flag or line count
// passes from one to the next. A new screen starts with ten lines.
void TestLcdScreen::init()
{
    m_surface = QImage(500, 300, QImage::Format_RGB32);
    m_surface.fill(Qt::darkGray);
    m_lcd = std::make_unique<CLcdScreen>();
    m_lcd->Create(&m_surface, kLcd.x(), kLcd.y(), kLcd.width(), kLcd.height(), &m_lock, nullptr);
}

void TestLcdScreen::paint()
{
    m_lcd->Paint(false);
}

// Starts from the same grey fill as init, so the result can also be compared outside the screen's
// rectangle.
QImage TestLcdScreen::background() const
{
    QImage img(500, 300, QImage::Format_RGB32);
    img.fill(Qt::darkGray);
    SkinBitmap strip;
    strip.Load(372);
    QPainter p(&img);
    strip.DrawStretched(kLcd.x(), kLcd.y(), kLcd.width(), kLcd.height(), p);
    return img;
}

// The texts of one slot drawn one after the other in the regular or the
// bold font, as the markup intends.
QImage TestLcdScreen::expectRuns(const QList<Run>& runs, int slot) const
{
    QImage img = background();
    QPainter p(&img);
    p.setPen(QColor(0x00, 0x33, 0x66));
    int x = kLcd.x() + 4;
    // Slots count from 1. With nine lines of 17 pixels, slot 2 starts at 96 + 17 = 113.
    const int top = kLcd.y() + (slot - 1) * m_lcd->LineHeight();
    for (const Run& r : runs) {
        const QFont& f = r.bold ? m_lcd->BoldFont() : m_lcd->RegularFont();
        p.setFont(f);
        const QString s = QString::fromLatin1(r.text);
        // drawText at a point takes y as the baseline, so the ascent is added to bring the top of
        // the text to the top of the slot.
        p.drawText(QPoint(x, top + QFontMetrics(f).ascent()), s);
        // Each run starts where the last one ended, measured in that run's own font, since bold
        // text is usually wider.
        x += QFontMetrics(f).horizontalAdvance(s);
    }
    return img;
}

// Uses the line height in force at the time of the call. With nine lines the slots cover 153 of
// the 160 pixels, so the lowest 7 are not compared.
QImage TestLcdScreen::row(const QImage& image, int slot) const
{
    const int h = m_lcd->LineHeight();
    return image.copy(QRect(kLcd.x(), kLcd.y() + (slot - 1) * h, kLcd.width(), h));
}

void TestLcdScreen::geometryAndFonts()
{
    // Ten less than the screen's width of 287.
    QCOMPARE(m_lcd->WrapLimit(), 277);
    // The heights match 160 divided by the line count and rounded down: 16 for ten lines, 17 for
    // nine, 26 for six.
    QCOMPARE(m_lcd->LineHeight(), 16);
    m_lcd->SetLineCount(9);
    QCOMPARE(m_lcd->LineHeight(), 17);
    m_lcd->SetLineCount(6);
    QCOMPARE(m_lcd->LineHeight(), 26);
    // QFontInfo reports the font really in use, so a silent fallback to another family fails here.
    QCOMPARE(QFontInfo(m_lcd->RegularFont()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(m_lcd->TextColor(), QRgb(0x003366));
    m_lcd->SetHighlightColor(0xFF123456); // only the low 24 bits are kept
    QCOMPARE(m_lcd->HighlightColor(), QRgb(0x123456));
}

void TestLcdScreen::setTextFillsAndEmptiesSlots()
{
    m_lcd->SetLineCount(9);
    // Fills slot 10 as well, one beyond the line count of nine, to show later that SetText leaves
    // it alone.
    for (int i = 1; i <= 10; ++i)
        m_lcd->SetLine(i, "old");
    // Sets the columns flag on slot 2. SetText must clear it together with the text, or a plain
    // line would later be drawn as a list row.
    m_lcd->SetColumnsLine(2, true, true);
    m_lcd->SetText("You have no messages.<N>");
    QCOMPARE(m_lcd->Line(1).text, QByteArray("You have no messages."));
    for (int i = 2; i <= 9; ++i) {
        QVERIFY(m_lcd->Line(i).text.isEmpty());
        QVERIFY(!m_lcd->Line(i).columns);
    }
    // Slots above the line count keep their contents.
    QCOMPARE(m_lcd->Line(10).text, QByteArray("old"));
    m_lcd->SetText("no line end");
    for (int i = 1; i <= 9; ++i)
        QVERIFY(m_lcd->Line(i).text.isEmpty());
}

void TestLcdScreen::boldSpans_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<Run>>("runs");
    QTest::newRow("closed span") << QByteArray("press <B>'CALL'</B> now.")
                                 << QList<Run>{{"press ", false}, {"'CALL'", true}, {" now.", false}};
    QTest::newRow("open span") << QByteArray("Dial <B>the number")
                               << QList<Run>{{"Dial ", false}, {"the number", true}};
    // A closing tag counts only after an opening one; before that it is drawn as it stands.
    QTest::newRow("close before open is text")
        << QByteArray("</B>closing first") << QList<Run>{{"</B>closing first", false}};
    // Inside an open span a second "<B>" is drawn as text, and the first "</B>" ends the span.
    QTest::newRow("second open is text")
        << QByteArray("a<B>b<B>c</B>d") << QList<Run>{{"a", false}, {"b<B>c", true}, {"d", false}};
    // "<2>" and "<3>" separate columns only in slots marked with SetColumnsLine, which this test
    // never calls.
    QTest::newRow("column tags are text") << QByteArray("x<2>y<3>z") << QList<Run>{{"x<2>y<3>z", false}};
}

void TestLcdScreen::boldSpans()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<Run>, runs);
    m_lcd->SetLineCount(9);
    // The leading "<N>" leaves slot 1 empty and puts the line in slot 2, the one compared below.
    m_lcd->SetText("<N>" + line + "<N>");
    paint();
    QCOMPARE(row(m_surface, 2), row(expectRuns(runs, 2), 2));
}

void TestLcdScreen::sixLinesAreBold()
{
    m_lcd->SetLineCount(6);
    QVERIFY(m_lcd->RegularFont().bold());
    m_lcd->SetText("    Welcome to Zelto!<N>");
    paint();
    // The expected run is drawn with BoldFont although the line has no "<B>", so at six lines both
    // fonts must draw alike.
    QCOMPARE(row(m_surface, 1), row(expectRuns({{"    Welcome to Zelto!", true}}, 1), 1));
}

// The real font decides where the line breaks, so the test does not fix the place. It only needs
// the break to fall after "<B>", and then checks that the two parts add up to the whole line.
void TestLcdScreen::openBoldCarriesOverWrap()
{
    m_lcd->SetLineCount(9);
    const QByteArray line = "Your number is <B>one that is much too long for a single line of the screen";
    m_lcd->SetText(line + "<N>");
    const QByteArray first = m_lcd->Line(1).text;
    const QByteArray second = m_lcd->Line(2).text;
    QVERIFY(first.startsWith("Your number is <B>"));
    QVERIFY(second.startsWith("<B>"));
    // Nothing is lost but the space at the break.
    QCOMPARE(first + " " + second.mid(3), line);
    paint();
    // The carried "<B>" is markup and not drawn, so the three characters are skipped and the rest
    // is expected in bold.
    QCOMPARE(row(m_surface, 2), row(expectRuns({{second.mid(3), true}}, 2), 2));

    // A span closed before the break adds nothing to the second part.
    m_lcd->SetText("<B>Closed</B> and then a long tail of words that cannot fit on one line at all<N>");
    QVERIFY(!m_lcd->Line(2).text.contains("<B>"));
}

void TestLcdScreen::emptySlotsShowOnlyBackground()
{
    m_lcd->SetLineCount(9);
    m_lcd->SetText("<N>middle<N><N>");
    paint();
    const QImage bg = background();
    QCOMPARE(row(m_surface, 1), row(bg, 1));
    // Without this check, a paint that drew the background and no text would pass.
    QVERIFY(row(m_surface, 2) != row(bg, 2));
    for (int slot = 3; slot <= 9; ++slot)
        QCOMPARE(row(m_surface, slot), row(bg, slot));
}

void TestLcdScreen::columnsRows()
{
    m_lcd->SetLineCount(10);
    // Empties all ten slots, so it has to come before the SetLine calls.
    m_lcd->SetText("");
    m_lcd->SetLine(1, "From<2>Received<3>Length");
    // The first flag puts the orange bar behind the row, the second draws it in bold.
    m_lcd->SetColumnsLine(1, false, true);
    m_lcd->SetLine(2, "Alexander Hamilton Jefferson<2>Today 9:12 AM<3>0:42");
    m_lcd->SetColumnsLine(2, true, false);
    m_lcd->SetLine(3, "(212) 555-0187 x204<2>Yesterday<3>1:05");
    m_lcd->SetColumnsLine(3, false, true);
    m_lcd->SetLine(4, "Maria<2>Mon");
    m_lcd->SetColumnsLine(4, false, false);
    // A columns row without "<2>" shows its bar but no text, as the expected image has it below.
    m_lcd->SetLine(5, "no column tag");
    m_lcd->SetColumnsLine(5, true, false);
    m_lcd->Paint(true); // narrow set: columns at 100 and 213

    // The expected rows, by the rules written out here.
    auto longestBelow = [](const QString& s, int limit, const QFont& f) {
        // The rule FitToWidth follows: the longest start strictly narrower than the limit, and at
        // least one character.
        const QFontMetrics fm(f);
        int n = 1;
        while (n < s.size() && fm.horizontalAdvance(s.left(n + 1)) < limit)
            ++n;
        return s.left(n);
    };
    QImage expect = background();
    QPainter p(&expect);
    p.setPen(QColor(0x00, 0x33, 0x66));
    auto at = [&](int slot, int x, const QString& s, const QFont& f) {
        p.setFont(f);
        p.drawText(QPoint(kLcd.x() + x, kLcd.y() + (slot - 1) * 16 + QFontMetrics(f).ascent()), s);
    };
    const QFont& regular = m_lcd->RegularFont();
    const QFont& bold = m_lcd->BoldFont();
    at(1, 4, "From", bold);
    at(1, 100, "Received", bold);
    at(1, 213, "Length", bold);
    // The bar goes in before the slot's text, which it would otherwise cover. Slot 2 starts 16
    // pixels down.
    p.fillRect(QRect(kLcd.x(), kLcd.y() + 16, kLcd.width(), 16), QColor(0xFF, 0x99, 0x00));
    // Initial, full stop, last words; still too wide, so cut with "...".
    const QString shortName = "A.Hamilton Jefferson";
    // Makes sure that the cut expected in the next line really drops characters in the font in
    // use.
    QVERIFY(QFontMetrics(regular).horizontalAdvance(shortName) >= 85);
    at(2, 4, longestBelow(shortName, 85, regular) + "...", regular);
    at(2, 100, "Today 9:12 AM", regular);
    at(2, 213, "0:42", regular);
    // A phone number is only cut (measured in the row's bold face).
    at(3, 4, longestBelow("(212) 555-0187 x204", 85, bold) + "...", bold);
    at(3, 100, "Yesterday", bold);
    at(3, 213, "1:05", bold);
    at(4, 4, "Maria", regular);
    at(4, 100, "Mon", regular);
    p.fillRect(QRect(kLcd.x(), kLcd.y() + 64, kLcd.width(), 16), QColor(0xFF, 0x99, 0x00));
    p.end();
    // Slots 6 to 10 were left empty and must match the bare background.
    for (int slot = 1; slot <= 10; ++slot)
        QVERIFY2(row(m_surface, slot) == row(expect, slot), qPrintable(QStringLiteral("slot %1").arg(slot)));
}

void TestLcdScreen::clipRegionLimitsPaint()
{
    const QImage before = m_surface.copy();
    // Leaves out the rightmost 32 pixels of the screen: 12 + 255 = 267, while the screen ends at
    // 299. The region is in surface coordinates.
    const QRegion list(QRect(12, 96, 255, 160));
    const QRegion previous = m_lcd->SetClipRegion(list);
    // Until another region is set, the clip is the whole screen.
    QCOMPARE(previous, QRegion(kLcd));
    m_lcd->SetText("A line long enough to reach the right-hand edge of the whole screen<N>");
    paint();
    // Outside the clip the surface is untouched; inside it is painted.
    QCOMPARE(m_surface.copy(QRect(267, 96, 32, 160)), before.copy(QRect(267, 96, 32, 160)));
    QVERIFY(m_surface.copy(QRect(12, 96, 255, 160)) != before.copy(QRect(12, 96, 255, 160)));
    QCOMPARE(m_surface.copy(QRect(0, 0, 500, 96)), before.copy(QRect(0, 0, 500, 96)));
}

void TestLcdScreen::directDrawsWaitForTheLock()
{
    SkinBitmap cell;
    cell.Load(457);
    QVERIFY(!cell.IsEmpty());
    const QImage before = m_surface.copy();
    // Written by the worker and read here without the lock, so it has to be atomic.
    std::atomic<bool> done{false};
    m_lock.lock();
    m_lock.lock(); // recursive: the owner may hold it more than once
    // The draw must come from another thread: the mutex is recursive and would let the thread that
    // holds it straight through.
    QThread* worker = QThread::create([&] {
        m_lcd->DrawBitmapAt(cell, 79, 80);
        done = true;
    });
    worker->start();
    QTest::qWait(100);
    QVERIFY(!done);
    QCOMPARE(m_surface, before);
    m_lock.unlock();
    // One of the two locks is still held after the first unlock, so the worker must go on waiting.
    QTest::qWait(30);
    QVERIFY(!done);
    m_lock.unlock();
    // The time limit turns a deadlock into a failure. Once the thread has ended, the surface can
    // be read without the lock.
    QVERIFY(worker->wait(5000));
    delete worker;
    QVERIFY(done);
    QCOMPARE(m_surface.copy(QRect(12 + 79, 96 + 80, 20, 20)), cell.Image());
}

void TestLcdScreen::directTextUsesSizeAndColour()
{
    const QImage before = m_surface.copy();
    // The last argument picks the font the screen uses at six lines, while the screen itself stays
    // at ten.
    m_lcd->DrawTextAt("MAX", 210, 78, QRgb(0xFF9900), 6);
    QImage expect = before.copy();
    {
        // The block ends the painter before the image is compared.
        QPainter p(&expect);
        p.setClipRect(kLcd);
        QFont f = m_lcd->RegularFont();
        m_lcd->SetLineCount(6);
        // Copied into f while six lines are set, because the next call switches the screen's fonts
        // back.
        f = m_lcd->RegularFont(); // bold-6
        m_lcd->SetLineCount(10);
        p.setFont(f);
        p.setPen(QColor(0xFF, 0x99, 0x00));
        p.drawText(QPoint(12 + 210, 96 + 78 + QFontMetrics(f).ascent()), "MAX");
    }
    QCOMPARE(m_surface, expect);
}

// On a screen of twice the density the surface has twice the pixels; the
// text lands in the same place in device-independent pixels, drawn sharp.
void TestLcdScreen::twiceDensityKeepsGeometry()
{
    // Finds the smallest rectangle holding every pixel that differs from the blank picture, which
    // leaves the text alone.
    auto inkBox = [](const QImage& img, const QImage& bg) {
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != bg.pixel(x, y))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    // Builds its own surface, lock and screen, since the members are set up for single density.
    // The LCD's rectangle is passed unchanged, in device-independent pixels.
    auto render = [](qreal dpr, const QByteArray& text, bool blank) {
        QImage surface(QSize(500, 300) * dpr, QImage::Format_RGB32);
        surface.setDevicePixelRatio(dpr);
        surface.fill(Qt::darkGray);
        QRecursiveMutex lock;
        CLcdScreen lcd;
        lcd.Create(&surface, kLcd.x(), kLcd.y(), kLcd.width(), kLcd.height(), &lock, nullptr);
        lcd.SetLineCount(9);
        lcd.SetText(blank ? QByteArray() : text);
        lcd.Paint(false);
        return surface;
    };
    const QByteArray text = "<N><N>   Calling <B>(212) 555-0187<N>";
    const QRect one = inkBox(render(1, text, false), render(1, text, true));
    const QRect two = inkBox(render(2, text, false), render(2, text, true));
    QVERIFY(!one.isEmpty());
    QCOMPARE(render(2, text, false).size(), QSize(1000, 600));
    // right() and bottom() name the last pixel covered. Pixel 100 becomes 200 and 201 at twice the
    // density, so these edges are off by one before any rounding of the glyphs.
    QVERIFY2(qAbs(two.left() - 2 * one.left()) <= 3 && qAbs(two.right() - 2 * one.right()) <= 4 &&
                 qAbs(two.top() - 2 * one.top()) <= 3 && qAbs(two.bottom() - 2 * one.bottom()) <= 4,
             qPrintable(QStringLiteral("1x %1,%2 %3x%4; 2x %5,%6 %7x%8")
                            .arg(one.x())
                            .arg(one.y())
                            .arg(one.width())
                            .arg(one.height())
                            .arg(two.x())
                            .arg(two.y())
                            .arg(two.width())
                            .arg(two.height())));
}

// The screen's text as assistive technology gets it: lines without markup,
// list columns separated, texts drawn at places until painted over.
void TestLcdScreen::screenReadersReadWhatIsShown()
{
    m_lcd->SetLineCount(10);
    m_lcd->SetText("<B>Incoming call</B><N>J.Quincy Adams<N>(617) 555-0123<N>");
    // Slot 4 stays empty, and the expected text has no blank line for it.
    m_lcd->SetLine(5, "Maria<2>Today 9:12 AM<3>0:42");
    m_lcd->SetColumnsLine(5, true, false);
    m_lcd->DrawTextAt("29", 200, 100, std::nullopt, 10);
    const QString expected = "Incoming call\nJ.Quincy Adams\n(617) 555-0123\nMaria, Today 9:12 AM, 0:42\n29";
    QCOMPARE(m_lcd->PlainText(), expected);

    // Declared before its child area, so it is destroyed after it. The other way round, the parent
    // would try to delete an object on the stack.
    QWidget phone;
    CLcdAccessibleArea area(m_lcd.get(), &phone);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Screen"));
    QVERIFY(iface->textInterface());
    // The end offset of -1 has to give the text up to its end.
    QCOMPARE(iface->textInterface()->text(0, -1), expected);
    QCOMPARE(iface->textInterface()->characterCount(), int(expected.size()));

    // What was drawn at a place goes when a paint covers it.
    m_lcd->SetText("Ready<N>");
    paint();
    QCOMPARE(m_lcd->PlainText(), QStringLiteral("Ready"));
}

// The screen needs fonts and the last test a widget, so the application object is made before the
// test object.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestLcdScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lcdscreen.moc"
