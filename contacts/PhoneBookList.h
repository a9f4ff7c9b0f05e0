#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QTreeWidgetItem;
class QWidget;

namespace zelto {

class CSortListCtrl;
class PhoneBook;
class SkinLabel;

// The phone book window's list: the store's contacts in four sortable
// columns, the search field that marks the rows whose sort-column text
// starts with what is typed (the hit mark), and which rows the commands act
// on (the selection, else the hits) with the kind of that choice. It makes
// the list, the search field and its prompt on the window that hosts it;
// the window places them, and learns of the choice and of the keys through
// the hooks.
class CPhoneBookList : public QObject {
    Q_OBJECT
public:
    enum Column : int { FirstNameColumn = 0, LastNameColumn = 1, PhoneColumn = 2, EmailColumn = 3 };
    // Which contacts a search or a click chose.
    enum Choice : int { NoChoice, SingleChoice, MultipleChoice };

    struct Hooks {
        // The choice was set (the buttons follow it).
        std::function<void(Choice)> choiceSet;
        // A search, a click or the arrow keys changed the chosen rows.
        std::function<void()> chosenChanged;
        // A key pressed in the list or the search field; true when it ran
        // a command.
        std::function<bool(QKeyEvent* key, bool inSearch)> key;
    };

    CPhoneBookList(PhoneBook* book, QWidget* window, Hooks hooks);

    CSortListCtrl* List() const { return m_list; }
    QLineEdit* SearchEdit() const { return m_search; }
    SkinLabel* SearchPrompt() const { return m_searchPrompt; }
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }
    Choice ChoiceState() const { return m_choice; }

    // Refills the list from the store and sorts it.
    void Refill();
    // Sorts by the column (again: the other way) and searches it.
    void OnHeaderClick(int column);
    void Search(const QString& text);
    // The store positions of the rows with the hit mark, in list order.
    QList<int> HitPositions() const;
    // The chosen rows: the selected ones, else those with the hit mark.
    QList<QTreeWidgetItem*> ChosenRows() const;
    static int PositionOf(const QTreeWidgetItem* row);
    static bool IsHit(const QTreeWidgetItem* row);
    static QByteArray Text(const QTreeWidgetItem* row, int column);

    void SetChoice(Choice choice);
    // The choice from the selection, after a click or a flow.
    void UpdateAfterClick();
    void ClearSearch();
    // Selects the row at the list index (the last one past the end).
    void SelectRow(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearHits();
    void BuildSearchIndex();
    void SetHit(QTreeWidgetItem* row, bool hit);
    void ChooseFromSelection();

    PhoneBook* m_book;
    Hooks m_hooks;
    CSortListCtrl* m_list = nullptr;
    QLineEdit* m_search = nullptr;
    SkinLabel* m_searchPrompt = nullptr;
    QList<QTreeWidgetItem*> m_hits;
    // The rows in list order with their search keys in the sort column,
    // made on the first search after a fill or a sort.
    std::vector<QTreeWidgetItem*> m_indexRows;
    std::vector<QString> m_indexKeys;
    bool m_indexValid = false;
    int m_sortColumn = FirstNameColumn;
    bool m_ascending = true;
    Choice m_choice = NoChoice;
};

} // namespace zelto
