// The artwork generator: draws every picture and icon of the skinned windows
// with QPainter, at their normal size and at twice that size, and writes
// them with a Qt resource file that names each by number. Run by the build
// on Qt's offscreen platform; the same input always gives the same pictures.
//
//   zelto-artgen <out-dir>            pictures, icons and skinart.qrc
//   zelto-artgen --sheet <file.png>   one contact sheet of the whole set
//   zelto-artgen --app-icons <dir>    the application icon for the desktop's
//                                     icon theme (<dir>/<N>x<N>/apps/<name>.png)

#include "ArtGlyphs.h"
#include "skin/FaceLayout.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace artgen;
using namespace zelto;

namespace {

// ---- Palette -------------------------------------------------------------

const QColor kBodyTop(0x3C, 0x42, 0x4B);
const QColor kBodyBottom(0x1F, 0x23, 0x28);
const QColor kBezel(0x14, 0x17, 0x1B);
const QColor kDeckTop(0x2C, 0x31, 0x38);
const QColor kDeckBottom(0x22, 0x26, 0x2C);
const QColor kScreen(0xF5, 0xF5, 0xEB); // the LCD's paper, also the screen key
const QColor kScreenLine(0xE0, 0xDF, 0xD2);
const QColor kGutter(0xEC, 0xEB, 0xDF);
const QColor kGroove(0xD3, 0xD1, 0xC2);
const QColor kNavy(0x00, 0x33, 0x66); // the LCD's text colour
const QColor kNavyLight(0x1C, 0x52, 0x8A);
const QColor kOrange(0xF3, 0x92, 0x00);
const QColor kOrangeDark(0xC8, 0x6F, 0x00);
const QColor kHighlight(0xFF, 0x99, 0x00); // the LCD's highlight colour
const QColor kGreenTop(0x36, 0xC2, 0x76);
const QColor kGreenBottom(0x1D, 0x99, 0x54);
const QColor kRedTop(0xE9, 0x5A, 0x4F);
const QColor kRedBottom(0xC4, 0x35, 0x2C);
const QColor kKeyTop(0xF6, 0xF7, 0xF9);
const QColor kKeyBottom(0xD7, 0xDB, 0xE0);
const QColor kDigit(0x22, 0x27, 0x2E);
const QColor kLetters(0x6E, 0x77, 0x85);
const QColor kLabel(0xD8, 0xDC, 0xE2);
const QColor kBookBody(0xEE, 0xF0, 0xF3);
const QColor kBookEdgeLight(0x4A, 0x51, 0x5C);
const QColor kBookEdgeDark(0x1B, 0x1E, 0x23);
const QColor kCard(0xFF, 0xFF, 0xFE);
const QColor kCardBorder(0xC6, 0xCC, 0xD5);
const QColor kInk(0x27, 0x2E, 0x3A);
const QColor kMuted(0xA5, 0xAC, 0xB6);

// Transparent colour of the phone book's buttons.
const QRgb kKeyBlack = 0x000000;

// The size is in picture units and is rounded to a whole number, so 6.5 becomes 7 and 8.5 becomes
// 9. Hinting is off because it would fit the letters to the pixel grid differently at 1x and 2x,
// and the text would then change its width between the two sizes.
QFont font(qreal px, bool bold)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(qRound(px));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// The two heights are painter coordinates, not fractions of the shape, so a caller passes the top
// and bottom of what it is about to fill. Beyond them the end colours simply continue.
QLinearGradient vertical(qreal top, qreal bottom, const QColor& a, const QColor& b)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

void centredText(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, text);
}

// Text with extra letter spacing, centred on a baseline.
void spacedText(QPainter& p, qreal cx, qreal baseline, const QString& text, QFont f, const QColor& c,
                qreal spacing)
{
    // Qt adds the spacing after the last letter too, so one spacing is taken off before centring.
    // "PHONE BOOK" with 0.8 has ten characters and an advance 8 wider than normal, but only nine
    // gaps, 7.2, are visible. The font is a copy, so the caller's own font keeps its spacing.
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    p.setFont(f);
    p.setPen(c);
    const QFontMetricsF fm(f);
    const qreal w = fm.horizontalAdvance(text) - spacing;
    p.drawText(QPointF(cx - w / 2, baseline), text);
}

// ---- Picture table -------------------------------------------------------

enum class Kind { Plain, Keyed, Icon };
// What a keyed picture is blended over. Skin and ListPicture cut a piece out of a picture rendered
// earlier, while the other values give one flat colour; None and Screen both end up as the
// screen's paper colour in background().
enum class Back { None, Skin, Screen, ListPicture, BookBody };

// One entry of the table. Sizes, positions and drawing code are in 1x units; renderLayer scales
// the painter for the larger set, so draw must not multiply anything itself. The fields key, back
// and at matter only for Keyed pictures. The number is both the file name and the index into
// g_rendered.
struct Picture {
    int number = 0;
    QSize size;
    Kind kind = Kind::Plain;
    QRgb key = 0;
    Back back = Back::None;
    QPoint at; // where the picture lies on its background
    std::function<void(QPainter&, QSizeF)> draw;
    QString role;
};

// Filled once by buildTable and not changed afterwards. find() and the contact sheet keep pointers
// into this vector, so appending while such a pointer is in use would leave it dangling. The order
// here is also the order in the resource file and on the sheet.
std::vector<Picture> g_pictures;

void plain(int n, QSize size, QString role, std::function<void(QPainter&, QSizeF)> draw)
{
    g_pictures.push_back({n, size, Kind::Plain, 0, Back::None, {}, std::move(draw), std::move(role)});
}

void keyed(int n, QSize size, QRgb key, Back back, QPoint at, QString role,
           std::function<void(QPainter&, QSizeF)> draw)
{
    g_pictures.push_back({n, size, Kind::Keyed, key, back, at, std::move(draw), std::move(role)});
}

// A button picture of the phone's face: its size, key and the place it is
// drawn over come from the face layout. Over the list picture the place is
// taken relative to the screen.
void faceKeyed(int n, Back back, QString role, std::function<void(QPainter&, QSizeF)> draw)
{
    // The face layout is the authority for size, place and key. A number it does not know ends the
    // program with status 1, so a table and a layout that disagree stop the run before any picture
    // is written.
    const FaceLayout::Button* button = FaceLayout::ButtonShowing(n);
    if (!button) {
        std::fprintf(stderr, "zelto-artgen: picture %d is on no button of the face\n", n);
        std::exit(1);
    }
    QPoint at = button->place.topLeft();
    if (back == Back::ListPicture)
        at -= FaceLayout::kLcdArea.topLeft();
    // Picture 182 lies with its corner at the screen area's corner, so after the subtraction above
    // the position counts within that picture and background() can cut from it directly. The key
    // loses its top byte here because pixels are compared by their 24 colour bits.
    keyed(n, button->place.size(), button->key & 0x00FFFFFF, back, at, std::move(role), std::move(draw));
}

// Icons keep real transparency instead of a key colour. Their drawing code works on a 32 by 32
// field, which writeAppIcons relies on when it redraws number 128 at other sizes.
void icon(int n, QString role, std::function<void(QPainter&, QSizeF)> draw)
{
    g_pictures.push_back({n, QSize(32, 32), Kind::Icon, 0, Back::None, {}, std::move(draw), std::move(role)});
}

// ---- The phone's face ----------------------------------------------------

