#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

namespace zelto {

// The LCD screen's markup, without any drawing: tag names, tag removal,
// wrapping, cutting and the shortening of a list row's first column. Text
// widths come from a measuring function so that the screen can measure in
// its own fonts and tests in fixed ones.
namespace LcdMarkup {

inline constexpr char kLineEnd[] = "<N>";
inline constexpr char kBoldOn[] = "<B>";
inline constexpr char kBoldOff[] = "</B>";
inline constexpr char kColumn2[] = "<2>";
inline constexpr char kColumn3[] = "<3>";
inline constexpr char kEllipsis[] = "...";

// Width in pixels of a text as it would be drawn.
using TextWidth = std::function<int(const QByteArray&)>;

struct Split {
    QByteArray head;
    QByteArray rest;
};

// Removes "<N>", then "<B>", "</B>", "<U>", "<L>", "</U>", "</L>", "<2>",
// "<3>" and "<4>", in that order.
QByteArray StripTags(const QByteArray& text);

// Breaks a line once at the last space before which it still fits under
// the limit; the space at the break is dropped. A first word that alone is
// wider than the limit stays whole on the first part (it is clipped at the
// screen's edge when drawn) and the rest goes to the second part.
Split WordWrap(int limit, const QByteArray& line, const TextWidth& width);

// The longest prefix narrower than the limit, at least one character, and
// the remainder. A text that fits is returned whole with an empty rest.
Split FitToWidth(const QByteArray& text, int limit, const TextWidth& width);

// Splits a markup text into line slots: one per "<N>" (what follows the
// last "<N>" is dropped), a line at least as wide as the wrap limit is
// wrapped once, and an open bold span carries over to the wrapped rest.
// Lines beyond maxSlots are dropped. Widths are those of the bold face.
QList<QByteArray> LayoutText(const QByteArray& text, int wrapLimit, int maxSlots, const TextWidth& boldWidth);

// The first column of a list row as it is drawn with column 2 starting at
// column2 pixels: a name that is too wide is shortened to its initial, a
// full stop and its last words, and anything still too wide is cut and
// ends in "...". A phone number is only cut.
QByteArray FitFirstColumn(const QByteArray& column1, const QByteArray& rowText, int column2,
                          const TextWidth& width);

} // namespace LcdMarkup

} // namespace zelto
