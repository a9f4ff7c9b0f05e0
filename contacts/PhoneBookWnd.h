#pragma once

#include "platform/MessageWindow.h"
#include "skin/ResizableDialog.h"
#include "skin/SkinBitmap.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLineEdit;
class QTreeWidgetItem;

namespace zelto {

class CContactDlg;
class CSortListCtrl;
class IUserPrompt;
class PhoneBook;
class SkinButton;
class SkinLabel;

// The phone book window: the contacts of the store in a sortable
// four-column list with a search field, and the buttons to add, edit,
// delete and call them; in forward mode it also picks the recipients of a
// forwarded voice message. A skinned, shaped, resizable tool window without
// a parent, so it stays usable while other dialogs are open. The phone
// window makes it once, hidden, and owns it; the window reaches the phone
// only through the hooks it is given (the call request, and posts of
// WM_PHONEBOOK_CHANGED and the home-page command to the phone's handle).
class CPhoneBookWnd : public CResizableDialog, public CMessageWindow {
    Q_OBJECT
public:
    enum Command : int {
        kCmdMinimize = 6024,
        kCmdClose = 6058,
        kCmdAdd = 6065,
        kCmdEdit = 6066,
        kCmdDelete = 6067,
        kCmdCall = 6068,
        kCmdForward = 6069,
        kCmdVisitHome = 32784,
    };
    enum Column : int { FirstNameColumn = 0, LastNameColumn = 1, PhoneColumn = 2, EmailColumn = 3 };
    // Which contacts a search or a click chose.
    enum Choice : int { NoChoice, SingleChoice, MultipleChoice };

    static constexpr int kWidth = 272;
    static constexpr int kHeight = 230;
    static constexpr int kDefaultColumn = 68;
    static constexpr int kOffScreenPlace = 15;
    // The web-site area of the title band.
    static constexpr QRect kTitleBand{QPoint(15, 17), QPoint(119, 42)};

    // The window's place, size and column widths (columns in list order).
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::array<int, 4> columns{};
        bool operator==(const Geometry&) const = default;
    };

    struct Hooks {
        // Receives WM_PHONEBOOK_CHANGED and the home-page command.
        WindowHandle phone = 0;
        // Asks the phone to call a number (punctuation removed) for a name.
        std::function<void(const QByteArray& number, const QByteArray& name)> dial;
        // Yes/no questions; a message box captioned "Zelto Phone Book" when null.
        IUserPrompt* prompt = nullptr;
        // Runs the contact dialog (modally unless a test says otherwise).
        std::function<int(CContactDlg&)> runDialog;
    };

    CPhoneBookWnd(PhoneBook* book, Hooks hooks);
    ~CPhoneBookWnd() override;

    // Shows the window for the user, the focus in the search field.
    void ShowBook();
    // Cancels when the user opened it.
    void HideIfVisible();
    void EnableCalling();
    void DisableCalling();
    bool CallingEnabled() const { return m_callingEnabled; }

    Geometry GetGeometry() const;
    // The stored geometry with the fallbacks applied against the desktop.
    static Geometry ReadGeometry(const QRect& desktop);
    // Stores the window's geometry under the phone book key (not its place
    // where the compositor places windows).
    void SaveGeometry() const;

    // "Add Caller to Phone Book": opens the contact dialog with the number
    // unless the book has it already.
    void AddCaller(const QByteArray& number);
    // Forward mode: the user picks contacts and Forward hands the address
    // text (the given one, then the picked addresses, comma-separated) to
    // deliver.
    void EnterForwardMode(const QByteArray& addresses, std::function<void(const QByteArray&)> deliver);
    void LeaveForwardMode();
    bool ForwardMode() const { return m_forwardMode; }
    const QByteArray& ForwardAddresses() const { return m_forwardText; }

    // The commands (buttons, keys).
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnCall();
    void OnForward();
    void OnCancel();
    void OnHeaderClick(int column);
    // vCard files (the list's context menu): import asks before it adds the
    // cards' contacts and adds all or none; false when nothing was added.
    bool ImportVCardFile(const QString& path);
    bool ExportVCardFile(const QString& path);
    // Refills the list from the store and sorts it.
    void Refill();

    // Parts, for the phone window and tests.
    CSortListCtrl* List() const { return m_list; }
    QLineEdit* SearchEdit() const { return m_search; }
    SkinLabel* SearchPrompt() const { return m_searchPrompt; }
    SkinLabel* ForwardPrompt() const { return m_forwardPrompt; }
    SkinButton* Button(int command) const;
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }
    Choice ChoiceState() const { return m_choice; }
    bool UserOpened() const { return m_userOpened; }
    // The store positions of the rows with the hit mark, in list order.
    QList<int> HitPositions() const;
    // The chosen rows: the selected ones, else those with the hit mark.
    QList<QTreeWidgetItem*> ChosenRows() const;
    static int PositionOf(const QTreeWidgetItem* row);
    static bool IsHit(const QTreeWidgetItem* row);
    // The window's outline for a size.
    static QRegion Shape(const QSize& size);
    // How often a drag of the body asked the compositor to move the window
    // (where it places windows itself, see skin/WindowPlacement.h).
    int SystemMovesAsked() const { return m_systemMovesAsked; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateButtons();
    void ShowListMenu(const QPoint& at);
    void ApplyGeometry(const Geometry& g);
    LRESULT OnCommand(const WindowMessage& msg);
    bool HandleKey(QKeyEvent* key, bool inSearch);
    void Search(const QString& text);
    void ClearHits();
    void BuildSearchIndex();
    void SetHit(QTreeWidgetItem* row, bool hit);
    void SetChoice(Choice choice);
    void UpdateAfterClick();
    void UpdateForwardAndCall();
    void ClearSearch();
    void SelectRow(int index);
    void Changed();
    // Tells the person when the change just made could not be written
    // (kept in memory, saved again with the next change).
    void TellIfUnsaved();
    int RunDialog(CContactDlg& dlg);
    bool Ask(const QByteArray& text);

    PhoneBook* m_book;
    Hooks m_hooks;
    std::unique_ptr<IUserPrompt> m_ownPrompt;
    CSortListCtrl* m_list = nullptr;
    QLineEdit* m_search = nullptr;
    SkinLabel* m_searchPrompt = nullptr;
    SkinLabel* m_forwardPrompt = nullptr;
    std::map<int, SkinButton*> m_buttons;
    std::map<int, SkinBitmap> m_pictures;
    QList<QTreeWidgetItem*> m_hits;
    // The rows in list order with their search keys in the sort column,
    // made on the first search after a fill or a sort.
    std::vector<QTreeWidgetItem*> m_indexRows;
    std::vector<QString> m_indexKeys;
    bool m_indexValid = false;

    int m_sortColumn = FirstNameColumn;
    bool m_ascending = true;
    Choice m_choice = NoChoice;
    bool m_userOpened = false;
    bool m_forwardMode = false;
    bool m_callingEnabled = false;
    bool m_dragging = false;
    QPoint m_dragStart;  // where the drag began, in client coordinates
    QPoint m_dragOffset; // the pointer's place from the window's corner then
    int m_systemMovesAsked = 0;
    QByteArray m_forwardText;
    std::function<void(const QByteArray&)> m_deliver;
};

} // namespace zelto
