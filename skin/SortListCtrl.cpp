/*
 * Sorts the rows of a tree widget by normalised cell text and paints a header that shows the sort
 * column. SortTextItems builds one key per row with SortKey, orders the rows with CompareKeys,
 * then takes the items out of the widget and inserts them again in the new order. Only after that
 * does it hand column and direction to the header, whose paintSection reads them on the next
 * repaint.
 */
#include "skin/SortListCtrl.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace zelto {

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(false);
    setHighlightSections(false);
}

int CSortHeaderCtrl::SetSortImage(int column, bool ascending)
{
    const int previous = m_sortColumn;
    m_sortColumn = column;
    m_ascending = ascending;
    // The sections are painted on the viewport, so that is the widget to refresh.
    viewport()->update();
    return previous;
}

void CSortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    painter->setClipRect(rect);
    const QPalette& pal = palette();
    painter->fillRect(rect, pal.button());
    painter->setPen(pal.mid().color());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // o: twice the width of a space; the arrow takes 3o at the right.
    const int o = 2 * painter->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // With a space 4 pixels wide, o is 8: a sorted section 100 pixels wide gives up 24 at the
    // right for the arrow and 8 on each side as margin, which leaves 60 for the text.
    const bool sorted = logicalIndex == m_sortColumn;
    QRect text = rect;
    if (sorted)
        text.setRight(text.right() - 3 * o);
    text.adjust(o, 0, -o, 0);
    if (text.width() > 0) {
        const QString label =
            model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        const Qt::Alignment align = Qt::Alignment(
            model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt() : 0);
        Qt::Alignment h = Qt::AlignLeft;
        if (align & Qt::AlignHCenter)
            h = Qt::AlignHCenter;
        else if (align & Qt::AlignRight)
            h = Qt::AlignRight;
        painter->setPen(pal.buttonText().color());
        painter->drawText(text, int(h | Qt::AlignVCenter) | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(label, Qt::ElideRight, text.width()));
    }
    if (sorted) {
        // A small triangle in the right part, drawn here so that ascending
        // points up whatever the style's own indicator does.
        const int r = rect.right();
        // With o = 8 the centre lies 14 pixels left of the right edge and half is 4, so the arrow
        // stays inside the 24 pixels kept free of text.
        const int cx = r - 2 * o + o / 4;
        const int half = qMax(3, o / 2);
        const int cy = rect.center().y();
        QPolygon arrow;
        if (m_ascending)
            arrow << QPoint(cx - half, cy + half / 2 + 1) << QPoint(cx + half, cy + half / 2 + 1)
                  << QPoint(cx, cy - half / 2 - 1);
        else
            arrow << QPoint(cx - half, cy - half / 2 - 1) << QPoint(cx + half, cy - half / 2 - 1)
                  << QPoint(cx, cy + half / 2 + 1);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(pal.dark().color());
        painter->setBrush(pal.buttonText());
        painter->drawPolygon(arrow);
    }
    painter->restore();
}

CSortListCtrl::CSortListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    m_header = new CSortHeaderCtrl(this);
    setHeader(m_header);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's own sorting would reorder inserted rows by its own comparison and undo the order
    // SortTextItems gives them.
    setSortingEnabled(false);
}

QString CSortListCtrl::SortKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    // "A-b (C)" becomes "abc", so cells that differ only in this punctuation or in case compare
    // equal.
    for (QChar c : text)
        if (c != QLatin1Char('-') && c != QLatin1Char(' ') && c != QLatin1Char(')') && c != QLatin1Char('('))
            key += c;
    return key.toCaseFolded();
}

int CSortListCtrl::CompareKeys(const QString& a, const QString& b)
{
    // UTF-16 order differs from code point order only where surrogates meet
    // U+E000..U+FFFF: shift them so the pairs sort above the whole BMP.
    auto fix = [](char16_t c) -> int {
        // U+E000..U+FFFF move down to 0xD800..0xF7FF and surrogates move up to 0xF800..0xFFFF;
        // units below 0xD800 stay, so no two units collide.
        if (c < 0xD800)
            return c;
        return c >= 0xE000 ? c - 0x800 : c + 0x2000;
    };
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return fix(x) < fix(y) ? -1 : 1;
    }
    // All shared units are equal here, so the shorter key, a prefix of the other, comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool CSortListCtrl::SortTextItems(int column, bool ascending, int low, int high)
{
    const int rows = topLevelItemCount();
    if (high < 0)
        high = rows - 1;
    // An empty list is caught here too: high becomes -1, which is below low.
    if (column < 0 || column >= columnCount() || low < 0 || high >= rows || low >= high)
        return false;

    struct Row {
        QTreeWidgetItem* item;
        QString key;
        bool selected;
    };
    std::vector<Row> order;
    order.reserve(static_cast<size_t>(high - low + 1));
    QTreeWidgetItem* current = currentItem();
    for (int i = low; i <= high; ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        // Key and selection are read now: the key is then not rebuilt for each comparison, and
        // taking the item out of the widget loses its selection.
        order.push_back(Row{item, SortKey(item->text(column)), item->isSelected()});
    }
    // Descending swaps the test instead of reversing the sorted result, which would also reverse
    // rows with equal keys.
    std::stable_sort(order.begin(), order.end(), [ascending](const Row& a, const Row& b) {
        const int c = CompareKeys(a.key, b.key);
        return ascending ? c < 0 : c > 0;
    });

    // Take the range out and put it back in order; the selection of a row
    // moves with it.
    const bool blocked = blockSignals(true);
    // Going from the bottom up keeps the indexes of the rows still to be taken valid. The taken
    // items are not deleted; order holds the pointers until they are inserted again.
    for (int i = high; i >= low; --i)
        takeTopLevelItem(i);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(order.size()));
    for (const Row& r : order)
        items << r.item;
    insertTopLevelItems(low, items);
    for (const Row& r : order)
        if (r.selected)
            r.item->setSelected(true);
    // NoUpdate moves only the current item and leaves the selection restored above as it is.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    blockSignals(blocked);

    m_header->SetSortImage(column, ascending);
    return true;
}

} // namespace zelto
