/*
 * Carries out the phone book window's commands on the book and its list: add, edit, delete, call,
 * pick addresses for a forward, and move contacts in or out as vCard files. Add, edit and delete
 * note the chosen rows first, run a dialog or ask a question, then refill the list, restore a
 * selection and post a change message to the phone window. Last, they report a change that is in
 * memory but not in the file. Button states follow the choice and two flags kept here, forward
 * mode and calling enabled.
 */
#include "contacts/PhoneBookActions.h"

#include "base/PhoneNumber.h"
#include "base/UserPrompt.h"
#include "contacts/ContactDlg.h"
#include "contacts/PhoneBook.h"
#include "contacts/VCard.h"
#include "platform/AtomicFile.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/PlainMessageBox.h"
#include "skin/SkinButton.h"
#include "skin/SkinLabel.h"
#include "skin/SortListCtrl.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>

namespace zelto {

namespace {

// Yes/no questions in a message box captioned as the phone book.
class BookPrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray& text) override
    {
        PlainMessageBox(QMessageBox::Information, Caption(), QString::fromUtf8(text));
    }
    // No is the default button, so pressing Enter by reflex does not confirm. Closing the box
    // without an answer is not Yes either and counts as a refusal.
    bool AskYesNo(const QByteArray& text) override
    {
        return PlainMessageBox(QMessageBox::Question, Caption(), QString::fromUtf8(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    bool AskYesNoDefaultYes(const QByteArray& text) override
    {
        return PlainMessageBox(QMessageBox::Question, Caption(), QString::fromUtf8(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
    }

private:
    static QString Caption() { return QString::fromLatin1(StringText(IDS_PHONEBOOK_CAPTION)); }
};

QByteArray Text(const QTreeWidgetItem* row, int column)
{
    return CPhoneBookList::Text(row, column);
}

} // namespace

CPhoneBookActions::CPhoneBookActions(PhoneBook* book, CPhoneBookList& list, Face face, Hooks hooks)
    : m_book(book), m_list(list), m_face(std::move(face)), m_hooks(std::move(hooks))
{
    // The commands use m_hooks.prompt without a null test, so a caller that passes none gets a
    // message box prompt owned by this object.
    if (!m_hooks.prompt) {
        m_ownPrompt = std::make_unique<BookPrompt>();
        m_hooks.prompt = m_ownPrompt.get();
    }
}

CPhoneBookActions::~CPhoneBookActions() = default;

// ---- the buttons ---------------------------------------------------------------

void CPhoneBookActions::FollowChoice(CPhoneBookList::Choice choice)
{
    SkinButton* edit = Button(kCmdEdit);
    SkinButton* call = Button(kCmdCall);
    SkinButton* del = Button(kCmdDelete);
    switch (choice) {
    // Call is left alone here: one chosen row is not enough for it, as UpdateForwardAndCall also
    // looks at the row's number and at whether calling is enabled.
    case CPhoneBookList::SingleChoice:
        edit->Enable();
        del->Enable();
        break;
    case CPhoneBookList::MultipleChoice:
        edit->Disable();
        call->Disable();
        del->Enable();
        break;
    case CPhoneBookList::NoChoice:
        edit->Disable();
        call->Disable();
        del->Disable();
        break;
    }
}

// Each button is touched only while its flag is set. Outside those states the buttons stay as
// LeaveForwardMode and DisableCalling left them, which is disabled.
void CPhoneBookActions::UpdateForwardAndCall()
{
    const QList<QTreeWidgetItem*> chosen = m_list.ChosenRows();
    if (m_forwardMode) {
        // One chosen row with an address is enough for Forward, because OnForward skips the rows
        // without one.
        const bool any = std::any_of(chosen.begin(), chosen.end(), [](const QTreeWidgetItem* r) {
            return !r->text(CPhoneBookList::EmailColumn).isEmpty();
        });
        any ? Button(kCmdForward)->Enable() : Button(kCmdForward)->Disable();
    }
    if (m_callingEnabled) {
        const bool one =
            chosen.size() == 1 && IsPhoneNumber(Text(chosen.first(), CPhoneBookList::PhoneColumn));
        one ? Button(kCmdCall)->Enable() : Button(kCmdCall)->Disable();
    }
}

void CPhoneBookActions::EnableCalling()
{
    // The flag goes first, since UpdateForwardAndCall ignores the Call button while it is false.
    m_callingEnabled = true;
    UpdateForwardAndCall();
}

void CPhoneBookActions::DisableCalling()
{
    m_callingEnabled = false;
    // Disabled directly, because UpdateForwardAndCall no longer touches Call once the flag is
    // false.
    Button(kCmdCall)->Disable();
}

void CPhoneBookActions::Changed()
{
    CMessageWindow::PostMessage(m_hooks.phone, WM_PHONEBOOK_CHANGED);
}

int CPhoneBookActions::RunDialog(CContactDlg& dlg)
{
    // Start reads the position or preset number, so the caller must set them before coming here.
    // The hook, when set, stands in for exec and its return value is taken as the dialog's result.
    dlg.Start();
    return m_hooks.runDialog ? m_hooks.runDialog(dlg) : dlg.exec();
}

bool CPhoneBookActions::Ask(const QByteArray& text)
{
    return m_hooks.prompt->AskYesNo(text);
}

// ---- the commands --------------------------------------------------------------

void CPhoneBookActions::OnAdd()
{
    const QList<QTreeWidgetItem*> chosen = m_list.ChosenRows();
    // Kept as a row index rather than a row pointer, because the list is refilled before the
    // selection is restored; -1 means there was nothing to restore.
    const int remembered = chosen.isEmpty() ? -1 : m_list.List()->indexOfTopLevelItem(chosen.first());
    // Tested before the dialog opens, so that nobody types a contact which Add would then refuse.
    if (m_book && m_book->Count() >= PhoneBook::kMaxContacts) {
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_FULL), PhoneBook::kMaxContacts));
        return;
    }
    CContactDlg dlg(CContactDlg::AddMode, m_book, m_face.window);
    const int result = RunDialog(dlg);
    Changed();
    m_list.Refill();
    if (remembered >= 0)
        m_list.SelectRow(remembered);
    // Both Accepted and KeptUnsaved pass this test. Rejected covers Cancel and a contact the book
    // refused, where this dialog has made no change to report.
    if (result != QDialog::Rejected)
        TellIfUnsaved();
}

void CPhoneBookActions::OnEdit()
{
    // Read before ClearSearch, so the command works on the rows the user chose whatever clearing
    // the search does to the selection. The row pointers are used afterwards, so ClearSearch must
    // not rebuild the list.
    const QList<QTreeWidgetItem*> chosen = m_list.ChosenRows();
    m_list.ClearSearch();
    if (chosen.size() != 1)
        return;
    // The index is the row's place on screen and serves to select it again; the dialog needs
    // PositionOf, the contact's place in the book. The two can differ when the list is not shown
    // in book order.
    const int index = m_list.List()->indexOfTopLevelItem(chosen.first());
    CContactDlg dlg(CContactDlg::EditMode, m_book, m_face.window);
    dlg.SetPosition(CPhoneBookList::PositionOf(chosen.first()));
    const int result = RunDialog(dlg);
    m_list.Refill();
    m_list.SelectRow(index);
    Changed();
    m_list.UpdateAfterClick();
    if (result != QDialog::Rejected)
        TellIfUnsaved();
}

void CPhoneBookActions::OnDelete()
{
    const QList<QTreeWidgetItem*> chosen = m_list.ChosenRows();
    m_list.ClearSearch();
    if (chosen.isEmpty())
        return;
    QList<int> positions;
    // Starts one past the last row, so the first qMin replaces it. With rows 7, 2 and 4 chosen out
    // of 10 it goes from 10 to 7, then to 2 and stays there; row 2 is selected after the deletion.
    int firstIndex = m_list.List()->topLevelItemCount();
    for (QTreeWidgetItem* row : chosen) {
        positions << CPhoneBookList::PositionOf(row);
        firstIndex = qMin(firstIndex, m_list.List()->indexOfTopLevelItem(row));
    }
    QByteArray question;
    if (chosen.size() == 1)
        question = FormatText(StringText(IDS_ASK_DELETE_CONTACT),
                              Text(chosen.first(), CPhoneBookList::FirstNameColumn).constData(),
                              Text(chosen.first(), CPhoneBookList::LastNameColumn).constData());
    else
        question = FormatText(StringText(IDS_ASK_DELETE_CONTACTS), static_cast<int>(chosen.size()));
    if (!Ask(question)) {
        // After a refusal the chosen rows are marked again and a multiple choice is set anew, so
        // the user is back where the command began.
        for (QTreeWidgetItem* row : chosen)
            row->setSelected(true);
        if (chosen.size() > 1)
            m_list.SetChoice(CPhoneBookList::MultipleChoice);
        m_list.List()->setFocus();
        return;
    }
    // From the highest position down, so that no removal shifts a later one.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    // With positions 1 and 4, removing 4 first leaves 1 valid; the other way round the contact at
    // 4 would have moved to 3 and its neighbour would be deleted. Remove saves each time, so the
    // file is rewritten once per contact.
    for (int position : positions)
        m_book->Remove(position);
    m_list.Refill();
    m_list.SelectRow(firstIndex);
    m_list.UpdateAfterClick();
    Changed();
    m_list.List()->setFocus();
    // Asked once after the whole loop: each save writes the entire book, so the state after the
    // last one tells whether all the removals reached the file.
    TellIfUnsaved();
}

void CPhoneBookActions::TellIfUnsaved()
{
    if (!m_book || !m_book->HasUnsavedChanges())
        return;
    // Held in a variable because the formatting takes a raw pointer, which must stay valid during
    // the call.
    const QByteArray path = QDir::toNativeSeparators(m_book->Path()).toUtf8();
    // A blocked book is not written until another load clears the block, so its message says the
    // file could not be read instead of giving a save error.
    if (m_book->SaveBlocked())
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_NOT_READ), path.constData()));
    else
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_NOT_SAVED), path.constData(),
                                               m_book->SaveError().toUtf8().constData()));
}

