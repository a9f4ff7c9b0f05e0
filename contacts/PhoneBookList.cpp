/*
 * Fills a tree widget with one row per stored contact and works out which rows the commands act
 * on. Each row carries its store position, a hit mark and a search key per cell, so sorting can
 * move rows without losing the link to the store. Typing runs Search over an index of the sort
 * column's keys, while clicks and arrow keys pass through the event filter and count the
 * selection. Both routes report through SetChoice and the hooks. Row pointers in m_hits and the
 * index last only until the next Refill, and a new sort order makes the index stale.
 */
#include "contacts/PhoneBookList.h"

#include "contacts/PhoneBook.h"
#include "resources/StringTable.h"
#include "skin/SkinLabel.h"
#include "skin/SortListCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QStyledItemDelegate>

namespace zelto {

namespace {

// Index in the store at the time of the fill, kept in column 0. Sorting makes it differ from the
// list index, and a changed store makes it stale until Refill.
constexpr int kPositionRole = Qt::UserRole;
constexpr int kHitRole = Qt::UserRole + 1;
// Each cell's search key (punctuation removed, upper case) is kept with it.
constexpr int kSearchKeyRole = Qt::UserRole + 2;

// Rows with the hit mark are drawn highlighted like a drop target.
class HitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The mark is kept in column 0 only, so each cell looks there and the whole row is tinted.
        if (index.siblingAtColumn(0).data(kHitRole).toBool()) {
            QColor c = option->palette.highlight().color();
            c.setAlpha(110);
            option->backgroundBrush = c;
        }
    }
};

// Stored and typed text pass through the same key, so typing "o'b" becomes OB and finds O'Brien,
// kept as OBRIEN.
QString SearchKey(const QString& text)
{
    return PhoneBook::MatchKey(text.toUtf8());
}

} // namespace

CPhoneBookList::CPhoneBookList(PhoneBook* book, QWidget* window, Hooks hooks)
    : m_book(book), m_hooks(std::move(hooks))
{
    m_searchPrompt = new SkinLabel(window);
    m_searchPrompt->SetBitmap(365);
    m_searchPrompt->SetText(StringText(IDS_LOOKUP_FIRST_NAME));
    m_search = new QLineEdit(window);
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->installEventFilter(this);

    m_list = new CSortListCtrl(window);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({QString::fromLatin1(StringText(IDS_COLUMN_FIRST_NAME)),
                             QString::fromLatin1(StringText(IDS_COLUMN_LAST_NAME)),
                             QString::fromLatin1(StringText(IDS_COLUMN_PHONE)),
                             QString::fromLatin1(StringText(IDS_COLUMN_EMAIL))});
    m_list->setItemDelegate(new HitDelegate(m_list));
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &CPhoneBookList::OnHeaderClick);
    connect(m_search, &QLineEdit::textChanged, this, &CPhoneBookList::Search);
}

void CPhoneBookList::Refill()
{
    // The rows are deleted by clear(), so the pointers to them are dropped first. Typed search
    // text stays, but its marks are not set again here.
    m_hits.clear();
    m_indexValid = false;
    m_list->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(m_book ? m_book->Count() : 0);
    for (int i = 0; m_book && i < m_book->Count(); ++i) {
        const Contact* c = m_book->At(i);
        const QStringList texts{QString::fromUtf8(c->FirstName), QString::fromUtf8(c->LastName),
                                QString::fromUtf8(c->PhoneNumber), QString::fromUtf8(c->EmailAddress)};
        auto* row = new QTreeWidgetItem(texts);
        row->setData(0, kPositionRole, i);
        for (int col = 0; col < 4; ++col)
            row->setData(col, kSearchKeyRole, SearchKey(texts[col]));
        rows << row;
    }
    m_list->addTopLevelItems(rows);
    m_list->SortTextItems(m_sortColumn, m_ascending);
}

int CPhoneBookList::PositionOf(const QTreeWidgetItem* row)
{
    return row ? row->data(0, kPositionRole).toInt() : -1;
}

bool CPhoneBookList::IsHit(const QTreeWidgetItem* row)
{
    return row && row->data(0, kHitRole).toBool();
}

QByteArray CPhoneBookList::Text(const QTreeWidgetItem* row, int column)
{
    return row->text(column).toUtf8();
}

QList<int> CPhoneBookList::HitPositions() const
{
    QList<int> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (IsHit(m_list->topLevelItem(i)))
            out << PositionOf(m_list->topLevelItem(i));
    return out;
}

QList<QTreeWidgetItem*> CPhoneBookList::ChosenRows() const
{
    // Marks count only while no row is selected, so code that wants them to apply must clear the
    // selection.
    QList<QTreeWidgetItem*> rows = m_list->selectedItems();
    if (rows.isEmpty())
        rows = m_hits;
    return rows;
}

void CPhoneBookList::SetHit(QTreeWidgetItem* row, bool hit)
{
    row->setData(0, kHitRole, hit ? QVariant(true) : QVariant());
}

void CPhoneBookList::ClearHits()
{
    for (QTreeWidgetItem* row : std::as_const(m_hits))
        SetHit(row, false);
    m_hits.clear();
}