void drawSkin(QPainter& p, QSizeF)
{
    // Painted from back to front on a fixed field of 500 by 300, the size under which buildTable
    // registers it. The buttons on the face are blended over pieces of this picture, so a change
    // of colour or place here also changes the edges of those buttons.
    const QRectF all(0, 0, 500, 300);
    p.fillRect(all, vertical(0, 300, kBodyTop, kBodyBottom));
    // A soft light from above on the upper body.
    QLinearGradient sheen(0, 0, 0, 60);
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(0, 0, 500, 60), sheen);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // A pen one unit wide is centred on its coordinate, so y 0.5 fills exactly the first row. At y
    // 0 antialiasing would spread the line over two rows at half strength. The other thin lines
    // use half coordinates for the same reason.
    p.drawLine(QPointF(14, 0.5), QPointF(486, 0.5));

    // Logo: a handset in an orange disc and the word mark.
    QRadialGradient disc(QPointF(24, 24), 16);
    disc.setColorAt(0, QColor(0xFF, 0xA8, 0x2E));
    disc.setColorAt(1, kOrange);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QPointF(28, 30), 12, 12);
    DrawHandset(p, QRectF(19, 21, 18, 18), Qt::white);
    p.setFont(font(23, true));
    p.setPen(Qt::white);
    p.drawText(QPointF(45, 38), QStringLiteral("zelto"));
    spacedText(p, 95, 48, QStringLiteral("INTERNET PHONE"), font(6.5, true), QColor(0x9A, 0xA3, 0xAF), 0.9);

    // Speaker grille.
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 34; ++col) {
            // Odd rows move right by 3.2, half the hole distance of 6.4, so the holes interlock.
            // The last hole of an odd row is at 214 + 33 * 6.4 + 3.2 = 428.4. Each hole is a faint
            // light dot 0.8 lower with a dark one over it, which leaves a thin bright rim below.
            const qreal x = 214 + col * 6.4 + (row % 2) * 3.2;
            const qreal y = 20 + row * 6;
            p.setBrush(QColor(255, 255, 255, 22));
            p.drawEllipse(QPointF(x, y + 0.8), 1.5, 1.5);
            p.setBrush(QColor(0x10, 0x12, 0x15));
            p.drawEllipse(QPointF(x, y), 1.5, 1.5);
        }
    }

    // The display: a dark bezel round a paper-white screen.
    p.setBrush(kBezel);
    p.drawRoundedRect(QRectF(7.5, 69.5, 297, 230), 8, 8);
    p.setBrush(kScreen);
    // The bezel starts at 7.5, 69.5 and is 297 by 230, the screen at 10, 72 and is 292 by 225, so
    // a rim of 2.5 remains on each of the four sides. Moving one rectangle means moving the other.
    p.drawRoundedRect(QRectF(10, 72, 292, 225), 5, 5);
    QLinearGradient inner(0, 72, 0, 78);
    inner.setColorAt(0, QColor(0, 0, 0, 30));
    inner.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(12, 72, 288, 6), inner);
    p.setPen(QPen(kScreenLine, 1));
    p.drawLine(QPointF(14, 95.5), QPointF(298, 95.5));
    p.drawLine(QPointF(14, 257.5), QPointF(298, 257.5));
    p.drawLine(QPointF(203.5, 76), QPointF(203.5, 92));

    // Keypad deck.
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(vertical(62, 286, kDeckTop, kDeckBottom));
    p.drawRoundedRect(QRectF(313.5, 61.5, 141, 225), 11, 11);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(QPointF(324, 62.5), QPointF(444, 62.5));

    // Level controls: a speaker over the volume pair, a microphone over
    // the microphone pair.
    DrawSpeaker(p, QRectF(464, 62, 16, 16), QColor(0xA6, 0xAE, 0xB9));
    DrawMic(p, QRectF(464, 159, 16, 16), QColor(0xA6, 0xAE, 0xB9));
    // A dark line with a faint light one directly under it reads as a groove cut into the body. It
    // separates the volume pair from the microphone pair.
    p.setPen(QPen(QColor(0, 0, 0, 70), 1));
    p.drawLine(QPointF(462, 146.5), QPointF(482, 146.5));
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    p.drawLine(QPointF(462, 147.5), QPointF(482, 147.5));

    // Grille foot under the keypad.
    p.setPen(Qt::NoPen);
    for (int col = 0; col < 5; ++col) {
        p.setBrush(QColor(0x12, 0x14, 0x18));
        p.drawRoundedRect(QRectF(463 + 0, 240 + col * 8, 22, 3), 1.5, 1.5);
    }
}

// ---- Button faces --------------------------------------------------------