void CPhoneBookActions::OnCall()
{
    const QList<QTreeWidgetItem*> chosen = m_list.ChosenRows();
    m_list.ClearSearch();
    if (chosen.size() != 1)
        return;
    const QTreeWidgetItem* row = chosen.first();
    const QByteArray number = StripNumber(Text(row, CPhoneBookList::PhoneColumn));
    // Filled with the names alone, just to let DisplayName join them: "First Last", or whichever
    // of the two is not empty.
    Contact named;
    named.FirstName = Text(row, CPhoneBookList::FirstNameColumn);
    named.LastName = Text(row, CPhoneBookList::LastNameColumn);
    if (!number.isEmpty() && m_hooks.dial)
        m_hooks.dial(number, PhoneBook::DisplayName(named));
}

void CPhoneBookActions::OnForward()
{
    if (!m_forwardMode)
        return;
    QList<QTreeWidgetItem*> chosen = m_list.ChosenRows();
    // Highest book position first, so rows at positions 2 and 5 add the address of 5 and then that
    // of 2, whatever order they were chosen in.
    std::sort(chosen.begin(), chosen.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return CPhoneBookList::PositionOf(a) > CPhoneBookList::PositionOf(b);
    });
    // Whole addresses are compared: "bob@x" is not in "jimbob@x,".
    QByteArrayList present = m_forwardText.split(',');
    for (const QTreeWidgetItem* row : chosen) {
        // Growing the list along with the text also catches two chosen contacts that share an
        // address. Starting from "a@x,", rows with b@y, a@x and b@y give "a@x,b@y,", and the last
        // comma is cut below.
        const QByteArray email = Text(row, CPhoneBookList::EmailColumn);
        if (email.isEmpty() || present.contains(email))
            continue;
        m_forwardText += email + ',';
        present << email;
    }
    // Also removes the comma that EnterForwardMode appended when no new address was picked.
    if (m_forwardText.endsWith(','))
        m_forwardText.chop(1);
    // Both are copied first, because LeaveForwardMode clears the text and the function. Leaving
    // before the delivery means the receiver runs with forward mode already over.
    const QByteArray text = m_forwardText;
    const auto deliver = m_deliver;
    LeaveForwardMode();
    if (deliver)
        deliver(text);
    // A window the user had not opened was shown only for the picking, so it goes away again.
    if (!m_face.userOpened())
        m_face.window->hide();
}

