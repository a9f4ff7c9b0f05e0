#pragma once

#include "contacts/PhoneBookList.h"
#include "platform/MessageWindow.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QPoint;
class QWidget;

namespace zelto {

class CContactDlg;
class IUserPrompt;
class PhoneBook;
class SkinButton;
class SkinLabel;

// What the phone book's commands do with the chosen contacts: add, edit
// and delete through the contact dialog and its questions, call, pick the
// recipients of a forwarded voice message (forward mode), import and
// export vCard files from the list's menu, and tell when a change could
// not be written. It keeps the forward mode's state, whether calling is
// enabled, and the command buttons in step with the list's choice. The
// phone book window makes it and routes its commands and keys to it; it
// sees the window only through its face.
class CPhoneBookActions {
public:
    enum Command : int {
        kCmdAdd = 6065,
        kCmdEdit = 6066,
        kCmdDelete = 6067,
        kCmdCall = 6068,
        kCmdForward = 6069,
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

    // What the flows need of the window that hosts them.
    struct Face {
        // The dialogs' and the menu's parent, shown for forward mode.
        QWidget* window = nullptr;
        SkinLabel* forwardPrompt = nullptr;
        std::function<SkinButton*(int command)> button;
        // Whether the user opened the window (else forwarding hides it).
        std::function<bool()> userOpened;
    };

    CPhoneBookActions(PhoneBook* book, CPhoneBookList& list, Face face, Hooks hooks);
    ~CPhoneBookActions();

    const Hooks& GetHooks() const { return m_hooks; }

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnCall();
    void OnForward();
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

    void EnableCalling();
    void DisableCalling();
    bool CallingEnabled() const { return m_callingEnabled; }

    // vCard files (the list's context menu): import asks before it adds the
    // cards' contacts and adds all or none; false when nothing was added.
    void ShowListMenu(const QPoint& at);
    bool ImportVCardFile(const QString& path);
    bool ExportVCardFile(const QString& path);

    // The buttons for the list's choice, and call and forward for the
    // chosen rows.
    void FollowChoice(CPhoneBookList::Choice choice);
    void UpdateForwardAndCall();

private:
    void Changed();
    // Tells the person when the change just made could not be written
    // (kept in memory, saved again with the next change).
    void TellIfUnsaved();
    int RunDialog(CContactDlg& dlg);
    bool Ask(const QByteArray& text);
    SkinButton* Button(int command) const { return m_face.button(command); }

    PhoneBook* m_book;
    CPhoneBookList& m_list;
    Face m_face;
    Hooks m_hooks;
    std::unique_ptr<IUserPrompt> m_ownPrompt;
    bool m_forwardMode = false;
    bool m_callingEnabled = false;
    QByteArray m_forwardText;
    std::function<void(const QByteArray&)> m_deliver;
};

} // namespace zelto
