#include "skin/FaceLayout.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinResources.h"

#include <QGuiApplication>
#include <QSet>
#include <QTest>

#include <deque>

using namespace zelto;

namespace {

constexpr QRgb kBlack = 0x000000;

struct Keyed {
    int number;
    QRgb key;
};

// Every button picture of the phone window (from its face layout) and of
// the phone book window with the transparent colour its button is created
// with.
QList<Keyed> KeyedPictures()
{
    QList<Keyed> all;
    QSet<int> seen;
    for (const FaceLayout::Button& b : FaceLayout::kButtons)
        for (int n : {b.normal, b.pressed, b.hover, b.setOne, b.setOnePressed})
            if (n != 0 && !seen.contains(n)) {
                seen.insert(n);
                all.append({n, b.key & 0xFFFFFF});
            }
    // Phone book: Add, Edit, Delete, Call, Forward (normal, pressed, disabled, hover).
    for (int n :
         {339, 340, 361, 338, 351, 352, 362, 350, 346, 345, 360, 347, 343, 341, 342, 344, 357, 358, 356, 355})
        all.append({n, kBlack});
    return all;
}

// A key-coloured pixel is meant as transparency only when it is connected
// to the picture's border through key-coloured pixels: no key colour may
// sit inside the face.
int keyPixelsInside(const QImage& img, QRgb key)
{
    const int w = img.width(), h = img.height();
    auto isKey = [&](int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) == key; };
    std::vector<char> seen(size_t(w * h), 0);
    std::deque<QPoint> todo;
    for (int x = 0; x < w; ++x)
        for (int y : {0, h - 1})
            if (isKey(x, y))
                todo.push_back({x, y});
    for (int y = 0; y < h; ++y)
        for (int x : {0, w - 1})
            if (isKey(x, y))
                todo.push_back({x, y});
    while (!todo.empty()) {
        const QPoint p = todo.front();
        todo.pop_front();
        char& s = seen[size_t(p.y() * w + p.x())];
        if (s)
            continue;
        s = 1;
        const QPoint next[] = {
            {p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
        for (const QPoint& n : next)
            if (n.x() >= 0 && n.y() >= 0 && n.x() < w && n.y() < h && isKey(n.x(), n.y()) &&
                !seen[size_t(n.y() * w + n.x())])
                todo.push_back(n);
    }
    int inside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (isKey(x, y) && !seen[size_t(y * w + x)])
                ++inside;
    return inside;
}

SkinBitmap load(int n)
{
    SkinBitmap b;
    b.Load(n);
    return b;
}

} // namespace

// The generated artwork: every picture the windows use exists at its size,
// with its twice-size twin, and the transparent colours appear only where
// transparency is meant.
class TestSkinArt : public QObject {
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void everyButtonPicture();
    void buttonsLieOnTheFace();
    void colourKeys_data();
    void colourKeys();
    void icons_data();
    void icons();
};

void TestSkinArt::sizes_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QSize>("size");
    const struct {
        int n, w, h;
    } fixed[] = {
        {181, 500, 300}, {372, 16, 1},   {369, 16, 16}, {182, 287, 160}, {298, 20, 116}, {297, 20, 20},
        {300, 20, 20},   {294, 197, 20}, {295, 20, 20}, {302, 20, 20},   {457, 20, 20},  {458, 20, 20},
        {446, 20, 20},   {220, 20, 20},  {221, 20, 20}, {428, 20, 20},   {429, 20, 20},
    };
    for (const auto& f : fixed)
        QTest::addRow("%d", f.n) << f.n << QSize(f.w, f.h);
}

void TestSkinArt::sizes()
{
    QFETCH(int, number);
    QFETCH(QSize, size);
    const SkinBitmap b = load(number);
    QCOMPARE(QSize(b.Width(), b.Height()), size);
    QCOMPARE(b.Image2x().size(), size * 2);
}