void CPhoneBookActions::EnterForwardMode(const QByteArray& addresses,
                                         std::function<void(const QByteArray&)> deliver)
{
    // Entering again while the mode is on replaces the earlier receiver and text; the earlier
    // receiver is not called.
    m_deliver = std::move(deliver);
    m_forwardText = addresses;
    // The separator is added only after existing text, so an empty start gives no leading comma.
    if (!m_forwardText.isEmpty())
        m_forwardText += ',';
    m_face.forwardPrompt->SetText(StringText(IDS_FORWARD_PROMPT));
    m_forwardMode = true;
    if (!m_face.window->isVisible())
        m_face.window->show();
    m_face.window->raise();
    m_face.window->activateWindow();
    m_list.List()->clearSelection();
    m_list.ClearSearch();
    m_list.SetChoice(CPhoneBookList::NoChoice);
}

void CPhoneBookActions::LeaveForwardMode()
{
    // Nothing is delivered from here: addresses gathered so far are dropped, and OnForward has to
    // take its copies before calling this.
    m_forwardText.clear();
    m_deliver = nullptr;
    m_forwardMode = false;
    m_face.forwardPrompt->SetText(QByteArray());
    // Done by hand, since UpdateForwardAndCall leaves Forward alone once the mode is off.
    Button(kCmdForward)->Disable();
    m_list.List()->clearSelection();
    m_list.ClearSearch();
    m_list.SetChoice(CPhoneBookList::NoChoice);
}

