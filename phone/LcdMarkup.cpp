/*
 * Turns tagged text into pieces that fit a given pixel width, without drawing anything. LayoutText
 * cuts the text at its line ends and passes a line that is too wide to WordWrap, while
 * FitFirstColumn shortens a name and leaves the final cut to FitToWidth. Widths come from the
 * caller's measuring function, and a width equal to the limit already counts as too wide.
 */
#include "phone/LcdMarkup.h"

#include "base/PhoneNumber.h"

namespace zelto::LcdMarkup {

QByteArray StripTags(const QByteArray& text)
{
    static const char* const kTags[] = {"<N>",  "<B>",  "</B>", "<U>", "<L>",
                                        "</U>", "</L>", "<2>",  "<3>", "<4>"};
    QByteArray out = text;
    // Each tag gets one pass, so the order shows when a removal forms a new tag: "<<N>B>" becomes
    // "<B>" and then nothing, but "<<B>N>" ends as "<N>".
    for (const char* tag : kTags)
        out.replace(tag, "");
    return out;
}

Split WordWrap(int limit, const QByteArray& line, const TextWidth& width)
{
    // -1: no space found yet before which the line fits.
    qsizetype lastFit = -1;
    qsizetype from = 0;
    for (;;) {
        // The search starts one past the last space, so a space at the very start of the line is
        // no break. At 10 pixels a character and a limit of 100, "hello big world" breaks after
        // "hello big" (90).
        const qsizetype space = line.indexOf(' ', from + 1);
        if (space < 0) {
            if (width(StripTags(line)) < limit || lastFit < 0)
                return {line, {}};
            return {line.left(lastFit), line.mid(lastFit + 1)};
        }
        if (width(StripTags(line.left(space))) >= limit) {
            // An over-wide first word keeps its line; the rest moves down.
            const qsizetype at = lastFit < 0 ? space : lastFit;
            return {line.left(at), line.mid(at + 1)};
        }
        lastFit = space;
        from = space;
    }
}

Split FitToWidth(const QByteArray& text, int limit, const TextWidth& width)
{
    if (text.isEmpty() || width(text) < limit)
        return {text, {}};
    // Starting at one character guarantees a non-empty head even when that character is too wide.
    qsizetype fit = 1;
    for (qsizetype n = 2; n < text.size(); ++n) {
        if (width(text.left(n)) >= limit)
            break;
        fit = n;
    }
    return {text.left(fit), text.mid(fit)};
}

QList<QByteArray> LayoutText(const QByteArray& text, int wrapLimit, int maxSlots, const TextWidth& boldWidth)
{
    QList<QByteArray> lines;
    auto put = [&](const QByteArray& line) {
        if (lines.size() < maxSlots)
            lines.append(line);
    };
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = text.indexOf(kLineEnd, pos);
        if (end < 0)
            break;
        const QByteArray line = text.mid(pos, end - pos);
        pos = end + 3;
        if (boldWidth(StripTags(line)) < wrapLimit) {
            put(line);
            continue;
        }
        const bool openBold = line.contains(kBoldOn) && !line.contains(kBoldOff);
        Split parts = WordWrap(wrapLimit, line, boldWidth);
        put(parts.head);
        put(openBold ? kBoldOn + parts.rest : parts.rest);
    }
    return lines;
}

QByteArray FitFirstColumn(const QByteArray& column1, const QByteArray& rowText, int column2,
                          const TextWidth& width)
{
    if (width(column1) <= column2 - 10)
        return column1;
    QByteArray col = column1;
    if (!IsPhoneNumber(col) && !col.isEmpty()) {
        const qsizetype space = rowText.indexOf(' ');
        qsizetype keep = col.size() - space - 1;
        // The space is sought in the whole row and may lie beyond the column, which would make the
        // count negative. For "John Smith" it is 10 - 4 - 1 = 5, giving "J.Smith".
        keep = qBound<qsizetype>(0, keep, col.size());
        col = col.left(1) + "." + col.right(keep);
    }
    const Split fit = FitToWidth(col, column2 - 15, width);
    return fit.rest.isEmpty() ? fit.head : fit.head + kEllipsis;
}

} // namespace zelto::LcdMarkup
