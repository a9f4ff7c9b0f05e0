#pragma once

#include <QHeaderView>
#include <QString>
#include <QTreeWidget>

namespace zelto {

// The header of a sorting list: it draws its sections itself and puts an
// arrow on the sort column, pointing up for ascending and down for
// descending on every style.
class CSortHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);

    // Stores the sort column (-1: none) and direction, repaints; returns the
    // previous sort column.
    int SetSortImage(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_sortColumn = -1;
    bool m_ascending = true;
};

// A report-style list (rows of text cells under a header) whose rows can be
// sorted by the text of any column. Cells compare without "-", " ", ")"
// and "(" and case-folded, by Unicode code point: the order does not depend
// on the locale. Each row keeps its item data, selection and marks when it
// moves.
class CSortListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CSortListCtrl(QWidget* parent = nullptr);

    CSortHeaderCtrl* SortHeader() const { return m_header; }

    // Sorts rows lo..hi (hi -1: the last row) by the column's text and shows
    // the arrow on that column. False, with nothing changed (the arrow
    // included), when the column does not exist or the range holds fewer
    // than two rows. Rows that compare equal keep their order.
    bool SortTextItems(int column, bool ascending = true, int low = 0, int high = -1);

    // The comparison key of a cell text, and the comparison of two keys
    // (-1, 0, 1).
    static QString SortKey(const QString& text);
    static int CompareKeys(const QString& a, const QString& b);
    // Two cell texts compared as the sort compares them.
    static int CompareCells(const QString& a, const QString& b)
    {
        return CompareKeys(SortKey(a), SortKey(b));
    }

private:
    CSortHeaderCtrl* m_header = nullptr;
};

} // namespace zelto
