#pragma once

#include "phone/LcdMarkup.h"
#include "skin/SkinBitmap.h"

#include <QByteArray>
#include <QFont>
#include <QRegion>
#include <QRgb>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QImage;
class QPainter;
class QRecursiveMutex;
class QWidget;

namespace zelto {

// One of the screen's ten line slots.
struct LcdLine {
    QByteArray text; // may still hold inline tags
    bool columns = false;
    bool highlighted = false;
    bool bold = false;
};

// The phone window's LCD: a fixed rectangle of the window's face in which
// lines of markup text are drawn over the paper-white screen background.
// It is not a widget: it draws into the phone window's off-screen client
// surface (and asks the window to show the changed area), clipped to a
// region the window chooses. The window owns it, the surface and the
// recursive drawing lock that the direct draws take.
class CLcdScreen {
public:
    static constexpr int kSlotCount = 10;
    static constexpr int kTextInset = 4;
    // Column starts (offsets from the left edge) of a list row.
    static constexpr int kWideColumn2 = 115;
    static constexpr int kWideColumn3 = 240;
    static constexpr int kNarrowColumn2 = 100;
    static constexpr int kNarrowColumn3 = 213;
    static constexpr QRgb kDefaultTextColor = 0x003366;
    static constexpr QRgb kDefaultHighlightColor = 0xFF9900;

    CLcdScreen();
    ~CLcdScreen();
    CLcdScreen(const CLcdScreen&) = delete;
    CLcdScreen& operator=(const CLcdScreen&) = delete;

    // surface: the window's client surface (its device pixel ratio is
    // honoured); owner: the widget that shows the surface, updated after
    // each draw (may be null); lock: the window's drawing lock.
    void Create(QImage* surface, int x0, int y0, int width, int height, QRecursiveMutex* lock,
                QWidget* owner);

    void SetLineCount(int count);
    void SetText(const QByteArray& markup);
    void SetLine(int slot, const QByteArray& text);
    void SetColumnsLine(int slot, bool highlighted, bool bold);
    // Replaces the clip region and returns the previous one.
    QRegion SetClipRegion(const QRegion& region);
    // Paints the plain background over region at the next paint: for what a
    // smaller clip region leaves behind (stale text beside the answer
    // buttons). Anything else outside the clip is left as it is.
    void ClearAtNextPaint(const QRegion& region);
    // Where the list rows' second and third columns start, wide and narrow
    // (a view with its own columns sets them and resets them on leaving).
    void SetColumnStarts(int wide2, int wide3, int narrow2, int narrow3);
    void ResetColumnStarts();
    void SetTextColor(QRgb colour);
    void SetHighlightColor(QRgb colour);

    // Background and slots 1 to the line count, through an off-screen
    // buffer; narrow selects the list's column set with a scroll bar.
    void Paint(bool narrow);

    // Direct draws at screen-relative positions, under the drawing lock.
    // size 6, 9 or 10 selects bold-6, bold-9 or bold-10; any other size the
    // current regular font. No colour means the text colour.
    void DrawTextAt(const QByteArray& text, int x, int y, std::optional<QRgb> colour, int size);
    void DrawBitmapAt(const SkinBitmap& picture, int x, int y);
    void DrawPicture(const SkinBitmap& picture);

    const LcdLine& Line(int slot) const { return m_lines.at(slot - 1); }
    int LineCount() const { return m_lineCount; }
    int LineHeight() const { return m_lineHeight; }
    int WrapLimit() const { return m_width - 10; }
    QRgb TextColor() const { return m_textColor; }
    QRgb HighlightColor() const { return m_highlightColor; }
    QRect Rect() const { return QRect(m_x0, m_y0, m_width, m_height); }
    QRegion ClipRegion() const { return m_clip; }
    const QFont& RegularFont() const { return *m_regular; }
    const QFont& BoldFont() const { return *m_bold; }
    // Width of a text as drawn in the regular or the bold font.
    int TextWidth(const QByteArray& text, bool bold) const;

    // What the screen shows as plain text, top to bottom: the lines without
    // their markup and the texts drawn at places, one per line. For screen
    // readers.
    QString PlainText() const;
    // Called after each change of what is drawn (cheap when not set).
    void SetChangedHook(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    void DrawSlot(QPainter& p, int slot, bool narrow) const;
    void DrawPlainLine(QPainter& p, const QByteArray& text, int y) const;
    void DrawColumnsLine(QPainter& p, const LcdLine& line, int y, bool narrow) const;
    void ShowArea(const QRect& area) const;
    const QImage& StretchedBackground(qreal dpr);

    QImage* m_surface = nullptr;
    QWidget* m_owner = nullptr;
    QRecursiveMutex* m_lock = nullptr;
    int m_x0 = 0;
    int m_y0 = 0;
    int m_width = 0;
    int m_height = 0;

    QFont m_normal10, m_bold10, m_normal9, m_bold9, m_bold6;
    const QFont* m_regular = &m_normal10;
    const QFont* m_bold = &m_bold10;
    int m_lineCount = 10;
    int m_lineHeight = 0;
    int m_lineHeights[3] = {0, 0, 0}; // for 10, 9 and 6 lines

    int m_wide2 = kWideColumn2;
    int m_wide3 = kWideColumn3;
    int m_narrow2 = kNarrowColumn2;
    int m_narrow3 = kNarrowColumn3;
    QRgb m_textColor = kDefaultTextColor;
    QRgb m_highlightColor = kDefaultHighlightColor;
    QRegion m_clip;
    QRegion m_uncovered;        // cleared to the background at the next paint
    SkinBitmap m_background;    // 372
    QImage m_stretched;         // 372 stretched over the screen, kept between paints
    SkinBitmap m_paletteSource; // 369: kept for its colours only
    std::array<LcdLine, kSlotCount> m_lines;
    // Texts drawn at places, by (y, x); a paint over the place removes them.
    std::map<std::pair<int, int>, QByteArray> m_placed;
    std::function<void()> m_changed;
};

} // namespace zelto