// The rounded face of a raised button with a lip underneath.
void raisedFace(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
                bool pressed)
{
    // Raised and pressed differ by movement: a raised face has a shadow 1.6 below it, a pressed
    // one loses the shadow and sinks by 1.0. Callers must shift their label or glyph by the same
    // 1, or it would seem to float. The painter is left with an empty brush and the highlight's
    // pen, so whoever draws next sets both.
    p.setPen(Qt::NoPen);
    if (!pressed) {
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(r.translated(0, 1.6), radius, radius);
    }
    const QRectF face = pressed ? r.translated(0, 1.0) : r;
    p.setBrush(vertical(face.top(), face.bottom(), top, bottom));
    p.drawRoundedRect(face, radius, radius);
    // Top edge highlight.
    p.setPen(QPen(QColor(255, 255, 255, pressed ? 30 : 90), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(face.adjusted(0.6, 0.6, -0.6, -0.6), radius - 0.6, radius - 0.6);
}

// The drawing functions share these states but do not support the full set. Lit has a case only in
// drawTab and Disabled only in drawBookButton; a state without a case falls through to the normal
// colours.
enum class Look { Normal, Pressed, Hover, Lit, Disabled };

// One type size for the whole row of service buttons: the largest at which
// every label fits beside its icon.
qreal g_tabTextPx = 10;
// Glyph size and gap are shared by fitTabText, which measures a label, and drawTab, which draws
// it. Both must use the same numbers for a label that was found to fit to fit when drawn.
const qreal kTabGlyph = 10;
const qreal kTabGap = 2;

// Each label must leave 4 units of its button free, 2 on either side. A button 60 wide has 60 - 4
// - 10 - 2 = 44 units for the text. The size is stored before the test for fit, so when no size
// suits the labels the smallest, 7, stays in force.
void fitTabText(const std::vector<std::pair<QString, int>>& labels)
{
    // font() rounds to whole pixels, so 9.5 is measured as 10 and 8.5 as 9. The sizes really tried
    // are 10, 9, 8 and 7.
    for (qreal px = 10; px >= 7; px -= 0.5) {
        bool fits = true;
        for (const auto& [text, width] : labels)
            fits = fits &&
                   QFontMetricsF(font(px, true)).horizontalAdvance(text) + kTabGlyph + kTabGap <= width - 4;
        g_tabTextPx = px;
        if (fits)
            return;
    }
}

void drawKey(QPainter& p, const QString& digit, const QString& letters, bool pressed)
{
    const QRectF r(1, 1, 38, 34);
    raisedFace(p, r, 8, pressed ? QColor(0xDC, 0xDF, 0xE4) : kKeyTop,
               pressed ? QColor(0xC6, 0xCB, 0xD2) : kKeyBottom, pressed);
    const qreal dy = pressed ? 1 : 0;
    if (pressed) {
        p.setPen(QPen(kOrange, 1.4));
        p.setBrush(Qt::NoBrush);
        // The ring's pen is 1.4 wide, so pulling the outline in by 0.7 keeps the ring inside the
        // face, and the radius shrinks from 8 to 7.3 to stay parallel to the edge. It moves down
        // by dy because raisedFace has lowered the pressed face.
        p.drawRoundedRect(r.translated(0, dy).adjusted(0.7, 0.7, -0.7, -0.7), 7.3, 7.3);
    }
    // A key without letters gets one large sign in the middle. The asterisk needs a bigger font
    // and 3 units of extra drop because its glyph is small and sits high in the line. The 0 key
    // carries "+" as its letters and so takes the two-line layout below.
    const bool symbol = letters.isEmpty() && (digit == "*" || digit == "#");
    if (symbol) {
        centredText(p, QRectF(1, 1 + dy + (digit == "*" ? 3 : 0), 38, 34), digit,
                    font(digit == "*" ? 24 : 18, true), kDigit);
        return;
    }
    centredText(p, QRectF(1, 2 + dy, 38, 22), digit, font(17, true), kDigit);
    // "VM" is a marker and is not printed: key 1 shows the voice mail sign where the other keys
    // show their letters.
    if (letters == "VM")
        DrawVoicemail(p, QRectF(14, 23 + dy, 12, 8), kLetters);
    else
        spacedText(p, 20, 31 + dy, letters, font(7, true), kLetters, 0.6);
}

void drawTab(QPainter& p, QSizeF size, const QString& text,
             void (*glyph)(QPainter&, const QRectF&, const QColor&), Look look)
{
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    // The normal and hover fills are thin white veils, so the skin shines through after blending.
    // Even an alpha of 16 out of 255 counts as face in renderKeyed, which gives the key colour
    // only to pixels with alpha 0; the inside of a tab therefore stays part of the button.
    QColor fill(255, 255, 255, 16), border(255, 255, 255, 34), ink = kLabel, glyphInk = kOrange;
    switch (look) {
    case Look::Hover:
        fill = QColor(255, 255, 255, 44);
        border = QColor(255, 255, 255, 70);
        ink = Qt::white;
        break;
    case Look::Pressed:
        fill = kOrangeDark;
        border = QColor(0xA8, 0x5C, 0x00);
        ink = Qt::white;
        glyphInk = Qt::white;
        break;
    case Look::Lit:
        fill = kOrange;
        border = QColor(0xFF, 0xC0, 0x60);
        ink = QColor(0x1E, 0x22, 0x28);
        glyphInk = QColor(0x1E, 0x22, 0x28);
        break;
    default:
        break;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 5, 5);
    const qreal g = kTabGlyph;
    const QFont f = font(g_tabTextPx, true);
    const qreal tw = QFontMetricsF(f).horizontalAdvance(text);
    // Glyph, gap and text are centred together as one block, so a longer label pushes its glyph to
    // the left. This uses the size fitTabText chose, which is read when the picture is rendered
    // and not when it is entered in the table.
    const qreal total = g + kTabGap + tw;
    const qreal x0 = (size.width() - total) / 2;
    glyph(p, QRectF(x0, (size.height() - g) / 2, g, g), glyphInk);
    p.setFont(f);
    p.setPen(ink);
    const QFontMetricsF fm(f);
    // Centres the capitals, not the whole line with its descenders. With a height of 20 and
    // capitals 7 high the baseline is at 13.5, and the capitals reach from 6.5 to 13.5.
    p.drawText(QPointF(x0 + g + kTabGap, (size.height() + fm.capHeight()) / 2), text);
}

void drawWindowButton(QPainter& p, bool cross, bool pressed)
{
    const QRectF r(2, 2, 16, 16);
    p.setPen(Qt::NoPen);
    // The resting disc is white at 30 out of 255, so it takes its tone from the skin beneath; the
    // pressed disc is opaque.
    p.setBrush(pressed ? kOrange : QColor(255, 255, 255, 30));
    p.drawEllipse(r);
    const QColor ink = pressed ? Qt::white : QColor(0xD0, 0xD5, 0xDC);
    if (cross)
        DrawCross(p, QRectF(4, 4, 12, 12), ink);
    else
        DrawMinus(p, QRectF(4, 4, 12, 12), ink);
}

void drawCallButton(QPainter& p, bool hangUp, bool pressed)
{
    // The radius of 17.5 is half the height of 35, so the ends are half circles. The hang up
    // button uses the same handset turned by 135 degrees.
    const QRectF r(1, 1, 58, 35);
    if (hangUp)
        raisedFace(p, r, 17.5, pressed ? kRedBottom : kRedTop,
                   pressed ? QColor(0xA5, 0x2A, 0x22) : kRedBottom, pressed);
    else
        raisedFace(p, r, 17.5, pressed ? kGreenBottom : kGreenTop,
                   pressed ? QColor(0x16, 0x7E, 0x45) : kGreenBottom, pressed);
    const qreal dy = pressed ? 1 : 0;
    DrawHandset(p, QRectF(19, 7.5 + dy, 22, 22), Qt::white, hangUp ? 135 : 0);
}

void drawLevelButton(QPainter& p, bool up, bool pressed)
{
    const QRectF r(1, 1, 30, 18);
    raisedFace(p, r, 6, pressed ? kOrange : QColor(0x4C, 0x53, 0x5E),
               pressed ? kOrangeDark : QColor(0x36, 0x3C, 0x44), pressed);
    const QRectF g(10, 4 + (pressed ? 1 : 0), 12, 12);
    if (up)
        DrawPlus(p, g, Qt::white);
    else
        DrawMinus(p, g, Qt::white);
}

// Unlike a raised button this one does not sink when pressed; the caller only passes another fill.
// The shadow is the same disc 0.7 lower. The glyph is a share of the size, centred: 28 * 0.5 gives
// 14, placed 7 from each side.
void drawRoundControl(QPainter& p, qreal size, void (*glyph)(QPainter&, const QRectF&, const QColor&),
                      const QColor& fill, qreal glyphScale)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(1.5, 2.2, size - 3, size - 3));
    p.setBrush(vertical(1, size - 1, fill.lighter(118), fill));
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    const qreal g = size * glyphScale;
    glyph(p, QRectF((size - g) / 2, (size - g) / 2, g, g), Qt::white);
}

void drawArrow(QPainter& p, bool up, bool pressed)
{
    p.setPen(Qt::NoPen);
    p.setBrush(pressed ? kOrange : kNavy);
    p.drawRoundedRect(QRectF(2, 2, 16, 16), 4, 4);
    DrawChevron(p, QRectF(3, 3, 14, 14), Qt::white, up);
}

void drawAnswer(QPainter& p, bool pressed)
{
    const QRectF r(1, 1, 62, 76);
    raisedFace(p, r, 12, pressed ? kGreenBottom : kGreenTop,
               pressed ? QColor(0x16, 0x7E, 0x45) : kGreenBottom, pressed);
    const qreal dy = pressed ? 1 : 0;
    DrawHandset(p, QRectF(16, 12 + dy, 32, 32), Qt::white);
    centredText(p, QRectF(1, 50 + dy, 62, 20), QStringLiteral("Answer"), font(12, true), Qt::white);
}

void drawVoicemailButton(QPainter& p, bool pressed)
{
    const QRectF r(1, 1, 78, 42);
    raisedFace(p, r, 10, pressed ? kOrange : kNavyLight, pressed ? kOrangeDark : kNavy, pressed);
    const qreal dy = pressed ? 1 : 0;
    DrawVoicemail(p, QRectF(28, 5 + dy, 24, 16), Qt::white);
    centredText(p, QRectF(1, 22 + dy, 78, 16), QStringLiteral("Voice Mail"), font(11, true), Qt::white);
}

void drawBookButton(QPainter& p, const QString& text, void (*glyph)(QPainter&, const QRectF&, const QColor&),
                    Look look)
{
    const QRectF r(1, 1, 36, 36);
    QColor fill = kCard, border = kCardBorder, ink = kNavy, label = kInk;
    switch (look) {
    case Look::Hover:
        fill = QColor(0xFF, 0xF2, 0xDE);
        border = kOrange;
        break;
    case Look::Pressed:
        fill = kOrange;
        border = kOrangeDark;
        ink = Qt::white;
        label = Qt::white;
        break;
    case Look::Disabled:
        fill = QColor(0xE7, 0xEA, 0xEE);
        border = QColor(0xD3, 0xD8, 0xDE);
        ink = kMuted;
        label = kMuted;
        break;
    default:
        break;
    }
    // Pressed and disabled buttons get no shadow, so they look flat beside the ones that can be
    // clicked. The shadow is drawn before the card because the card has to cover all but its lower
    // rim.
    if (look != Look::Disabled && look != Look::Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1B, 0x1E, 0x23, 28));
        p.drawRoundedRect(r.translated(0, 1.2), 7, 7);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    glyph(p, QRectF(11, 5, 16, 16), ink);
    centredText(p, QRectF(1, 22, 36, 12), text, font(8.5, true), label);
}

// ---- Screen pictures -----------------------------------------------------

void drawListPicture(QPainter& p, QSizeF)
{
    p.fillRect(QRectF(0, 0, 287, 160), kScreen);
    // Gutter lines of the message columns (narrow set) below the header.
    p.setPen(QPen(kScreenLine, 1));
    // The column lines start at 17, under a header row 16 units high. Their places, 96 and 209,
    // lie just left of where composePhone starts the second and third column texts, at 100 and
    // 213.
    p.drawLine(QPointF(96.5, 17), QPointF(96.5, 156));
    p.drawLine(QPointF(209.5, 17), QPointF(209.5, 156));
    // The scroll gutter on the right, behind the arrows and the slider.
    p.fillRect(QRectF(255, 0, 32, 160), kGutter);
    // The gutter begins at 255, so message rows may use the first 255 units of the width. The
    // scroll arrows are blended over this part of the picture, which is why it is drawn here and
    // not left to the slider.
    p.setPen(QPen(kGroove, 1));
    p.drawLine(QPointF(255.5, 0), QPointF(255.5, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(kGroove);
    p.drawRoundedRect(QRectF(272.5, 26, 3, 108), 1.5, 1.5);
}

// A thumb is an opaque tile, so it repaints the piece of track it covers: the groove at 8.5 with a
// width of 3, exactly as in the channel pictures. The back colour must match the channel too, or a
// square would show around the knob. Inside this function the name vertical means the direction
// flag and hides the gradient helper.
void drawThumb(QPainter& p, bool vertical, bool pressed, const QColor& back)
{
    p.fillRect(QRectF(0, 0, 20, 20), back);
    p.setPen(Qt::NoPen);
    p.setBrush(kGroove);
    if (vertical)
        p.drawRect(QRectF(8.5, 0, 3, 20));
    else
        p.drawRect(QRectF(0, 8.5, 20, 3));
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawEllipse(QPointF(10, 10.8), 7, 7);
    const QColor c = pressed ? kOrange : kNavy;
    QRadialGradient g(QPointF(8, 7.5), 9);
    g.setColorAt(0, c.lighter(pressed ? 115 : 160));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawEllipse(QPointF(10, 10), 2, 2);
}

void drawLevelCell(QPainter& p, int fill) // 0 empty, 1 half, 2 full
{
    p.fillRect(QRectF(0, 0, 20, 20), kScreen);
    const QRectF r(2.5, 2.5, 15, 15);
    p.setPen(QPen(fill == 0 ? QColor(0xB4, 0xBE, 0xCA) : kNavy, 1.2));
    p.setBrush(fill == 2 ? QBrush(kNavy) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(r, 3, 3);
    if (fill == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(kNavy);
        // The left half is rounded on both sides, so a plain rectangle from 6 to 10 squares off
        // its inner edge. The filled part then ends at 10, the middle of the cell.
        p.drawRoundedRect(QRectF(2.5, 2.5, 7.5, 15), 3, 3);
        p.drawRect(QRectF(6, 2.5, 4, 15));
    }
}

void drawIndicator(QPainter& p, const QColor& fill, const QColor& edge)
{
    p.fillRect(QRectF(0, 0, 18, 12), kScreen);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1.5, 2.5, 15, 7), 3.5, 3.5);
}

// ---- Phone book frame ----------------------------------------------------

void drawBand(QPainter& p, qreal width)
{
    // The band starts at 5, below the window's top edge, and ends at 46. The gradient is tied to
    // these absolute heights, so pictures that show the band at the same height join without a
    // step in colour.
    p.fillRect(QRectF(0, 5, width, 41), vertical(5, 46, kBodyTop, QColor(0x2B, 0x30, 0x37)));
    p.setPen(QPen(QColor(255, 255, 255, 24), 1));
    p.drawLine(QPointF(0, 5.5), QPointF(width, 5.5));
}

void drawBookLogo(QPainter& p)
{
    QRadialGradient disc(QPointF(24, 26), 14);
    disc.setColorAt(0, QColor(0xFF, 0xA8, 0x2E));
    disc.setColorAt(1, kOrange);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QPointF(27, 30), 10, 10);
    DrawBook(p, QRectF(19.5, 22.5, 15, 15), Qt::white);
    p.setFont(font(17, true));
    p.setPen(Qt::white);
    p.drawText(QPointF(42, 32), QStringLiteral("zelto"));
    spacedText(p, 66, 42, QStringLiteral("PHONE BOOK"), font(6.5, true), kOrange, 0.8);
}

// ---- Icons ---------------------------------------------------------------

void drawDiscIcon(QPainter& p, const QColor& fill, const QColor& ink, qreal angle)
{
    QRadialGradient g(QPointF(12, 10), 24);
    g.setColorAt(0, fill.lighter(125));
    g.setColorAt(1, fill);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(QPointF(16, 17), 14.5, 14.5);
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
    DrawHandset(p, QRectF(6, 6, 20, 20), ink, angle);
}