void TestSkinArt::everyButtonPicture()
{
    // Pictures without a size of their own in the layout: they exist, with
    // a twin, and fit where they are drawn.
    QList<int> all;
    for (const Keyed& k : KeyedPictures())
        all.append(k.number);
    for (int n : {454, 443, 455, 364, 365, 366, 367, 333, 334, 335, 336})
        all.append(n);
    for (int n : all) {
        const SkinBitmap b = load(n);
        QVERIFY2(!b.IsEmpty(), qPrintable(QString::number(n)));
        QCOMPARE(b.Image2x().size(), QSize(b.Width(), b.Height()) * 2);
    }
    // Indicator cells are drawn 20 pixels apart; the level cells 25.
    for (int n : {454, 443, 455})
        QVERIFY(load(n).Width() <= 20);
    // Phone book corners are placed by their size: 333 at the right edge
    // minus 15, 336 at the bottom minus 10, 335 at both minus 18.
    QCOMPARE(load(333).Width(), 15);
    QCOMPARE(load(336).Height(), 10);
    QCOMPARE(QSize(load(335).Width(), load(335).Height()), QSize(18, 18));
    // Each pressed key is the size of its normal key; the whole keypad the same.
    for (int n = 400; n <= 423; ++n)
        QCOMPARE(QSize(load(n).Width(), load(n).Height()), QSize(load(400).Width(), load(400).Height()));
}

void TestSkinArt::buttonsLieOnTheFace()
{
    // Every picture of a button is the size of its place, which lies on
    // the face; the keys do not overlap.
    QList<QRect> keypad;
    for (const FaceLayout::Button& button : FaceLayout::kButtons) {
        for (int n : {button.normal, button.pressed, button.hover, button.setOne, button.setOnePressed}) {
            if (n == 0)
                continue;
            const SkinBitmap b = load(n);
            QCOMPARE(QSize(b.Width(), b.Height()), button.place.size());
        }
        QVERIFY2(QRect(0, 0, 500, 300).contains(button.place), qPrintable(QString::number(button.command)));
        if (button.normal >= 400 && button.normal <= 411)
            keypad.append(button.place);
    }
    QCOMPARE(keypad.size(), 12);
    for (int i = 0; i < keypad.size(); ++i)
        for (int j = i + 1; j < keypad.size(); ++j)
            QVERIFY(!keypad[i].intersects(keypad[j]));
    // The answer buttons stay inside the part of the screen the ringing
    // display leaves to them.
    const QRect free(12, 160, 163, 96);
    QVERIFY(free.contains(FaceLayout::ButtonShowing(303)->place));
    QVERIFY(free.contains(FaceLayout::ButtonShowing(305)->place));
}

void TestSkinArt::colourKeys_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<uint>("key");
    for (const Keyed& k : KeyedPictures())
        QTest::addRow("%d", k.number) << k.number << uint(k.key);
}

void TestSkinArt::colourKeys()
{
    QFETCH(int, number);
    QFETCH(uint, key);
    const SkinBitmap b = load(number);
    for (const QImage& img : {b.Image(), b.Image2x()}) {
        // Transparent corners, an opaque middle, and no key colour inside.
        QCOMPARE(img.pixel(0, 0) & 0xFFFFFF, key);
        QVERIFY((img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF) != key);
        QCOMPARE(keyPixelsInside(img, key), 0);
    }
}

void TestSkinArt::icons_data()
{
    QTest::addColumn<int>("number");
    for (int n : {128, 168, 169, 170, 312})
        QTest::addRow("%d", n) << n;
}

void TestSkinArt::icons()
{
    QFETCH(int, number);
    SkinResources::Init();
    const QImage one(SkinBitmap::IconResourceName(number));
    const QImage two(SkinBitmap::IconResourceName(number, true));
    QCOMPARE(one.size(), QSize(32, 32));
    QCOMPARE(two.size(), QSize(64, 64));
    QVERIFY(one.hasAlphaChannel());
    QCOMPARE(qAlpha(one.pixel(0, 0)), 0);
    QVERIFY(qAlpha(one.pixel(16, 16)) > 0);
    const QIcon icon = SkinResources::Icon(number);
    QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(64, 64)}));
}

QTEST_MAIN(TestSkinArt)
#include "tst_skinart.moc"