void CPhoneBookList::OnHeaderClick(int column)
{
    if (column < 0 || column > 3)
        return;
    // Another column starts ascending and a repeat flips: from column 0 ascending, clicking 0
    // gives descending, then clicking 2 gives ascending.
    m_ascending = column != m_sortColumn ? true : !m_ascending;
    m_sortColumn = column;
    static const int prompts[] = {IDS_LOOKUP_FIRST_NAME, IDS_LOOKUP_LAST_NAME, IDS_LOOKUP_PHONE,
                                  IDS_LOOKUP_EMAIL};
    m_searchPrompt->SetText(StringText(prompts[column]));
    m_list->SortTextItems(m_sortColumn, m_ascending);
    m_indexValid = false;
    // What matches depends on the sort column, so the typed text is searched again in the new one.
    if (!m_search->text().isEmpty())
        Search(m_search->text());
}

// Entry i of both vectors is list row i. Code that adds, removes or reorders rows must reset
// m_indexValid, as Refill and OnHeaderClick do.
void CPhoneBookList::BuildSearchIndex()
{
    const int rows = m_list->topLevelItemCount();
    m_indexRows.resize(static_cast<size_t>(rows));
    m_indexKeys.resize(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        m_indexRows[i] = m_list->topLevelItem(i);
        m_indexKeys[i] = m_indexRows[i]->data(m_sortColumn, kSearchKeyRole).toString();
    }
    m_indexValid = true;
}

void CPhoneBookList::Search(const QString& text)
{
    // NoUpdate drops the current item without touching the selection. The choice goes to none
    // first, so the early return for no hits leaves the host already told.
    m_list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    SetChoice(NoChoice);
    QList<QTreeWidgetItem*> hits;
    if (!text.isEmpty()) {
        if (!m_indexValid)
            BuildSearchIndex();
        const QString wanted = SearchKey(text);
        for (size_t i = 0; i < m_indexKeys.size(); ++i)
            if (m_indexKeys[i].startsWith(wanted))
                hits << m_indexRows[i];
    }
    // Only the rows whose mark changes are touched (and repainted).
    const QSet<QTreeWidgetItem*> wanted(hits.begin(), hits.end());
    for (QTreeWidgetItem* row : std::as_const(m_hits))
        if (!wanted.contains(row))
            SetHit(row, false);
    for (QTreeWidgetItem* row : std::as_const(hits))
        if (!IsHit(row))
            SetHit(row, true);
    m_hits = hits;
    if (m_hits.isEmpty())
        return;
    SetChoice(m_hits.size() == 1 ? SingleChoice : MultipleChoice);
    if (m_hooks.chosenChanged)
        m_hooks.chosenChanged();
    // Scrolling to the last hit and then the first shows as many as fit, with the first one sure
    // to be visible.
    m_list->scrollToItem(m_hits.last());
    m_list->scrollToItem(m_hits.first());
}

void CPhoneBookList::SetChoice(Choice choice)
{
    m_choice = choice;
    if (m_hooks.choiceSet)
        m_hooks.choiceSet(choice);
}

void CPhoneBookList::ChooseFromSelection()
{
    const int selected = static_cast<int>(m_list->selectedItems().size());
    SetChoice(selected == 0 ? NoChoice : selected == 1 ? SingleChoice : MultipleChoice);
    if (m_hooks.chosenChanged)
        m_hooks.chosenChanged();
}

void CPhoneBookList::UpdateAfterClick()
{
    // This must come first: emptying the field runs Search, which sets NoChoice, and the count of
    // selected rows then has the last word.
    ClearSearch();
    ChooseFromSelection();
}

void CPhoneBookList::ClearSearch()
{
    // Marks can exist beside an empty field, put there by FocusIn. Clearing an empty field sends
    // no textChanged, so they are removed directly.
    if (!m_search->text().isEmpty())
        m_search->clear(); // runs the search, which removes the marks
    else
        ClearHits();
}

void CPhoneBookList::SelectRow(int index)
{
    ClearSearch();
    m_list->clearSelection();
    // With 3 rows, index 3 selects row 2; an empty list gives -1, for which topLevelItem returns
    // null and nothing is selected.
    if (QTreeWidgetItem* row = m_list->topLevelItem(qMin(index, m_list->topLevelItemCount() - 1))) {
        m_list->setCurrentItem(row);
        row->setSelected(true);
        m_list->scrollToItem(row);
    }
    m_list->setFocus();
}

bool CPhoneBookList::eventFilter(QObject* watched, QEvent* event)
{
    const bool inSearch = watched == m_search;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The line edit would take Ctrl+A, Ctrl+C and Ctrl+D for itself.
        if (inSearch && (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier)) {
            // Accepting makes Qt deliver the combination as an ordinary KeyPress, which the next
            // case hands to the key hook.
            event->accept();
            return false;
        }
        break;
    case QEvent::KeyPress:
        if ((inSearch || watched == m_list) && m_hooks.key)
            if (m_hooks.key(static_cast<QKeyEvent*>(event), inSearch))
                return true;
        break;
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_list && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            ClearHits();
            ChooseFromSelection();
        }
        break;
    }
    case QEvent::FocusIn:
        if (inSearch) {
            // What was selected becomes what the search field acts on.
            const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
            if (!selected.isEmpty()) {
                // Old marks go first, or a row both marked and selected would stand twice in
                // m_hits.
                ClearHits();
                for (QTreeWidgetItem* row : selected) {
                    SetHit(row, true);
                    m_hits << row;
                }
                m_list->clearSelection();
            }
            // Set directly and not through SetChoice, so the choiceSet hook is not called and the
            // buttons keep their state.
            m_choice = NoChoice;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == m_list->viewport())
            UpdateAfterClick();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelto
