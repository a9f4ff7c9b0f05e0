/*
 * Draws a text screen into a shared surface image from numbered line slots, each holding either
 * plain markup or a row of columns. Setting slots, line count or colours only changes stored
 * state; Paint then composes background and slots in a buffer and copies it through the clip
 * region. DrawTextAt and DrawBitmapAt draw straight on the surface instead, and the next Paint
 * over that place wipes what they drew. Create has to come first, since it supplies the surface,
 * fonts and line heights that the rest works with.
 */
#include "phone/LcdScreen.h"

#include "skin/SkinResources.h"

#include <QFontMetrics>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QRecursiveMutex>
#include <QWidget>

namespace zelto {

namespace {

constexpr int kBackgroundPicture = 372;
constexpr int kPalettePicture = 369;

// The skin gives font heights as cell heights (ascent plus descent); the
// face's cell is 2288/2048 of its em size.
QFont lcdFont(int cellHeight, bool bold)
{
    QFont f(SkinResources::ArialFamily());
    // A cell height of 20 gives 17.9, rounded to 18. The lower bound of 1 is there because Qt does
    // not accept a pixel size of zero or less.
    f.setPixelSize(qMax(1, qRound(cellHeight * 2048.0 / 2288.0)));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    // Unhinted outlines measure the same on every screen and in tests.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QColor opaque(QRgb rgb)
{
    return QColor::fromRgb(0xFF000000 | rgb);
}

} // namespace

CLcdScreen::CLcdScreen() = default;
CLcdScreen::~CLcdScreen() = default;

// The surface, lock and owner are kept as plain pointers, so they must outlive their use here.
void CLcdScreen::Create(QImage* surface, int x0, int y0, int width, int height, QRecursiveMutex* lock,
                        QWidget* owner)
{
    m_surface = surface;
    m_owner = owner;
    m_lock = lock;
    m_x0 = x0;
    m_y0 = y0;
    m_width = width;
    m_height = height;
    // Integer division rounds down, so the lines of a layout never add up to more than the height:
    // 185 gives 18, 20 and 30. The fonts below are made one pixel lower than their line.
    m_lineHeights[0] = height / 10;
    m_lineHeights[1] = height / 9;
    m_lineHeights[2] = height / 6;
    m_background.Load(kBackgroundPicture);
    m_paletteSource.Load(kPalettePicture);
    m_normal10 = lcdFont(height / 10 - 1, false);
    m_bold10 = lcdFont(height / 10 - 1, true);
    m_normal9 = lcdFont(height / 9 - 1, false);
    m_bold9 = lcdFont(height / 9 - 1, true);
    m_bold6 = lcdFont(height / 6 - 1, true);
    m_clip = QRegion(Rect());
    // Comes after the line heights are computed, because SetLineCount copies one of them.
    SetLineCount(10);
    SetTextColor(kDefaultTextColor);
    SetHighlightColor(kDefaultHighlightColor);
}

void CLcdScreen::SetLineCount(int count)
{
    switch (count) {
    case 6:
        m_lineHeight = m_lineHeights[2];
        // The six-line layout has one face for both roles, so bold tags make no visible difference
        // in it.
        m_regular = &m_bold6;
        m_bold = &m_bold6;
        break;
    case 9:
        m_lineHeight = m_lineHeights[1];
        m_regular = &m_normal9;
        m_bold = &m_bold9;
        break;
    default:
        // The screen knows three layouts; any other count shows ten lines.
        count = 10;
        m_lineHeight = m_lineHeights[0];
        m_regular = &m_normal10;
        m_bold = &m_bold10;
        break;
    }
    m_lineCount = count;
}

int CLcdScreen::TextWidth(const QByteArray& bytes, bool bold) const
{
    return QFontMetrics(bold ? *m_bold : *m_regular).horizontalAdvance(text(bytes));
}

// Only fills the slots; Paint shows them. Lines are wrapped with the bold font of the current
// layout, so the line count has to be set before the text.
void CLcdScreen::SetText(const QByteArray& markup)
{
    const QList<QByteArray> lines = LcdMarkup::LayoutText(
        markup, WrapLimit(), kSlotCount, [this](const QByteArray& t) { return TextWidth(t, true); });
    int slot = 1;
    for (const QByteArray& line : lines)
        SetLine(slot++, line);
    // Empties the remaining slots of the layout, or lines of a longer earlier text would stay on
    // the screen.
    for (; slot <= m_lineCount; ++slot)
        SetLine(slot, {});
}

void CLcdScreen::SetLine(int slot, const QByteArray& line)
{
    if (slot < 1 || slot > kSlotCount)
        return;
    m_lines[slot - 1].text = line;
    m_lines[slot - 1].columns = false;
}

// Call it after SetLine for the same slot, since SetLine turns the slot back into a plain line.
// The text itself is left as it was.
void CLcdScreen::SetColumnsLine(int slot, bool highlighted, bool bold)
{
    if (slot < 1 || slot > kSlotCount)
        return;
    LcdLine& l = m_lines[slot - 1];
    l.columns = true;
    l.highlighted = highlighted;
    l.bold = bold;
}

// The region is in surface coordinates, not relative to the screen's corner. The old one is
// returned so that a caller can put it back.
QRegion CLcdScreen::SetClipRegion(const QRegion& region)
{
    QRegion previous = m_clip;
    m_clip = region;
    return previous;
}

void CLcdScreen::ClearAtNextPaint(const QRegion& region)
{
    // Regions add up until the next Paint, which restores the background there even outside the
    // clip region.
    m_uncovered += region;
}

void CLcdScreen::SetTextColor(QRgb colour)
{
    m_textColor = colour & 0x00FFFFFF;
}

void CLcdScreen::SetHighlightColor(QRgb colour)
{
    m_highlightColor = colour & 0x00FFFFFF;
}

void CLcdScreen::ShowArea(const QRect& area) const
{
    if (m_owner)
        m_owner->update(area);
}

void CLcdScreen::Paint(bool narrow)
{
    if (!m_surface || m_surface->isNull())
        return;
    const qreal dpr = m_surface->devicePixelRatio();
    // Cut to the screen's own area, so that a region reaching past it does not draw over the rest
    // of the surface.
    const QRegion uncovered = m_uncovered.intersected(QRegion(Rect()));
    m_uncovered = QRegion();
    if (!uncovered.isEmpty()) {
        QPainter p(m_surface);
        p.setClipRegion(uncovered);
        p.drawImage(QPoint(m_x0, m_y0), StretchedBackground(dpr));
        p.end();
        ShowArea(uncovered.boundingRect());
    }
    const QRect box = m_clip.boundingRect();
    if (box.isEmpty())
        return;
    // Text placed by DrawTextAt is about to be painted over, so its record goes too and PlainText
    // stops reporting it. Paint does not draw it again; the caller must. Texts starting outside
    // the clip region stay recorded.
    for (auto it = m_placed.begin(); it != m_placed.end();) {
        if (m_clip.contains(QPoint(m_x0 + it->first.second, m_y0 + it->first.first)))
            it = m_placed.erase(it);
        else
            ++it;
    }
    // Compose in a buffer that covers the clip box, then copy it once, so
    // that a full redraw after each key press does not flicker.
    // Within the screen the background covers the whole buffer; a clip box
    // reaching beyond it starts from what the surface shows there.
    QImage buffer = Rect().contains(box) ? QImage(box.size() * dpr, m_surface->format())
                                         : m_surface->copy(QRect((box.topLeft() * dpr), box.size() * dpr));
    // The buffer is sized in device pixels; with the ratio set, drawing goes on in logical units.
    // At a ratio of 2, a box of 100 by 50 has 200 by 100 pixels.
    buffer.setDevicePixelRatio(dpr);
    {
        QPainter p(&buffer);
        // Shifts the origin so that the drawing code can use surface coordinates although the
        // buffer starts at the box's corner.
        p.translate(-box.topLeft());
        p.setRenderHint(QPainter::TextAntialiasing);
        p.drawImage(QPoint(m_x0, m_y0), StretchedBackground(dpr));
        p.setPen(opaque(m_textColor));
        p.setFont(*m_regular);
        for (int slot = 1; slot <= m_lineCount; ++slot)
            DrawSlot(p, slot, narrow);
    }
    {
        QPainter p(m_surface);
        // The buffer fills the bounding box, which can be larger than the clip region; without
        // this the copy would overwrite the places the region leaves out.
        p.setClipRegion(m_clip);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(box.topLeft(), buffer);
    }
    ShowArea(box);
    // Called last, when the surface and the stored text agree, so that a listener can read
    // PlainText.
    if (m_changed)
        m_changed();
}

// Stretching the strip is the costliest step of a paint and its result
// never changes for one screen density: it is done once and kept.
const QImage& CLcdScreen::StretchedBackground(qreal dpr)
{
    if (m_stretched.isNull() || m_stretched.devicePixelRatio() != dpr) {
        m_stretched = QImage(QSize(m_width, m_height) * dpr, QImage::Format_RGB32);
        m_stretched.setDevicePixelRatio(dpr);
        // A new QImage has undefined pixels, so white covers whatever the picture leaves open.
        m_stretched.fill(Qt::white);
        QPainter p(&m_stretched);
        m_background.DrawStretched(0, 0, m_width, m_height, p);
    }
    return m_stretched;
}

void CLcdScreen::DrawSlot(QPainter& p, int slot, bool narrow) const
{
    const LcdLine& line = m_lines[slot - 1];
    const int y = (slot - 1) * m_lineHeight;
    if (line.columns)
        DrawColumnsLine(p, line, y, narrow);
    else
        DrawPlainLine(p, line.text, y);
}

// Draws up to three runs side by side: "To <B>Ann</B> now" gives "To " regular, "Ann" bold and "
// now" regular. Without a closing tag, bold runs to the end of the line.
void CLcdScreen::DrawPlainLine(QPainter& p, const QByteArray& line, int y) const
{
    const int top = m_y0 + y;
    auto draw = [&](int x, const QByteArray& part, const QFont& font) {
        p.setFont(font);
        // Qt places text by its baseline, so the ascent is added to the top of the line.
        p.drawText(QPoint(x, top + QFontMetrics(font).ascent()), text(part));
        return QFontMetrics(font).horizontalAdvance(text(part));
    };
    int x = m_x0 + kTextInset;
    const qsizetype open = line.indexOf(LcdMarkup::kBoldOn);
    if (open < 0) {
        draw(x, line, *m_regular);
        return;
    }
    x += draw(x, line.left(open), *m_regular);
    const QByteArray after = line.mid(open + 3);
    const qsizetype close = after.indexOf(LcdMarkup::kBoldOff);
    if (close < 0) {
        draw(x, after, *m_bold);
    } else {
        x += draw(x, after.left(close), *m_bold);
        draw(x, after.mid(close + 4), *m_regular);
    }
    p.setFont(*m_regular);
}

// Starts are in pixels from the screen's left edge and stay in force until set again or reset;
// Paint's narrow argument picks the pair.
void CLcdScreen::SetColumnStarts(int wide2, int wide3, int narrow2, int narrow3)
{
    m_wide2 = wide2;
    m_wide3 = wide3;
    m_narrow2 = narrow2;
    m_narrow3 = narrow3;
}

void CLcdScreen::ResetColumnStarts()
{
    SetColumnStarts(kWideColumn2, kWideColumn3, kNarrowColumn2, kNarrowColumn3);
}

void CLcdScreen::DrawColumnsLine(QPainter& p, const LcdLine& line, int y, bool narrow) const
{
    const int top = m_y0 + y;
    // The bar is filled before any text, which would otherwise vanish under it.
    if (line.highlighted)
        p.fillRect(QRect(m_x0, top, m_width, m_lineHeight), opaque(m_highlightColor));
    const QFont& font = line.bold ? *m_bold : *m_regular;
    const QFontMetrics fm(font);
    // A row without a second column tag shows no text, only its bar if highlighted.
    const qsizetype c2at = line.text.indexOf(LcdMarkup::kColumn2);
    if (c2at < 0)
        return;
    const int c2 = narrow ? m_narrow2 : m_wide2;
    const int c3 = narrow ? m_narrow3 : m_wide3;
    // The cut is measured in the row's own font, so a bold row's first
    // column cannot run into the second.
    const QByteArray column1 =
        LcdMarkup::FitFirstColumn(line.text.left(c2at), line.text, c2,
                                  [&fm](const QByteArray& t) { return fm.horizontalAdvance(text(t)); });
    p.setFont(font);
    const int baseline = top + fm.ascent();
    p.drawText(QPoint(m_x0 + kTextInset, baseline), text(column1));
    const QByteArray rest = line.text.mid(c2at + 3);
    const qsizetype c3at = rest.indexOf(LcdMarkup::kColumn3);
    if (c3at >= 0) {
        p.drawText(QPoint(m_x0 + c2, baseline), text(rest.left(c3at)));
        p.drawText(QPoint(m_x0 + c3, baseline), text(rest.mid(c3at + 3)));
    } else {
        p.drawText(QPoint(m_x0 + c2, baseline), text(rest));
    }
    p.setFont(*m_regular);
}

void CLcdScreen::DrawTextAt(const QByteArray& bytes, int x, int y, std::optional<QRgb> colour, int size)
{
    if (!m_surface || m_surface->isNull())
        return;
    // The mutex is recursive, so a caller that already holds it on this thread does not block
    // itself.
    QMutexLocker<QRecursiveMutex> lock(m_lock);
    // Sizes 6, 9 and 10 pick the bold font of that layout whatever the current line count; any
    // other value keeps the current regular font.
    const QFont* font = m_regular;
    if (size == 6)
        font = &m_bold6;
    else if (size == 9)
        font = &m_bold9;
    else if (size == 10)
        font = &m_bold10;
    const QString s = text(bytes);
    const QFontMetrics fm(*font);
    {
        QPainter p(m_surface);
        p.setClipRegion(m_clip);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(*font);
        p.setPen(opaque(colour.value_or(m_textColor) & 0x00FFFFFF));
        p.drawText(QPoint(m_x0 + x, m_y0 + y + fm.ascent()), s);
    }
    ShowArea(QRect(m_x0 + x, m_y0 + y, fm.horizontalAdvance(s) + 2, fm.height())
                 .intersected(m_clip.boundingRect()));
    // Uses the same test as Paint's clean-up, on the text's starting point, so a text is recorded
    // only where a Paint with the same clip region would forget it.
    if (m_clip.contains(QPoint(m_x0 + x, m_y0 + y))) {
        // The key is y before x, as Paint reads it back. Drawing again at the same point replaces
        // the earlier text.
        m_placed[{y, x}] = bytes;
        if (m_changed)
            m_changed();
    }
}

QString CLcdScreen::PlainText() const
{
    QStringList lines;
    for (int slot = 1; slot <= m_lineCount; ++slot) {
        // A list row's columns read as "name, time, length".
        QByteArray row = m_lines[slot - 1].text;
        // Must happen before StripTags, which would remove the column tags and run the columns
        // together: "Ann<2>10:05" becomes "Ann, 10:05" and not "Ann10:05".
        for (const char* column : {LcdMarkup::kColumn2, LcdMarkup::kColumn3, "<4>"})
            row.replace(column, ", ");
        QString line = text(LcdMarkup::StripTags(row)).simplified();
        if (!line.isEmpty())
            lines << line;
    }
    for (const auto& [place, bytes] : m_placed) {
        const QString placed = text(bytes).simplified();
        if (!placed.isEmpty())
            lines << placed;
    }
    return lines.join(QLatin1Char('\n'));
}

// Pictures are not recorded, so they add nothing to PlainText and the change callback is not
// called.
void CLcdScreen::DrawBitmapAt(const SkinBitmap& picture, int x, int y)
{
    if (!m_surface || m_surface->isNull())
        return;
    QMutexLocker<QRecursiveMutex> lock(m_lock);
    {
        QPainter p(m_surface);
        p.setClipRegion(m_clip);
        picture.Draw(m_x0 + x, m_y0 + y, p);
    }
    ShowArea(QRect(m_x0 + x, m_y0 + y, picture.Width(), picture.Height()).intersected(m_clip.boundingRect()));
}

void CLcdScreen::DrawPicture(const SkinBitmap& picture)
{
    DrawBitmapAt(picture, 0, 0);
}

} // namespace zelto