// Only registers the pictures; the lambdas run later, when rendering starts. It must be called
// once before renderAll, find or writeAppIcons, and a second call would enter the pictures again.
// The order of entries does not decide what can be blended over what, because renderAll takes the
// plain pictures first.
void buildTable()
{
    // The phone window's face and the screen pictures.
    plain(181, {500, 300}, "phone window skin", drawSkin);
    // Flat, so that the clock, status and alert areas it is stretched over
    // join the screen around them without a seam.
    plain(372, {16, 1}, "screen background strip",
          [](QPainter& p, QSizeF) { p.fillRect(QRectF(0, 0, 16, 1), kScreen); });
    // A 4 by 4 board of flat squares, each 4 units wide. The index gives the place: entry 5 goes
    // to column 1, row 1, with its corner at 4, 4. Reordering the list moves the colours within
    // the picture.
    plain(369, {16, 16}, "palette source", [](QPainter& p, QSizeF) {
        const QColor colours[16] = {kScreen,     kNavy,      kHighlight, kOrange,  kBodyTop, kBodyBottom,
                                    kDeckTop,    kBezel,     kGreenTop,  kRedTop,  kKeyTop,  kKeyBottom,
                                    kScreenLine, kNavyLight, kGroove,    kBookBody};
        for (int i = 0; i < 16; ++i)
            p.fillRect(QRectF((i % 4) * 4, (i / 4) * 4, 4, 4), colours[i]);
    });
    plain(182, {287, 160}, "message list screen", drawListPicture);

    // Window buttons (shared with the phone book window).
    faceKeyed(220, Back::Skin, "minimize", [](QPainter& p, QSizeF) { drawWindowButton(p, false, false); });
    faceKeyed(221, Back::Skin, "minimize pressed",
              [](QPainter& p, QSizeF) { drawWindowButton(p, false, true); });
    faceKeyed(428, Back::Skin, "hide", [](QPainter& p, QSizeF) { drawWindowButton(p, true, false); });
    faceKeyed(429, Back::Skin, "hide pressed", [](QPainter& p, QSizeF) { drawWindowButton(p, true, true); });

    // The row of service buttons over the screen: places, sizes and keys
    // from the face layout.
    struct Tab {
        int normal;
        const char* text;
        void (*glyph)(QPainter&, const QRectF&, const QColor&);
    };
    const Tab tabs[] = {
        {424, "Messages", DrawEnvelope}, {226, "Phone Book", DrawBook}, {228, "Account", DrawPerson},
        {426, "Options", DrawGear},      {268, "Help", DrawQuestion},
    };
    // The labels are measured together before any tab is drawn, so the row shares one type size;
    // measuring them singly would give short labels larger letters than long ones.
    std::vector<std::pair<QString, int>> labels;
    for (const Tab& t : tabs)
        labels.push_back({QString::fromLatin1(t.text), FaceLayout::ButtonShowing(t.normal)->place.width()});
    fitTabText(labels);
    for (const Tab& t : tabs) {
        // The table above names only the normal picture. The numbers for pressed, hover and lit
        // come from the layout's button, so they are kept in one place.
        const FaceLayout::Button& b = *FaceLayout::ButtonShowing(t.normal);
        const QString text = QString::fromLatin1(t.text);
        // The text and the glyph function are copied into the lambdas. Those run long after this
        // loop has ended, so a reference to a loop variable would be dead by then.
        auto glyph = t.glyph;
        faceKeyed(b.normal, Back::Skin, text,
                  [=](QPainter& p, QSizeF s) { drawTab(p, s, text, glyph, Look::Normal); });
        faceKeyed(b.pressed, Back::Skin, text + " pressed",
                  [=](QPainter& p, QSizeF s) { drawTab(p, s, text, glyph, Look::Pressed); });
        faceKeyed(b.hover, Back::Skin, text + " hover",
                  [=](QPainter& p, QSizeF s) { drawTab(p, s, text, glyph, Look::Hover); });
        // A zero means that this button has no lit state, and no picture is entered for it.
        if (b.setOne)
            faceKeyed(b.setOne, Back::Skin, text + " new",
                      [=](QPainter& p, QSizeF s) { drawTab(p, s, text, glyph, Look::Lit); });
    }

    // Call / hang up.
    faceKeyed(206, Back::Skin, "call", [](QPainter& p, QSizeF) { drawCallButton(p, false, false); });
    faceKeyed(207, Back::Skin, "call pressed", [](QPainter& p, QSizeF) { drawCallButton(p, false, true); });
    faceKeyed(208, Back::Skin, "hang up", [](QPainter& p, QSizeF) { drawCallButton(p, true, false); });
    faceKeyed(209, Back::Skin, "hang up pressed", [](QPainter& p, QSizeF) { drawCallButton(p, true, true); });

    // Keypad: 1..9 are 400..408 (pressed 412..420); 0, #, * are 409, 410,
    // 411 (pressed 421, 422, 423).
    struct Key {
        const char* digit;
        const char* letters;
        int normal;
    };
    // Listed in the order of the keypad's rows, but the numbers of the bottom row do not follow
    // it: the star is 411, the zero 409 and the hash 410. The pressed number is looked up in the
    // layout for each key.
    const Key keys[] = {
        {"1", "VM", 400},   {"2", "ABC", 401}, {"3", "DEF", 402},  {"4", "GHI", 403},
        {"5", "JKL", 404},  {"6", "MNO", 405}, {"7", "PQRS", 406}, {"8", "TUV", 407},
        {"9", "WXYZ", 408}, {"*", "", 411},    {"0", "+", 409},    {"#", "", 410},
    };
    for (const Key& k : keys) {
        const QString digit = QString::fromLatin1(k.digit), letters = QString::fromLatin1(k.letters);
        faceKeyed(k.normal, Back::Skin, "key " + digit,
                  [=](QPainter& p, QSizeF) { drawKey(p, digit, letters, false); });
        faceKeyed(FaceLayout::ButtonShowing(k.normal)->pressed, Back::Skin, "key " + digit + " pressed",
                  [=](QPainter& p, QSizeF) { drawKey(p, digit, letters, true); });
    }

    // Message controls under and beside the screen.
    faceKeyed(218, Back::Skin, "play",
              [](QPainter& p, QSizeF) { drawRoundControl(p, 28, DrawPlay, kNavyLight, 0.5); });
    faceKeyed(219, Back::Skin, "play pressed",
              [](QPainter& p, QSizeF) { drawRoundControl(p, 28, DrawPlay, kOrange, 0.5); });
    faceKeyed(216, Back::Skin, "stop",
              [](QPainter& p, QSizeF) { drawRoundControl(p, 28, DrawStop, kNavyLight, 0.55); });
    faceKeyed(217, Back::Skin, "stop pressed",
              [](QPainter& p, QSizeF) { drawRoundControl(p, 28, DrawStop, kOrange, 0.55); });
    faceKeyed(270, Back::Skin, "delete",
              [](QPainter& p, QSizeF) { drawRoundControl(p, 28, DrawTrash, kNavyLight, 0.55); });
    faceKeyed(269, Back::Skin, "delete pressed",
              [](QPainter& p, QSizeF) { drawRoundControl(p, 28, DrawTrash, kRedTop, 0.55); });
    // The arrows lie on the list picture, so their corners blend with the gutter and not with the
    // skin. faceKeyed converts their places accordingly.
    faceKeyed(278, Back::ListPicture, "up arrow", [](QPainter& p, QSizeF) { drawArrow(p, true, false); });
    faceKeyed(279, Back::ListPicture, "up arrow pressed",
              [](QPainter& p, QSizeF) { drawArrow(p, true, true); });
    faceKeyed(280, Back::ListPicture, "down arrow", [](QPainter& p, QSizeF) { drawArrow(p, false, false); });
    faceKeyed(281, Back::ListPicture, "down arrow pressed",
              [](QPainter& p, QSizeF) { drawArrow(p, false, true); });

    // Ringing: answer and send to voice mail, lying on the screen.
    faceKeyed(303, Back::Screen, "answer", [](QPainter& p, QSizeF) { drawAnswer(p, false); });
    faceKeyed(304, Back::Screen, "answer pressed", [](QPainter& p, QSizeF) { drawAnswer(p, true); });
    faceKeyed(305, Back::Screen, "voice mail", [](QPainter& p, QSizeF) { drawVoicemailButton(p, false); });
    faceKeyed(306, Back::Screen, "voice mail pressed",
              [](QPainter& p, QSizeF) { drawVoicemailButton(p, true); });

    // Level buttons (the microphone pair uses the same pictures).
    faceKeyed(307, Back::Skin, "level up", [](QPainter& p, QSizeF) { drawLevelButton(p, true, false); });
    faceKeyed(308, Back::Skin, "level up pressed",
              [](QPainter& p, QSizeF) { drawLevelButton(p, true, true); });
    // For the down button the higher number is the normal state and the lower one the pressed
    // state, the reverse of the up button's 307 and 308.
    faceKeyed(310, Back::Skin, "level down", [](QPainter& p, QSizeF) { drawLevelButton(p, false, false); });
    faceKeyed(309, Back::Skin, "level down pressed",
              [](QPainter& p, QSizeF) { drawLevelButton(p, false, true); });

    // Sliders.
    plain(FaceLayout::kScrollSlider.channel, FaceLayout::kScrollSlider.place.size(), "scroll channel",
          [](QPainter& p, QSizeF) {
              p.fillRect(QRectF(0, 0, 20, 116), kGutter);
              p.setPen(Qt::NoPen);
              p.setBrush(kGroove);
              // The groove stops 10 short of each end, half the thumb's length of 20. The knob's
              // centre can travel from 10 to 106 in a channel of 116, which is exactly the length
              // of the groove. The position channel follows the same rule with 197 and 177.
              p.drawRoundedRect(QRectF(8.5, 10, 3, 96), 1.5, 1.5);
          });
    plain(297, {20, 20}, "scroll thumb", [](QPainter& p, QSizeF) { drawThumb(p, true, false, kGutter); });
    plain(300, {20, 20}, "scroll thumb pressed",
          [](QPainter& p, QSizeF) { drawThumb(p, true, true, kGutter); });
    plain(FaceLayout::kPositionBar.channel, FaceLayout::kPositionBar.place.size(), "position channel",
          [](QPainter& p, QSizeF) {
              p.fillRect(QRectF(0, 0, 197, 20), kScreen);
              p.setPen(Qt::NoPen);
              p.setBrush(kGroove);
              p.drawRoundedRect(QRectF(10, 8.5, 177, 3), 1.5, 1.5);
          });
    plain(295, {20, 20}, "position thumb", [](QPainter& p, QSizeF) { drawThumb(p, false, false, kScreen); });
    plain(302, {20, 20}, "position thumb pressed",
          [](QPainter& p, QSizeF) { drawThumb(p, false, true, kScreen); });

    // Level and indicator cells.
    plain(457, {20, 20}, "level full", [](QPainter& p, QSizeF) { drawLevelCell(p, 2); });
    plain(458, {20, 20}, "level half", [](QPainter& p, QSizeF) { drawLevelCell(p, 1); });
    plain(446, {20, 20}, "level empty", [](QPainter& p, QSizeF) { drawLevelCell(p, 0); });
    plain(443, {18, 12}, "indicator lit",
          [](QPainter& p, QSizeF) { drawIndicator(p, kHighlight, kOrangeDark); });
    plain(454, {18, 12}, "indicator dark",
          [](QPainter& p, QSizeF) { drawIndicator(p, QColor(0xE8, 0xE7, 0xDC), QColor(0xC0, 0xC7, 0xD0)); });
    plain(455, {18, 12}, "indicator navy", [](QPainter& p, QSizeF) { drawIndicator(p, kNavy, kNavy); });

    // Phone book window frame.
    plain(365, {16, 16}, "book body",
          [](QPainter& p, QSizeF) { p.fillRect(QRectF(0, 0, 16, 16), kBookBody); });
    plain(364, {5, 5}, "book dark edge",
          [](QPainter& p, QSizeF) { p.fillRect(QRectF(0, 0, 5, 5), kBookEdgeDark); });
    plain(366, {5, 5}, "book light edge",
          [](QPainter& p, QSizeF) { p.fillRect(QRectF(0, 0, 5, 5), kBookEdgeLight); });
    // A narrow strip of the title band for stretching across the window. drawBand paints from
    // height 5, while this picture starts with the band itself, so the painter is moved up by 5
    // and the gradient still matches the two corner pictures.
    plain(367, {8, 41}, "book title band", [](QPainter& p, QSizeF) {
        p.save();
        p.translate(0, -5);
        drawBand(p, 8);
        p.restore();
    });
    plain(334, {128, 46}, "book top-left corner", [](QPainter& p, QSizeF) {
        drawBand(p, 128);
        p.fillRect(QRectF(0, 0, 128, 5), kBookEdgeLight);
        p.fillRect(QRectF(0, 0, 4, 46), kBookEdgeLight);
        drawBookLogo(p);
    });
    // The light top edge is filled after the dark right edge, so light wins where they cross. The
    // bottom-left corner follows the same order, and so does composePhoneBook with the stretched
    // edges.
    plain(333, {15, 46}, "book top-right corner", [](QPainter& p, QSizeF) {
        drawBand(p, 15);
        p.fillRect(QRectF(10, 0, 5, 46), kBookEdgeDark);
        p.fillRect(QRectF(0, 0, 15, 5), kBookEdgeLight);
    });
    plain(336, {15, 10}, "book bottom-left corner", [](QPainter& p, QSizeF) {
        p.fillRect(QRectF(0, 0, 15, 10), kBookBody);
        p.fillRect(QRectF(0, 6, 15, 4), kBookEdgeDark);
        p.fillRect(QRectF(0, 0, 4, 10), kBookEdgeLight);
    });
    plain(335, {18, 18}, "book resize corner", [](QPainter& p, QSizeF) {
        p.fillRect(QRectF(0, 0, 18, 18), kBookBody);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9A, 0xA2, 0xAD));
        // Draws a triangle of grip dots: one in the first row at x 11, two in the next at 11 and
        // 7.5, three in the last at 11, 7.5 and 4. The rows are 3.5 apart as well.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                p.drawEllipse(QPointF(11 - j * 3.5, 4 + i * 3.5), 1, 1);
        p.fillRect(QRectF(13, 0, 5, 18), kBookEdgeDark);
        p.fillRect(QRectF(0, 14, 18, 4), kBookEdgeDark);
    });

    struct BookButton {
        int normal, pressed, disabled, hover, x;
        const char* text;
        void (*glyph)(QPainter&, const QRectF&, const QColor&);
    };
    // The four numbers are normal, pressed, disabled and hover in that order, and they are not
    // consecutive, so they have to be taken from here. DrawHandset takes an angle as a further
    // argument and does not fit the glyph pointer; the small lambda without captures wraps it and
    // converts to the plain function type.
    const BookButton bookButtons[] = {
        {339, 340, 361, 338, 8, "Add", DrawPersonAdd},
        {351, 352, 362, 350, 58, "Edit", DrawPencil},
        {346, 345, 360, 347, 108, "Delete", DrawTrash},
        {343, 341, 342, 344, 179, "Call",
         [](QPainter& p, const QRectF& r, const QColor& c) { DrawHandset(p, r, c); }},
        {357, 358, 356, 355, 229, "Forward", DrawForward},
    };
    for (const BookButton& b : bookButtons) {
        const QString text = QString::fromLatin1(b.text);
        auto glyph = b.glyph;
        const struct {
            int number;
            Look look;
            const char* suffix;
        } looks[] = {{b.normal, Look::Normal, ""},
                     {b.pressed, Look::Pressed, " pressed"},
                     {b.disabled, Look::Disabled, " disabled"},
                     {b.hover, Look::Hover, " hover"}};
        for (const auto& l : looks) {
            const Look look = l.look;
            // The place stays empty because the book's body is one flat colour, so it makes no
            // difference where a button lies on it.
            keyed(l.number, {38, 38}, kKeyBlack, Back::BookBody, {}, "book " + text + l.suffix,
                  [=](QPainter& p, QSizeF) { drawBookButton(p, text, glyph, look); });
        }
    }

    // Icons.
    icon(128, "application", [](QPainter& p, QSizeF) {
        // Drawn with shapes alone and no text, so it can be redrawn at any size without depending
        // on a font. The shadow is the same rounded square one unit lower, and it stays within the
        // 32 unit field.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(QRectF(1.5, 2.5, 29, 29), 7, 7);
        p.setBrush(vertical(1, 30, kBodyTop, kBodyBottom));
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
        p.setBrush(kOrange);
        p.drawEllipse(QPointF(16, 16), 10.5, 10.5);
        DrawHandset(p, QRectF(8.5, 8.5, 15, 15), Qt::white);
    });
    icon(168, "tray ready", [](QPainter& p, QSizeF) { drawDiscIcon(p, kOrange, Qt::white, 0); });
    // The blinking icon swaps the two colours of the ready icon and adds a red dot at the top
    // right, so the change stands out when the two alternate.
    icon(169, "tray blink", [](QPainter& p, QSizeF) {
        drawDiscIcon(p, QColor(0xFF, 0xFF, 0xFF), kOrange, 0);
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 1.5));
        p.setBrush(kRedTop);
        p.drawEllipse(QPointF(25, 7), 5.5, 5.5);
    });
    icon(170, "tray not ready", [](QPainter& p, QSizeF) {
        drawDiscIcon(p, QColor(0x7A, 0x83, 0x8F), QColor(0xE6, 0xE9, 0xED), 0);
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 1.5));
        p.setBrush(QColor(0x3A, 0x40, 0x48));
        p.drawEllipse(QPointF(25, 25), 5.5, 5.5);
        DrawCross(p, QRectF(21, 21, 8, 8), Qt::white);
    });
    icon(312, "phone book", [](QPainter& p, QSizeF) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawRoundedRect(QRectF(6, 3, 22, 28), 3, 3);
        p.setBrush(vertical(2, 30, kNavyLight, kNavy));
        p.drawRoundedRect(QRectF(6, 2, 22, 28), 3, 3);
        p.setBrush(kOrange);
        p.drawRect(QRectF(3.5, 7, 5, 3));
        p.drawRect(QRectF(3.5, 14, 5, 3));
        p.drawRect(QRectF(3.5, 21, 5, 3));
        DrawPerson(p, QRectF(11, 8, 14, 14), Qt::white);
    });
}

