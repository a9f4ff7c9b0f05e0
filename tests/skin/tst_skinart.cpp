#include "skin/SkinBitmap.h"
#include "skin/SkinResources.h"

#include <QGuiApplication>
#include <QTest>

#include <deque>

using namespace zelto;

namespace {

constexpr QRgb kWhite = 0xFFFFFF, kRed = 0xFF0000, kYellow = 0xFFFF00, kBlack = 0x000000, kKeypad = 0x9C9C63,
               kScreen = 0xF5F5EB;

struct Keyed {
    int number;
    QRgb key;
};

// Every button picture of the phone window and the phone book window with
// the transparent colour its button is created with.
const Keyed kButtons[] = {
    {220, kWhite},
    {221, kWhite},
    {428, kWhite},
    {429, kWhite},
    {424, kRed},
    {425, kRed},
    {436, kRed},
    {442, kRed},
    {226, kYellow},
    {227, kYellow},
    {430, kYellow},
    {228, kRed},
    {229, kRed},
    {439, kRed},
    {426, kYellow},
    {427, kYellow},
    {437, kYellow},
    {268, kRed},
    {272, kRed},
    {438, kRed},
    {206, kBlack},
    {207, kBlack},
    {208, kBlack},
    {209, kBlack},
    {218, kScreen},
    {219, kScreen},
    {216, kScreen},
    {217, kScreen},
    {270, kScreen},
    {269, kScreen},
    {278, kScreen},
    {279, kScreen},
    {280, kScreen},
    {281, kScreen},
    {303, kScreen},
    {304, kScreen},
    {305, kRed},
    {306, kRed},
    {307, kBlack},
    {308, kBlack},
    {310, kBlack},
    {309, kBlack},
    // Phone book: Add, Edit, Delete, Call, Forward (normal, pressed, disabled, hover).
    {339, kBlack},
    {340, kBlack},
    {361, kBlack},
    {338, kBlack},
    {351, kBlack},
    {352, kBlack},
    {362, kBlack},
    {350, kBlack},
    {346, kBlack},
    {345, kBlack},
    {360, kBlack},
    {347, kBlack},
    {343, kBlack},
    {341, kBlack},
    {342, kBlack},
    {344, kBlack},
    {357, kBlack},
    {358, kBlack},
    {356, kBlack},
    {355, kBlack},
};

// Where the phone window's buttons sit (top-left), by picture.
const struct {
    int number, x, y;
} kPlaces[] = {
    {220, 448, 8},   {428, 468, 8},   {424, 8, 54},    {226, 71, 54},   {228, 147, 54},  {426, 210, 54},
    {268, 263, 54},  {206, 355, 237}, {400, 322, 71},  {401, 365, 71},  {402, 408, 71},  {403, 322, 112},
    {404, 365, 112}, {405, 408, 112}, {406, 322, 155}, {407, 365, 155}, {408, 408, 155}, {411, 322, 197},
    {409, 365, 197}, {410, 408, 197}, {218, 6, 262},   {270, 245, 262}, {278, 276, 100}, {280, 276, 232},
    {303, 20, 160},  {305, 89, 178},  {307, 456, 81},  {310, 456, 104}, {307, 456, 178}, {310, 456, 201},
};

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
    for (const Keyed& k : kButtons)
        all.append(k.number);
    for (int n = 400; n <= 423; ++n)
        all.append(n);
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
    QList<QRect> keypad;
    for (const auto& p : kPlaces) {
        const SkinBitmap b = load(p.number);
        const QRect r(p.x, p.y, b.Width(), b.Height());
        QVERIFY2(QRect(0, 0, 500, 300).contains(r), qPrintable(QString::number(p.number)));
        if (p.number >= 400 && p.number <= 411)
            keypad.append(r);
    }
    for (int i = 0; i < keypad.size(); ++i)
        for (int j = i + 1; j < keypad.size(); ++j)
            QVERIFY(!keypad[i].intersects(keypad[j]));
    // The answer buttons stay inside the part of the screen the ringing
    // display leaves to them.
    const QRect free(12, 160, 163, 96);
    QVERIFY(free.contains(QRect(20, 160, load(303).Width(), load(303).Height())));
    QVERIFY(free.contains(QRect(89, 178, load(305).Width(), load(305).Height())));
}

void TestSkinArt::colourKeys_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<uint>("key");
    for (const Keyed& k : kButtons)
        QTest::addRow("%d", k.number) << k.number << uint(k.key);
    for (int n = 400; n <= 423; ++n)
        QTest::addRow("%d", n) << n << uint(kKeypad);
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