void CPhoneBookActions::AddCaller(const QByteArray& number)
{
    // FindByPhone also tries the last seven characters, so a caller "5555550100" counts as known
    // when the book holds "555-0100": both give the key "5550100". A known caller gets no dialog.
    if (m_book && m_book->FindByPhone(number) < 0) {
        CContactDlg dlg(CContactDlg::AddMode, m_book, m_face.window);
        dlg.SetPhoneNumber(DisplayForm(number));
        const int result = RunDialog(dlg);
        m_list.Refill();
        m_list.SelectRow(1);
        Changed();
        if (result != QDialog::Rejected)
            TellIfUnsaved();
    }
    UpdateForwardAndCall();
}

// ---- vCard files ---------------------------------------------------------------

void CPhoneBookActions::ShowListMenu(const QPoint& at)
{
    QMenu menu(m_face.window);
    QAction* import = menu.addAction(QStringLiteral("Import Contacts from vCard..."));
    QAction* exportAll = menu.addAction(QStringLiteral("Export Phone Book as vCard..."));
    const QString filter = QStringLiteral("vCard files (*.vcf *.vcard)");
    // Dismissing the menu returns null, which matches neither action, so nothing happens.
    QAction* chosen = menu.exec(m_list.List()->viewport()->mapToGlobal(at));
    if (chosen == import) {
        const QString path = QFileDialog::getOpenFileName(m_face.window, import->text(), QString(), filter);
        if (!path.isEmpty())
            ImportVCardFile(path);
    } else if (chosen == exportAll) {
        const QString path = QFileDialog::getSaveFileName(m_face.window, exportAll->text(),
                                                          QStringLiteral("ZeltoPhoneBook.vcf"), filter);
        // The export only returns false, so its failure is reported here, while ImportVCardFile
        // shows its own messages. An empty path means the file dialog was cancelled.
        if (!path.isEmpty() && !ExportVCardFile(path))
            m_hooks.prompt->ShowMessage("The phone book could not be written to " + path.toUtf8() + ".");
    }
}

bool CPhoneBookActions::ImportVCardFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_hooks.prompt->ShowMessage("The file " + path.toUtf8() + " could not be opened.");
        return false;
    }
    // One byte more than the limit is read, so a file that is too large shows as longer than the
    // limit instead of looking as if it just fitted.
    const VCard::ReadResult cards = VCard::Read(file.read(VCard::kMaxBytes + 1));
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    // An error refuses the whole file, even when cards before the bad line could be read.
    if (!cards.ok()) {
        m_hooks.prompt->ShowMessage(FormatText("No contacts were added: %s, line %d: %s.", name.constData(),
                                               cards.line, cards.error.toUtf8().constData()));
        return false;
    }
    if (cards.contacts.empty()) {
        m_hooks.prompt->ShowMessage("The file " + name + " holds no contacts.");
        return false;
    }
    // The person chose this file: Yes is the default here (the delete
    // questions keep No).
    const int count = static_cast<int>(cards.contacts.size());
    // Tested before the question, so a Yes is not followed by a refusal for lack of room. With
    // 99990 contacts in the book, 10 more fit and 11 do not.
    if (m_book->Count() + count > PhoneBook::kMaxContacts) {
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_FULL), PhoneBook::kMaxContacts));
        return false;
    }
    if (!m_hooks.prompt->AskYesNoDefaultYes(FormatText(count == 1
                                                           ? "Add %d contact from %s to the phone book?"
                                                           : "Add %d contacts from %s to the phone book?",
                                                       count, name.constData())))
        return false;
    // AddAll takes all or none: it checks every field before appending the first contact, and
    // saves once for the whole import.
    if (!m_book->AddAll(cards.contacts))
        return false;
    Changed();
    m_list.Refill();
    TellIfUnsaved();
    // True means the contacts are in the book; a failed save has been reported but does not change
    // the result.
    return true;
}

bool CPhoneBookActions::ExportVCardFile(const QString& path)
{
    return m_book && WriteFileAtomically(path, VCard::Write(m_book->Contacts()));
}

} // namespace zelto