// ---- Rendering -----------------------------------------------------------

QMap<int, QImage> g_rendered[3]; // by scale 1 and 2

// The image has size times scale pixels and the painter is scaled to match, so the same drawing
// code serves both sets; the skin becomes 1000 by 600 at scale 2. A transparent layer starts empty
// so that its alpha records where something was drawn. An opaque one starts white.
QImage renderLayer(const Picture& pic, int scale, bool transparent)
{
    QImage img(pic.size * scale, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    img.fill(transparent ? Qt::transparent : Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    pic.draw(p, QSizeF(pic.size));
    // The painter must let go of the image before it is handed back.
    p.end();
    return img;
}

// Skin and list picture are read from g_rendered at the same scale, so they must have been
// rendered before; until then the map would give an empty image. The piece is cut in pixels: a
// button of 28 by 28 at 100, 200 takes the square of 56 by 56 at 200, 400 when the scale is 2.
QImage background(const Picture& pic, int scale)
{
    QImage bg(pic.size * scale, QImage::Format_RGB32);
    switch (pic.back) {
    case Back::Skin:
        return g_rendered[scale][181].copy(QRect(pic.at * scale, pic.size * scale));
    case Back::ListPicture:
        return g_rendered[scale][182].copy(QRect(pic.at * scale, pic.size * scale));
    case Back::BookBody:
        bg.fill(kBookBody);
        return bg;
    case Back::Screen:
    case Back::None:
        bg.fill(kScreen);
        return bg;
    }
    return bg;
}

// A colour-keyed button: its face drawn over what lies beneath it, so the
// soft edges blend with the real background, and the key colour exactly
// where the face does not reach. A face pixel that happens to come out in
// the key colour is moved by one step so it stays visible.
QImage renderKeyed(const Picture& pic, int scale)
{
    // The layer is kept apart from the blended result because only its alpha still tells where the
    // face is. Once the two are merged, an untouched background pixel looks no different from a
    // painted one.
    const QImage layer = renderLayer(pic, scale, true);
    QImage out = background(pic, scale);
    {
        // The inner block ends the painter before the pixels of the image are changed directly
        // below.
        QPainter p(&out);
        p.drawImage(0, 0, layer);
    }
    const QRgb key = pic.key & 0x00FFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Only pixels the face did not touch at all become the key. An edge pixel with the
            // faintest alpha keeps its blended colour, which is what makes the rim look smooth on
            // the real background.
            if (qAlpha(src[x]) == 0) {
                dst[x] = 0xFF000000 | key;
            } else if ((dst[x] & 0x00FFFFFF) == key) {
                const int b = qBlue(dst[x]);
                // With the black key of the book buttons a black face pixel has blue 0 and becomes
                // blue 1. With a key of F5F5EB the blue goes from EB to EA. The eye cannot see the
                // step, but the pixel no longer equals the key and is not cut out.
                dst[x] = qRgb(qRed(dst[x]), qGreen(dst[x]), b > 0 ? b - 1 : 1);
            }
        }
    }
    return out;
}

