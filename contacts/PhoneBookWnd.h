#pragma once

#include "contacts/PhoneBookActions.h"
#include "contacts/PhoneBookList.h"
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

class QLineEdit;
class QTreeWidgetItem;

namespace zelto {

class CContactDlg;
class CSortListCtrl;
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
// The window is the surface (paint, shape, dragging, geometry, the title
// band) and hosts two parts: the list with its search (CPhoneBookList) and
// what the commands do (CPhoneBookActions); it routes the buttons and keys
// to them.
class CPhoneBookWnd : public CResizableDialog, public CMessageWindow {
    Q_OBJECT
public:
    // The window's own commands; the contact commands (kCmdAdd ...
    // kCmdForward) are the actions'.
    enum Command : int {
        kCmdMinimize = 6024,
        kCmdClose = 6058,
        kCmdVisitHome = 32784,
    };
    using enum CPhoneBookActions::Command;
    using Column = CPhoneBookList::Column;
    using enum CPhoneBookList::Column;
    using Choice = CPhoneBookList::Choice;
    using enum CPhoneBookList::Choice;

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

    using Hooks = CPhoneBookActions::Hooks;

    CPhoneBookWnd(PhoneBook* book, Hooks hooks);
    ~CPhoneBookWnd() override;

    // Shows the window for the user, the focus in the search field.
    void ShowBook();
    // Cancels when the user opened it.
    void HideIfVisible();
    void EnableCalling();
    void DisableCalling();
    bool CallingEnabled() const { return m_actions->CallingEnabled(); }

    Geometry GetGeometry() const;
    // The stored geometry with the fallbacks applied against the desktop.
    static Geometry ReadGeometry(const QRect& desktop);
    // Stores the window's geometry under the phone book key (not its place
    // where the compositor places windows).
    void SaveGeometry() const;

    // "Add Caller to Phone Book": opens the contact dialog with the number
    // unless the book has it already.
    // (CPhoneBookActions says what these do.)
    void AddCaller(const QByteArray& number) { m_actions->AddCaller(number); }
    void EnterForwardMode(const QByteArray& addresses, std::function<void(const QByteArray&)> deliver)
    {
        m_actions->EnterForwardMode(addresses, std::move(deliver));
    }
    void LeaveForwardMode() { m_actions->LeaveForwardMode(); }
    bool ForwardMode() const { return m_actions->ForwardMode(); }
    const QByteArray& ForwardAddresses() const { return m_actions->ForwardAddresses(); }

    // The commands (buttons, keys).
    void OnAdd() { m_actions->OnAdd(); }
    void OnEdit() { m_actions->OnEdit(); }
    void OnDelete() { m_actions->OnDelete(); }
    void OnCall() { m_actions->OnCall(); }
    void OnForward() { m_actions->OnForward(); }
    void OnCancel();
    void OnHeaderClick(int column) { m_bookList->OnHeaderClick(column); }
    bool ImportVCardFile(const QString& path) { return m_actions->ImportVCardFile(path); }
    bool ExportVCardFile(const QString& path) { return m_actions->ExportVCardFile(path); }
    void Refill() { m_bookList->Refill(); }

    // Parts, for the phone window and tests.
    CPhoneBookList& BookList() const { return *m_bookList; }
    CPhoneBookActions& Actions() const { return *m_actions; }
    CSortListCtrl* List() const { return m_bookList->List(); }
    QLineEdit* SearchEdit() const { return m_bookList->SearchEdit(); }
    SkinLabel* SearchPrompt() const { return m_bookList->SearchPrompt(); }
    SkinLabel* ForwardPrompt() const { return m_forwardPrompt; }
    SkinButton* Button(int command) const;
    int SortColumn() const { return m_bookList->SortColumn(); }
    bool SortAscending() const { return m_bookList->SortAscending(); }
    Choice ChoiceState() const { return m_bookList->ChoiceState(); }
    bool UserOpened() const { return m_userOpened; }
    QList<int> HitPositions() const { return m_bookList->HitPositions(); }
    QList<QTreeWidgetItem*> ChosenRows() const { return m_bookList->ChosenRows(); }
    static int PositionOf(const QTreeWidgetItem* row) { return CPhoneBookList::PositionOf(row); }
    static bool IsHit(const QTreeWidgetItem* row) { return CPhoneBookList::IsHit(row); }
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

private:
    void CreateButtons();
    void ApplyGeometry(const Geometry& g);
    LRESULT OnCommand(const WindowMessage& msg);
    bool HandleKey(QKeyEvent* key, bool inSearch);

    SkinLabel* m_forwardPrompt = nullptr;
    std::map<int, SkinButton*> m_buttons;
    std::map<int, SkinBitmap> m_pictures;
    std::unique_ptr<CPhoneBookList> m_bookList;
    std::unique_ptr<CPhoneBookActions> m_actions;
    bool m_userOpened = false;
    bool m_dragging = false;
    QPoint m_dragStart;  // where the drag began, in client coordinates
    QPoint m_dragOffset; // the pointer's place from the window's corner then
    int m_systemMovesAsked = 0;
};

} // namespace zelto
