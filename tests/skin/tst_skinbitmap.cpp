#include "skin/SkinBitmap.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

using namespace zelto;

namespace {

// A 4x2 picture: the left half blue, the right half green, one red pixel.
QImage sample()
{
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    img.setPixel(2, 0, qRgb(0, 255, 0));
    img.setPixel(3, 0, qRgb(0, 255, 0));
    img.setPixel(2, 1, qRgb(0, 255, 0));
    img.setPixel(3, 1, qRgb(255, 0, 0));
    return img;
}

QImage canvas(int w, int h, qreal dpr = 1.0)
{
    QImage img(QSize(w, h) * dpr, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(QColor(0x80, 0x80, 0x80));
    return img;
}

} // namespace

// Loading pictures by number and the four ways of drawing them, at normal
// and at twice the pixel density.
class TestSkinBitmap : public QObject {
    Q_OBJECT

private slots:
    void loadsByNumberWithTwin();
    void missingPictureIsEmptyAndDrawsNothing();
    void reloadReplaces();
    void drawAndStretch();
    void drawPartNearTheEdge();
    void transparentExactKey();
    void twiceDensityUsesTheTwin();
    void twiceDensityUsesTheTwin_data();
    void preloadedPicturesAreTheSame();
};

void TestSkinBitmap::loadsByNumberWithTwin()
{
    SkinBitmap skin;
    QVERIFY(!skin.IsLoaded());
    skin.Load(181);
    QVERIFY(skin.IsLoaded());
    QCOMPARE(QSize(skin.Width(), skin.Height()), QSize(500, 300));
    QCOMPARE(skin.Image2x().size(), QSize(1000, 600));
    QCOMPARE(skin.Image2x().devicePixelRatio(), 2.0);
}

void TestSkinBitmap::missingPictureIsEmptyAndDrawsNothing()
{
    SkinBitmap none;
    none.Load(9999);
    QVERIFY(none.IsLoaded());
    QVERIFY(none.IsEmpty());
    QCOMPARE(none.Width(), 0);
    SkinBitmap later;
    later.LoadWhenUsed(9999);
    QVERIFY(later.IsEmpty());
    QVERIFY(later.Image2x().isNull());
    QImage target = canvas(8, 8);
    const QImage before = target.copy();
    QPainter p(&target);
    none.Draw(0, 0, p);
    none.DrawPart(1, 1, 0, 0, p);
    none.DrawStretched(0, 0, 8, 8, p);
    none.DrawTransparent(p, 0, 0, 0xFFFFFF);
    p.end();
    QCOMPARE(target, before);
}

void TestSkinBitmap::reloadReplaces()
{
    SkinBitmap b;
    b.Load(181);
    b.Load(372);
    QCOMPARE(QSize(b.Width(), b.Height()), QSize(16, 1));
    QCOMPARE(b.Image2x().size(), QSize(32, 2));
}

void TestSkinBitmap::drawAndStretch()
{
    SkinBitmap b;
    b.SetImages(sample());
    QImage target = canvas(10, 10);
    QPainter p(&target);
    b.Draw(3, 4, p);
    p.end();
    QCOMPARE(target.copy(3, 4, 4, 2), sample());
    QCOMPARE(target.pixel(2, 4), qRgb(0x80, 0x80, 0x80));
    QCOMPARE(target.pixel(7, 4), qRgb(0x80, 0x80, 0x80));

    // A one-colour strip stretched covers exactly its rectangle.
    QImage strip(16, 1, QImage::Format_RGB32);
    strip.fill(QColor(0xF5, 0xF5, 0xEB));
    b.SetImages(strip);
    target = canvas(10, 10);
    QPainter q(&target);
    b.DrawStretched(1, 2, 5, 6, q);
    q.end();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = QRect(1, 2, 5, 6).contains(x, y);
            QCOMPARE(target.pixel(x, y), inside ? qRgb(0xF5, 0xF5, 0xEB) : qRgb(0x80, 0x80, 0x80));
        }
}