QImage render(const Picture& pic, int scale)
{
    switch (pic.kind) {
    case Kind::Plain:
        return renderLayer(pic, scale, false);
    case Kind::Keyed:
        return renderKeyed(pic, scale);
    case Kind::Icon:
        // Painting uses premultiplied colours; the icon is converted to straight alpha, the form
        // PNG stores.
        return renderLayer(pic, scale, true).convertToFormat(QImage::Format_ARGB32);
    }
    return {};
}

// Needs the filled table. The results go into g_rendered under the scale itself, so index 0 stays
// empty. Plain pictures do not read one another and can be drawn in any order among themselves.
void renderAll()
{
    // Plain pictures first: keyed buttons are blended over them.
    for (const Picture& pic : g_pictures)
        if (pic.kind == Kind::Plain)
            for (int scale : {1, 2})
                g_rendered[scale][pic.number] = render(pic, scale);
    for (const Picture& pic : g_pictures)
        if (pic.kind != Kind::Plain)
            for (int scale : {1, 2})
                g_rendered[scale][pic.number] = render(pic, scale);
}

// Expects renderAll to have run. It stops at the first file it cannot write, and since the
// resource file comes last, a failed run does not write a new list.
bool writeAll(const QString& outDir)
{
    QDir dir(outDir);
    if (!dir.mkpath(QStringLiteral("bitmaps")) || !dir.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "zelto-artgen: cannot create %s\n", qPrintable(outDir));
        return false;
    }
    QString qrc;
    QTextStream q(&qrc);
    q << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Picture& pic : g_pictures) {
        const QString folder = pic.kind == Kind::Icon ? QStringLiteral("icons") : QStringLiteral("bitmaps");
        for (int scale : {1, 2}) {
            const QString name =
                QStringLiteral("%1/%2%3.png").arg(folder).arg(pic.number).arg(scale == 2 ? "@2x" : "");
            // Written only when the bytes change, so the build does not
            // recompile resources that stayed the same.
            QByteArray bytes;
            {
                QBuffer buf(&bytes);
                buf.open(QIODevice::WriteOnly);
                g_rendered[scale][pic.number].save(&buf, "PNG");
            }
            QFile f(dir.filePath(name));
            // A file that is missing, unreadable or different is written again. It is closed first
            // because a QFile that is already open cannot be opened a second time in another mode.
            if (!(f.open(QIODevice::ReadOnly) && f.readAll() == bytes)) {
                f.close();
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
                    std::fprintf(stderr, "zelto-artgen: cannot write %s\n", qPrintable(f.fileName()));
                    return false;
                }
            }
            // Listed whether or not the file was rewritten, since the resource file is built from
            // nothing on each run.
            q << "  <file>" << name << "</file>\n";
        }
    }
    q << "</qresource>\n</RCC>\n";
    // The stream may still hold text in its buffer; without the flush the string could lack its
    // end when it is written below.
    q.flush();
    QFile f(dir.filePath(QStringLiteral("skinart.qrc")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(qrc.toUtf8()) < 0)
        return false;
    return true;
}

// ---- Contact sheet -------------------------------------------------------

void drawKeyedAt(QPainter& p, const QImage& img, QRgb key, QPoint at)
{
    // The conversion gives the pixels a working alpha channel, which the stored RGB format lacks,
    // and at the same time a separate image, so clearing pixels does not damage the picture in
    // g_rendered.
    QImage k = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < k.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(k.scanLine(y));
        for (int x = 0; x < k.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                line[x] = 0;
    }
    p.drawImage(at, k);
}

// Returns null for an unknown number. The pointer leads into g_pictures and is good as long as
// that vector does not change.
const Picture* find(int n)
{
    for (const Picture& pic : g_pictures)
        if (pic.number == n)
            return &pic;
    return nullptr;
}

// The phone as it looks: skin, screen, buttons at their places.
QImage composePhone(int scale)
{
    QImage face = g_rendered[scale][181].copy();
    QPainter p(&face);
    p.scale(scale, scale);
    auto img = [&](int n) {
        QImage i = g_rendered[scale][n];
        // Tells the painter how many pixels make one unit. The list picture at scale 2 has 574 by
        // 320 pixels and so counts as 287 by 160 units; the scaled painter then puts it down pixel
        // for pixel. Without this it would come out twice too large.
        i.setDevicePixelRatio(scale);
        return i;
    };
    p.drawImage(QRectF(FaceLayout::kStatusArea), img(372));
    p.drawImage(QRectF(FaceLayout::kClockArea), img(372));
    const QPoint lcd = FaceLayout::kLcdArea.topLeft();
    p.drawImage(lcd, img(182));
    QFont f = font(14, true);
    p.setFont(f);
    p.setPen(kNavy);
    p.drawText(QPointF(17, 90), QStringLiteral("(212) 555-0187 x204"));
    p.setFont(font(14, false));
    p.drawText(QPointF(216, 90), QStringLiteral("10:42 AM"));
    // Rows are 16 high, so this marks the row with index 3, the fourth counting the header. The
    // bar is 255 wide and stops at the scroll gutter.
    p.fillRect(QRectF(lcd.x(), lcd.y() + 16 * 3, 255, 16), kHighlight);
    const char* rows[][3] = {{"From", "Received", "Length"},
                             {"J.Quincy Adams", "Today 9:12 AM", "0:42"},
                             {"(415) 555-0134", "Today 8:03 AM", "1:05"},
                             {"Maria Lopez", "Yesterday", "0:18"},
                             {"011 44 20 7946", "Mon 4:55 PM", "2:31"}};
    for (int i = 0; i < 5; ++i) {
        p.setFont(font(13, i == 0 || i == 2));
        p.setPen(kNavy);
        // The baseline lies 13 units down in a row of 16, which leaves 3 for descenders.
        const qreal y = lcd.y() + 16 * i + 13;
        p.drawText(QPointF(lcd.x() + 4, y), QString::fromLatin1(rows[i][0]));
        p.drawText(QPointF(lcd.x() + 100, y), QString::fromLatin1(rows[i][1]));
        p.drawText(QPointF(lcd.x() + 213, y), QString::fromLatin1(rows[i][2]));
    }
    // The sliders show only their track; the position thumb a little way in.
    for (const FaceLayout::Slider* s : {&FaceLayout::kScrollSlider, &FaceLayout::kPositionBar}) {
        // The track is given relative to the slider's own corner, so the two corners are added for
        // the place on the face. The copy() below counts in pixels and not in units, hence the
        // factor for the cut.
        const QRect track = s->track;
        p.drawImage(s->place.topLeft() + track.topLeft(),
                    img(s->channel).copy(QRect(track.topLeft() * scale, track.size() * scale)));
    }
    p.drawImage(FaceLayout::kScrollSlider.place.topLeft() + FaceLayout::kScrollSlider.track.topLeft(),
                img(FaceLayout::kScrollSlider.thumb));
    p.drawImage(FaceLayout::kPositionBar.place.topLeft() + FaceLayout::kPositionBar.track.topLeft() +
                    QPoint(60, 0),
                img(FaceLayout::kPositionBar.thumb));
    for (const FaceLayout::Button& b : FaceLayout::kButtons) {
        // The ringing pair would hide the message list shown here.
        if (b.command == 6059 || b.command == 6060)
            continue;
        // The same keying as in drawKeyedAt, but with the key from the layout and the pixel ratio
        // set afterwards, so that the button also lands at its right size at scale 2.
        QImage k = img(b.normal).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < k.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(k.scanLine(y));
            for (int x = 0; x < k.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == (b.key & 0x00FFFFFF))
                    line[x] = 0;
        }
        k.setDevicePixelRatio(scale);
        p.drawImage(b.place.topLeft(), k);
    }
    return face;
}

// The phone book window as its painting lays the frame pictures out.
QImage composePhoneBook(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    auto pic = [](int n) { return g_rendered[1][n]; };
    auto stretch = [&](int n, QRectF r) { p.drawImage(r, pic(n)); };
    // The body begins at 46, below the 5 of the top edge and the 41 of the title band. The
    // stretched pieces come first and the corner pictures after them, because the corners have to
    // cover the places where the strips overlap.
    stretch(365, QRectF(0, 46, w, h - 46));
    stretch(364, QRectF(w - 5, 0, 5, h));
    stretch(364, QRectF(0, h - 4, w, 4));
    stretch(366, QRectF(0, 0, 4, h));
    stretch(366, QRectF(0, 0, w, 5));
    // The band runs across the full width and so paints over both side edges. The top corner
    // pictures drawn next put those edges back.
    stretch(367, QRectF(0, 5, w, 41));
    p.drawImage(QPoint(0, 0), pic(334));
    p.drawImage(QPoint(0, h - 10), pic(336));
    p.drawImage(QPoint(w - 15, 0), pic(333));
    p.drawImage(QPoint(w - 18, h - 18), pic(335));
    // The two window buttons are placed from the right edge and the others from the left. In the
    // sheet's window of width 300 they land at 249 and 269.
    const struct {
        int n, x, y;
    } buttons[] = {{339, 8, 54},   {351, 58, 54},    {346, 108, 54},  {343, 179, 54},
                   {357, 229, 54}, {220, w - 51, 8}, {428, w - 31, 8}};
    for (const auto& b : buttons)
        drawKeyedAt(p, pic(b.n), find(b.n)->key, QPoint(b.x, b.y));
    // Stand-ins for the search field and the list.
    p.setPen(QPen(QColor(0xC6, 0xCC, 0xD5), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 112.5, w - 17, 20));
    p.drawRect(QRectF(8.5, 138.5, w - 17, h - 152));
    p.setFont(font(11, false));
    p.setPen(kInk);
    p.drawText(QPointF(10, 107), QStringLiteral("Look up by first name:"));
    return img;
}

// Works in two passes. The first gives each picture its place and so finds out how tall the sheet
// must be; the second creates the image and draws. renderAll must have run, since the finished
// pictures are used here.
bool writeSheet(const QString& path)
{
    const int width = 1360;
    // Top: the phone at 1x with its buttons in place, beside the bare skin;
    // under it the phone at 2x, full size; then every picture with its number.
    const int gridTop = 16 + 300 + 40 + 600 + 30;
    struct Cell {
        const Picture* pic;
        QPoint at;
    };
    std::vector<Cell> cells;
    int x = 16, y = gridTop, rowHeight = 0;
    for (const Picture& pic : g_pictures) {
        if (pic.number == 181)
            continue;
        // A cell is at least 44 wide to leave room for the number, and 16 taller than its picture
        // for the line below it.
        const int w = std::max(pic.size.width(), 44), h = pic.size.height() + 16;
        // Starts a new row when the cell and a margin of 16 no longer fit in 1360. A picture 287
        // wide still fits at x 1057, because 1057 + 287 + 16 is exactly 1360. The next row begins
        // 12 below the tallest cell of this one.
        if (x + w + 16 > width) {
            x = 16;
            y += rowHeight + 12;
            rowHeight = 0;
        }
        cells.push_back({&pic, QPoint(x, y)});
        x += w + 14;
        rowHeight = std::max(rowHeight, h);
    }
    const int height = y + rowHeight + 16;
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x9A, 0xA0, 0xA8));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPoint(16, 16), composePhone(1));
    // The bare skin starts at 540 and ends at 1040, where the phone book window begins.
    p.drawImage(QPoint(16 + 500 + 24, 16), g_rendered[1][181]);
    // This image is 1000 by 600 pixels, so from its top at 356 it reaches down to 956, and the
    // grid below begins at 986.
    p.drawImage(QPoint(16, 16 + 300 + 40), composePhone(2));
    p.setFont(font(11, true));
    p.setPen(Qt::white);
    p.drawText(QPoint(16, 16 + 300 + 26), QStringLiteral("The phone at twice the density (HiDPI):"));
    p.drawImage(QPoint(1040, 16), composePhoneBook(300, 280));
    p.drawText(QPoint(1040, 316), QStringLiteral("Phone book window"));
    for (const Cell& c : cells) {
        const QImage& img = g_rendered[1][c.pic->number];
        if (c.pic->kind == Kind::Keyed) {
            // Show the key colour as a checker so transparency reads at a glance.
            for (int yy = 0; yy < img.height(); yy += 4)
                for (int xx = 0; xx < img.width(); xx += 4)
                    p.fillRect(QRect(c.at.x() + xx, c.at.y() + yy, 4, 4),
                               ((xx + yy) / 4) % 2 ? QColor(0xC8, 0xCC, 0xD2) : QColor(0xE8, 0xEA, 0xEE));
            drawKeyedAt(p, img, c.pic->key, c.at);
        } else {
            p.drawImage(c.at, img);
        }
        p.setFont(font(10, true));
        p.setPen(QColor(0x10, 0x12, 0x15));
        p.drawText(QPoint(c.at.x(), c.at.y() + c.pic->size.height() + 12), QString::number(c.pic->number));
    }
    // Ends the painting before the image is saved.
    p.end();
    return sheet.save(path, "PNG");
}

// The application icon (128) drawn afresh at each size the desktop's icon
// theme asks for, so small sizes stay crisp rather than scaled down.
bool writeAppIcons(const QString& outDir)
{
    // Needs only the filled table and not renderAll, because each size is drawn directly from the
    // entry's drawing code.
    const Picture* pic = find(128);
    if (!pic)
        return false;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The division is done in floating point, so sizes below 32 work too: 16 gives a factor of
        // 0.5 and 256 a factor of 8. With whole numbers 16 / 32 would be 0 and the icon would
        // vanish.
        p.scale(size / qreal(pic->size.width()), size / qreal(pic->size.height()));
        pic->draw(p, QSizeF(pic->size));
        p.end();
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        // The folder is made first; when that fails, the save is not attempted. Icons already
        // written for smaller sizes stay in place after a failure.
        if (!QDir().mkpath(dir) || !img.convertToFormat(QImage::Format_ARGB32)
                                        .save(dir + QStringLiteral("/com.zelto.Phone.png"), "PNG")) {
            std::fprintf(stderr, "zelto-artgen: cannot write the %dx%d icon into %s\n", size, size,
                         qPrintable(dir));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before fonts are loaded or text is drawn.
    QGuiApplication app(argc, argv);
    for (const char* file : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"}) {
        const QString path =
            QStringLiteral("/usr/share/fonts/truetype/liberation2/") + QString::fromLatin1(file);
        // A missing font is only a warning: Qt picks a substitute and the pictures are still made.
        // Their lettering then looks different, and fitTabText may settle on another size because
        // it measures with the substitute.
        if (QFontDatabase::addApplicationFont(path) < 0)
            std::fprintf(stderr, "zelto-artgen: warning: font %s not found\n", qPrintable(path));
    }
    // Taken from the application and not from argv, because Qt has by then removed its own
    // options. A -platform switch therefore does not upset the counts below.
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("--sheet")) {
        buildTable();
        renderAll();
        return writeSheet(args[2]) ? 0 : 1;
    }
    if (args.size() == 3 && args[1] == QStringLiteral("--app-icons")) {
        buildTable();
        // Skips renderAll, since the icon is drawn straight from its table entry.
        return writeAppIcons(args[2]) ? 0 : 1;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zelto-artgen <out-dir> | --sheet <file.png> | --app-icons <dir>\n");
        // Wrong usage ends with 2 and a failure to write with 1, so a build script can tell them
        // apart.
        return 2;
    }
    buildTable();
    renderAll();
    return writeAll(args[1]) ? 0 : 1;
}