void TestSkinBitmap::drawPartNearTheEdge()
{
    SkinBitmap b;
    b.SetImages(sample());
    QImage target = canvas(6, 4);
    QPainter p(&target);
    b.DrawPart(3, 0, 0, 0, p); // only the last column remains
    p.end();
    QCOMPARE(target.pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(target.pixel(0, 1), qRgb(255, 0, 0));
    QCOMPARE(target.pixel(1, 0), qRgb(0x80, 0x80, 0x80));
    QCOMPARE(target.pixel(0, 2), qRgb(0x80, 0x80, 0x80));
}

void TestSkinBitmap::transparentExactKey()
{
    SkinBitmap b;
    QImage img = sample();
    img.setPixel(0, 1, qRgb(0, 0, 254)); // one step from the key: stays
    b.SetImages(img);
    QImage target = canvas(4, 2);
    QPainter p(&target);
    b.DrawTransparent(p, 0, 0, qRgb(0, 0, 255));
    p.end();
    QCOMPARE(target.pixel(0, 0), qRgb(0x80, 0x80, 0x80));
    QCOMPARE(target.pixel(1, 1), qRgb(0x80, 0x80, 0x80));
    QCOMPARE(target.pixel(0, 1), qRgb(0, 0, 254));
    QCOMPARE(target.pixel(2, 0), qRgb(0, 255, 0));
    QCOMPARE(target.pixel(3, 1), qRgb(255, 0, 0));

    // A colour that occurs nowhere copies everything; the colour of every
    // pixel leaves the target as it was.
    target = canvas(4, 2);
    QPainter q(&target);
    b.DrawTransparent(q, 0, 0, qRgb(1, 2, 3));
    q.end();
    QCOMPARE(target, img);
    QImage blue(4, 2, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    b.SetImages(blue);
    target = canvas(4, 2);
    QPainter r(&target);
    b.DrawTransparent(r, 0, 0, qRgb(0, 0, 255));
    r.end();
    QCOMPARE(target, canvas(4, 2));
}

void TestSkinBitmap::twiceDensityUsesTheTwin_data()
{
    QTest::addColumn<bool>("whenUsed");
    QTest::newRow("read at once") << false;
    QTest::newRow("read when first drawn") << true;
}

void TestSkinBitmap::twiceDensityUsesTheTwin()
{
    QFETCH(bool, whenUsed);
    SkinBitmap key;
    whenUsed ? key.LoadWhenUsed(404) : key.Load(404);
    QVERIFY(key.IsLoaded());
    // Drawn before anything measured it: the twin even when read at first use.
    QImage target = canvas(40, 38, 2.0);
    QPainter p(&target);
    key.Draw(0, 0, p);
    p.end();
    QImage expect = key.Image2x().convertToFormat(QImage::Format_RGB32);
    expect.setDevicePixelRatio(2.0);
    QCOMPARE(target, expect);
    QCOMPARE(QSize(key.Width(), key.Height()), QSize(40, 38));

    // The same geometry in device-independent pixels: a part drawn at 1x
    // coordinates lands at twice the place.
    target = canvas(40, 38, 2.0);
    QPainter q(&target);
    key.DrawPart(20, 0, 0, 0, q);
    q.end();
    QCOMPARE(target.copy(0, 0, 40, 76), key.Image2x().copy(40, 0, 40, 76));
    QCOMPARE(target.pixel(41, 0), qRgb(0x80, 0x80, 0x80));
}

void TestSkinBitmap::preloadedPicturesAreTheSame()
{
    // Decoded ahead on a thread, taken in another order than queued (one
    // taken before its turn, one missing): each is the picture a plain load
    // reads, and a second load of one reads it again.
    const std::vector<int> numbers{181, 372, 9999, 404, 220};
    std::vector<QImage> plain;
    for (int n : numbers) {
        SkinBitmap b;
        b.Load(n);
        plain.push_back(b.Image());
    }
    SkinBitmap::Preload(numbers);
    for (int i = int(numbers.size()) - 1; i >= 0; --i) {
        SkinBitmap b;
        b.Load(numbers[i]);
        QCOMPARE(b.Image(), plain[i]);
        QCOMPARE(b.IsEmpty(), numbers[i] == 9999);
    }
    SkinBitmap again;
    again.Load(181);
    QCOMPARE(again.Image(), plain[0]);
    QCOMPARE(again.Image2x().size(), QSize(1000, 600));
}

QTEST_MAIN(TestSkinBitmap)
#include "tst_skinbitmap.moc"
