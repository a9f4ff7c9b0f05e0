/*
 * Drives a real phone book window, its contact dialog and the book behind them, then checks the
 * list, the store, the file on disk and what the user was told. init() fills a store of four
 * contacts kept in a temporary directory; a test then builds the window over it through
 * makeWindow(), whose hooks lead prompts, dialogs, calls and change messages back into members of
 * the test class. A test sets m_prompt and m_dialog before the action that needs them and reads
 * the records afterwards. Two kinds of index occur: list rows, which follow the sort, and store
 * positions, which follow the order of adding. cleanup() drops the window before the directory and
 * the registry it works with.
 */
#include "contacts/PhoneBookWnd.h"

#include "FakePrompt.h"
#include "TestEnv.h"
#include "base/UserPrompt.h"
#include "contacts/ContactDlg.h"
#include "contacts/PhoneBook.h"
#include "platform/Registry.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/SkinLabel.h"
#include "skin/SkinResources.h"
#include "skin/SortListCtrl.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

using namespace zelto;

namespace {

// Says yes unless told otherwise.
struct Prompt : test::FakePrompt {
    // Assigning a fresh Prompt() therefore does two jobs: the answer goes back to yes and the
    // recorded questions and messages are emptied.
    Prompt() { answer = true; }
};

// Stands in for the phone window: keeps the messages posted to it.
class PhoneStandIn : public CMessageWindow {
public:
    // In order of arrival; init() empties it, so counts start at zero for each test.
    QList<WindowMessage> got;

protected:
    LRESULT DefaultHandler(const WindowMessage& msg) override
    {
        got << msg;
        return 0;
    }
};

// Posted messages arrive through the event loop, and handling one may post another, so a single
// pass might not be enough. Call it before looking at m_phone.got.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Reads one column from the top row down, as UTF-8 bytes, so the result shows the sort order and
// compares directly with the literals in this source.
QByteArrayList Column(const CSortListCtrl* list, int column)
{
    QByteArrayList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column).toUtf8();
    return out;
}

} // namespace

// The phone book window on Qt's offscreen platform: search and hit marks,
// sorting by column, add, edit and delete through the contact dialog,
// calling and forwarding, the keys, and its stored geometry.
class TestPhoneBookWnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void searchMarksRowsOfTheSortColumn();
    void headerClicksSortAndFlip();
    void addEditDeleteThroughTheDialog();
    void severalDeletedInDescendingOrder();
    void keysInTheSearchField();
    void callingOnlyWhenEnabled();
    void forwardModeAddsWholeAddresses();
    void contactDialogRules_data();
    void contactDialogRules();
    void contactDialogStartByMode();
    void contactDialogScreenOrderIsTheTabOrder();
    void geometryRoundTripAndFallbacks();
    void vCardImportAsksAndAddsAllOrNothing();
    void dragOfTheBodyMovesTheWindow();
    void unsavedChangesAreTold_data();
    void unsavedChangesAreTold();
    void unreadBookIsToldNotWritten();
    void vCardQuestionCountsAndDefaultsToYes_data();
    void vCardQuestionCountsAndDefaultsToYes();
    void ownMessageBoxesPlainTextAndDefaults();

private:
    // Replaces the window in m_wnd, so a reference from an earlier call dangles after the next
    // one.
    CPhoneBookWnd& makeWindow();
    // Takes list rows, not store positions, and works on the window in m_wnd.
    void select(const QList<int>& listRows);

    // Renewed for each test, so geometry saved by one does not reach the next.
    std::unique_ptr<test::ScopedRegistry> m_reg;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before m_wnd and so destroyed after it: the window holds a plain pointer to the
    // book.
    PhoneBook m_book;
    Prompt m_prompt;
    PhoneStandIn m_phone;
    // Plays the user in the contact dialog: fills in fields, clicks, and returns the dialog's
    // result code. While empty, a dialog counts as cancelled.
    std::function<int(CContactDlg&)> m_dialog;
    // Number first, then name, as handed to the dial hook.
    QList<QPair<QByteArray, QByteArray>> m_dialled;
    std::unique_ptr<CPhoneBookWnd> m_wnd;
};

void TestPhoneBookWnd::initTestCase()
{
    // Done once, before the first window with skin controls is built.
    SkinResources::Init();
}

void TestPhoneBookWnd::init()
{
    m_reg = std::make_unique<test::ScopedRegistry>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_book.Clear();
    // unsavedChangesAreTold installs a writer that refers to its own local variables, so it must
    // be gone before the Add calls below save the book.
    m_book.SetWriter(nullptr);
    // The directory is new, so there is nothing to read yet; the call gives the book the path that
    // later tests get from Path().
    m_book.Load(m_dir->filePath(QStringLiteral("msg/ZeltoPhoneBook.csv")));
    // These four get store positions 0 to 3. Their last names mix upper and lower case, their
    // numbers differ in punctuation, one has no e-mail address and two first names are not ASCII;
    // the sorting, search and forwarding tests depend on these details.
    m_book.Add("Ames", "Dana", "(212) 555-0100", "dana@x");
    m_book.Add("bell", "Ezra", "555-0111", "ezra@x");
    m_book.Add("Cole", "Zoë", "312-555-0122", "");
    m_book.Add("Dunn", "émile", "5580199", "bob@x");
    // Assigned in place, so the address given to a window as hooks.prompt stays the same.
    m_prompt = Prompt();
    m_phone.got.clear();
    m_dialled.clear();
    m_dialog = nullptr;
}

void TestPhoneBookWnd::cleanup()
{
    // The window goes first, while the directory and the registry it works with still exist.
    m_wnd.reset();
    m_dir.reset();
    m_reg.reset();
}

CPhoneBookWnd& TestPhoneBookWnd::makeWindow()
{
    CPhoneBookWnd::Hooks hooks;
    hooks.phone = m_phone.Handle();
    hooks.prompt = &m_prompt;
    hooks.dial = [this](const QByteArray& number, const QByteArray& name) {
        m_dialled << qMakePair(number, name);
    };
    // Looks at m_dialog when a dialog is run, not when the window is built, so a test can change
    // the script between two actions on the same window.
    hooks.runDialog = [this](CContactDlg& dlg) { return m_dialog ? m_dialog(dlg) : int(QDialog::Rejected); };
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist.
    m_wnd = std::make_unique<CPhoneBookWnd>(&m_book, std::move(hooks));
    return *m_wnd;
}

void TestPhoneBookWnd::select(const QList<int>& listRows)
{
    CSortListCtrl* list = m_wnd->List();
    list->clearSelection();
    // Selecting from code does not count as a click by the user. The mouse release further down
    // supplies that, and with it the window clears the search and brings its buttons up to date.
    for (int r : listRows)
        list->topLevelItem(r)->setSelected(true);
    const QRect cell = list->visualItemRect(list->topLevelItem(listRows.value(0)));
    // Sent with Ctrl, the modifier that extends a selection, so that it does not act as a plain
    // click and reduce several rows to one.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
}

void TestPhoneBookWnd::searchMarksRowsOfTheSortColumn()
{
    CPhoneBookWnd& w = makeWindow();
    // Sorted by first name (case-folded, by code point: é after z).
    QCOMPARE(Column(w.List(), 0), (QByteArrayList{"Dana", "Ezra", "Zoë", "émile"}));

    w.OnHeaderClick(CPhoneBookWnd::PhoneColumn);
    QCOMPARE(w.SearchPrompt()->Text(), QByteArray("Look up by phone number:"));
    w.SearchEdit()->setText(QStringLiteral("55"));
    // Numbers without punctuation that begin with 55: 555-0111, 5580199.
    QCOMPARE(w.HitPositions(), (QList<int>{1, 3}));
    QCOMPARE(w.ChoiceState(), CPhoneBookWnd::MultipleChoice);
    QVERIFY(w.Button(CPhoneBookWnd::kCmdDelete)->IsButtonEnabled());
    QVERIFY(!w.Button(CPhoneBookWnd::kCmdEdit)->IsButtonEnabled());
    // Punctuation is dropped from the search text too, wherever it stands: 555-01-1 becomes
    // 555011, which begins 5550111 but not 5580199.
    w.SearchEdit()->setText(QStringLiteral("555-01-1"));
    QCOMPARE(w.HitPositions(), (QList<int>{1}));
    QCOMPARE(w.ChoiceState(), CPhoneBookWnd::SingleChoice);
    QVERIFY(w.Button(CPhoneBookWnd::kCmdEdit)->IsButtonEnabled());
    w.SearchEdit()->setText(QStringLiteral(" -()"));
    QCOMPARE(w.HitPositions().size(), 4); // punctuation alone matches all
    // An empty field means no search and marks nothing, unlike the text above, which is empty only
    // once its punctuation is dropped.
    w.SearchEdit()->clear();
    QVERIFY(w.HitPositions().isEmpty());
    QCOMPARE(w.ChoiceState(), CPhoneBookWnd::NoChoice);

    // A new sort column searches again on its own texts (case-insensitive).
    w.SearchEdit()->setText(QStringLiteral("B"));
    QVERIFY(w.HitPositions().isEmpty());
    w.OnHeaderClick(CPhoneBookWnd::LastNameColumn);
    QCOMPARE(w.HitPositions(), (QList<int>{1}));

    // A click in the list clears the search and the marks.
    select({0});
    QVERIFY(w.SearchEdit()->text().isEmpty());
    QVERIFY(w.HitPositions().isEmpty());
    QCOMPARE(w.ChoiceState(), CPhoneBookWnd::SingleChoice);
}

void TestPhoneBookWnd::headerClicksSortAndFlip()
{
    CPhoneBookWnd& w = makeWindow();
    CSortHeaderCtrl* header = w.List()->SortHeader();
    QCOMPARE(header->SortColumn(), 0);
    // A click on another column sorts it ascending; a second click on the same column flips the
    // direction.
    w.OnHeaderClick(1);
    QVERIFY(w.SortAscending());
    // Letter case is ignored: compared by raw bytes, bell would come after Dunn.
    QCOMPARE(Column(w.List(), 1), (QByteArrayList{"Ames", "bell", "Cole", "Dunn"}));
    w.OnHeaderClick(1);
    QVERIFY(!w.SortAscending());
    QCOMPARE(Column(w.List(), 1), (QByteArrayList{"Dunn", "Cole", "bell", "Ames"}));
    QCOMPARE(header->SortColumn(), 1);
    QVERIFY(!header->Ascending());
    // Each row keeps its store position.
    QCOMPARE(CPhoneBookWnd::PositionOf(w.List()->topLevelItem(0)), 3);
}

void TestPhoneBookWnd::addEditDeleteThroughTheDialog()
{
    CPhoneBookWnd& w = makeWindow();
    // Each field gets text the dialog has to tidy: outer spaces, a comma in a name, a comma and a
    // line break in the number, and spaces inside the e-mail address.
    m_dialog = [](CContactDlg& dlg) {
        dlg.FirstNameEdit()->setText(QStringLiteral("  Fay "));
        dlg.LastNameEdit()->setText(QStringLiteral("Gray, Jr"));
        dlg.PhoneEdit()->setText(QStringLiteral(" 212,555\n0133 "));
        dlg.EmailEdit()->setText(QStringLiteral(" fay @ x "));
        dlg.OkButton()->click();
        return dlg.result();
    };
    w.OnAdd();
    QCOMPARE(m_book.Count(), 5);
    // A new contact goes to the end of the store, here position 4, wherever the sort puts its row.
    const Contact* added = m_book.At(4);
    QCOMPARE(added->FirstName, QByteArray("Fay"));
    QCOMPARE(added->LastName, QByteArray("Gray Jr"));
    QCOMPARE(added->PhoneNumber, QByteArray("2125550133"));
    QCOMPARE(added->EmailAddress, QByteArray("fay@x"));
    QCOMPARE(w.List()->topLevelItemCount(), 5);
    // The change message is posted, not sent, so it needs a turn of the event loop before it can
    // be counted.
    Settle();
    QCOMPARE(m_phone.got.size(), 1);
    QCOMPARE(m_phone.got.first().id, WM_PHONEBOOK_CHANGED);

    // Edit the selected row (Enter in the list).
    select({2}); // "Fay" sorts third
    QCOMPARE(w.List()->topLevelItem(2)->text(0), QStringLiteral("Fay"));
    m_dialog = [](CContactDlg& dlg) {
        // Guards the choice of contact: if the dialog opened for another one, this cancels and the
        // check of the new number fails.
        if (dlg.windowTitle() != QStringLiteral("Fay Gray Jr"))
            return int(QDialog::Rejected);
        dlg.PhoneEdit()->setText(QStringLiteral("2125550144"));
        dlg.OkButton()->click();
        return dlg.result();
    };
    QTest::keyClick(w.List(), Qt::Key_Return);
    QCOMPARE(m_book.At(4)->PhoneNumber, QByteArray("2125550144"));
    // The row stays selected after the edit, and the delete below acts on that selection.
    QVERIFY(w.List()->topLevelItem(2)->isSelected());

    // Delete it: asked by name, removed from store, file and list.
    m_prompt.answer = true;
    w.OnDelete();
    QCOMPARE(m_prompt.asked,
             QByteArrayList{"Are you sure you want to delete the contact named \"Fay Gray Jr\"?\n"});
    QCOMPARE(m_book.Count(), 4);
    QCOMPARE(w.List()->topLevelItemCount(), 4);
    // Parses the bytes on disk rather than asking m_book, so a delete made only in memory would
    // show up here as five contacts.
    QCOMPARE(PhoneBook::Parse([&] {
                 QFile f(m_book.Path());
                 f.open(QIODevice::ReadOnly);
                 return f.readAll();
             }())
                 .size(),
             size_t(4));
    Settle();
    // One message each for the add, the edit and the delete.
    QCOMPARE(m_phone.got.size(), 3);

    // A cancelled dialog changes nothing.
    m_dialog = nullptr;
    w.OnAdd();
    QCOMPARE(m_book.Count(), 4);
}

void TestPhoneBookWnd::severalDeletedInDescendingOrder()
{
    m_book.Add("Eads", "Ann", "1", "");
    CPhoneBookWnd& w = makeWindow();
    // List by first name: Ann(4), Dana(0), Ezra(1), Zoë(2), émile(3).
    m_prompt.answer = false;
    // Rows 1, 3 and 4 are Dana, Zoë and émile, at store positions 0, 2 and 3.
    select({1, 3, 4});
    w.OnDelete();
    QCOMPARE(m_prompt.asked.last(), QByteArray("Are you sure you want to delete these 3 contacts?\n"));
    QCOMPARE(m_book.Count(), 5);
    QCOMPARE(w.List()->selectedItems().size(), 3); // chosen again
    QCOMPARE(w.ChoiceState(), CPhoneBookWnd::MultipleChoice);

    m_prompt.answer = true;
    // Works from the highest position down, because each removal shifts the later ones. Going
    // upwards, removing 0 would move émile to position 2, so the next step would take him instead
    // of Zoë, and position 3 would then be Ann.
    w.OnDelete();
    // Positions 0, 2 and 3 removed: Ezra (1) and Ann (4) stay, in order.
    QCOMPARE(m_book.Count(), 2);
    QCOMPARE(m_book.At(0)->FirstName, QByteArray("Ezra"));
    QCOMPARE(m_book.At(1)->FirstName, QByteArray("Ann"));
}

void TestPhoneBookWnd::keysInTheSearchField()
{
    CPhoneBookWnd& w = makeWindow();
    w.SearchEdit()->setText(QStringLiteral("Ez"));
    QTest::keyClick(w.SearchEdit(), Qt::Key_Delete);
    QVERIFY(m_prompt.asked.isEmpty()); // Delete alone edits the text
    // Set again so that Ctrl+D starts from a known search, whatever Delete did to the text.
    w.SearchEdit()->setText(QStringLiteral("Ez"));
    // No row is selected here: the delete works on the single hit, Ezra.
    QTest::keyClick(w.SearchEdit(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(m_prompt.asked.size(), 1);
    QCOMPARE(m_book.Count(), 3);
    // -1 means that no contact has this number.
    QCOMPARE(m_book.FindByPhone("555-0111"), -1);

    // Selected rows become hits when the search field takes the focus.
    w.show();
    // Focus changes need a window that is shown and active, so this part cannot run on a hidden
    // one as the part above does.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    select({0});
    w.activateWindow();
    w.SearchEdit()->setFocus();
    QCoreApplication::processEvents();
    // The choice moves from the selection to the hits, so a command from the keyboard still has
    // the same contact to work on.
    QVERIFY(w.List()->selectedItems().isEmpty());
    QCOMPARE(w.HitPositions(), QList<int>{0});

    // Escape hides the window; the object lives on until cleanup().
    QTest::keyClick(w.SearchEdit(), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

void TestPhoneBookWnd::callingOnlyWhenEnabled()
{
    CPhoneBookWnd& w = makeWindow();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SkinButton* call = w.Button(CPhoneBookWnd::kCmdCall);
    select({0}); // Dana, (212) 555-0100
    // Call needs two things at once: calling switched on and exactly one contact chosen. The steps
    // below take away one of them at a time.
    QVERIFY(!call->IsButtonEnabled());
    w.EnableCalling();
    QVERIFY(call->IsButtonEnabled());
    select({0, 1});
    QVERIFY(!call->IsButtonEnabled());
    select({0});
    QTest::mouseClick(call, Qt::LeftButton);
    // Lets whatever the click set going finish before the calls are counted.
    Settle();
    QCOMPARE(m_dialled.size(), 1);
    // The number is passed on without its punctuation, (212) 555-0100 as 2125550100, and the name
    // with the first name in front.
    QCOMPARE(m_dialled.first(), qMakePair(QByteArray("2125550100"), QByteArray("Dana Ames")));
    w.DisableCalling();
    QVERIFY(!call->IsButtonEnabled());
}

void TestPhoneBookWnd::forwardModeAddsWholeAddresses()
{
    // Gives Ann the address émile already has, so the selection below contains a duplicate.
    m_book.Add("Eads", "Ann", "1", "bob@x");
    CPhoneBookWnd& w = makeWindow();
    QByteArrayList delivered;
    // The first argument is the list of recipients so far; the result comes back through the
    // callback once Forward is used.
    w.EnterForwardMode("jimbob@x", [&](const QByteArray& text) { delivered << text; });
    QVERIFY(w.isVisible());
    QCOMPARE(w.ForwardPrompt()->Text(), QByteArray("Select the recipient(s) and click Forward."));
    // Ann (bob@x), Zoë (none), émile (bob@x).
    select({0, 3, 4});
    QVERIFY(w.Button(CPhoneBookWnd::kCmdForward)->IsButtonEnabled());
    w.OnForward();
    // bob@x is also the tail of jimbob@x, so a plain text search would take it for present and
    // leave it out. Whole addresses are compared instead: bob@x is added once for Ann and émile,
    // and Zoë, who has none, adds nothing.
    QCOMPARE(delivered, QByteArrayList{"jimbob@x,bob@x"});
    QVERIFY(!w.ForwardMode());
    QVERIFY(!w.isVisible()); // the user had not opened it
    QVERIFY(w.ForwardPrompt()->Text().isEmpty());
}

// The stored column is last name, first name, phone and e-mail joined by bars, and stays empty
// where OK must remain disabled. One of the two names is enough; a phone number alone is not.
void TestPhoneBookWnd::contactDialogRules_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("plain") << "Ames"
                           << "Dana"
                           << "212-555-0100"
                           << "d@x" << true << QByteArray("Ames|Dana|212-555-0100|d@x");
    QTest::newRow("commas in names") << "A,m,es"
                                     << "Dana"
                                     << ""
                                     << "" << true << QByteArray("Ames|Dana||");
    QTest::newRow("comma in the number is removed, contact stored")
        << "Ames"
        << ""
        << "212,5550100"
        << "" << true << QByteArray("Ames||2125550100|");
    QTest::newRow("inner spaces of the e-mail") << ""
                                                << "Dana"
                                                << ""
                                                << " d a@ x " << true << QByteArray("|Dana||da@x");
    QTest::newRow("control characters") << "Am\tes"
                                        << "Da\nna"
                                        << "1\r2"
                                        << "d@x\x01" << true << QByteArray("Ames|Dana|12|d@x");
    // The names are judged after tidying: a comma between spaces leaves nothing.
    QTest::newRow("spaces only are no name") << "   "
                                             << " , "
                                             << "1"
                                             << "" << false << QByteArray();
    QTest::newRow("UTF-8") << "Øster"
                           << "Zoë"
                           << ""
                           << "" << true << QByteArray("Øster|Zoë||");
}

void TestPhoneBookWnd::contactDialogRules()
{
    QFETCH(QString, last);
    QFETCH(QString, first);
    QFETCH(QString, phone);
    QFETCH(QString, email);
    QFETCH(bool, okEnabled);
    QFETCH(QByteArray, stored);
    // Drops the contacts from init(), so the one added here is at position 0 and the count is 0 or
    // 1.
    m_book.Clear();
    CContactDlg dlg(CContactDlg::AddMode, &m_book);
    dlg.Start();
    QVERIFY(!dlg.OkButton()->isEnabled());
    dlg.LastNameEdit()->setText(last);
    dlg.FirstNameEdit()->setText(first);
    dlg.PhoneEdit()->setText(phone);
    dlg.EmailEdit()->setText(email);
    QCOMPARE(dlg.OkButton()->isEnabled(), okEnabled);
    // Called directly, past the OK button, so the name rule has to hold in accept() itself and not
    // just through the disabled button.
    dlg.accept();
    if (!okEnabled) {
        QCOMPARE(m_book.Count(), 0);
        return;
    }
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(m_book.Count(), 1);
    const Contact* c = m_book.At(0);
    QCOMPARE(c->LastName + '|' + c->FirstName + '|' + c->PhoneNumber + '|' + c->EmailAddress, stored);
}

void TestPhoneBookWnd::contactDialogStartByMode()
{
    CContactDlg add(CContactDlg::AddMode, &m_book);
    // Set before Start() and shown as given, punctuation included.
    add.SetPhoneNumber("(212) 555-0199");
    add.Start();
    QCOMPARE(add.windowTitle(), QStringLiteral("Add a new contact"));
    QCOMPARE(add.PhoneEdit()->text(), QStringLiteral("(212) 555-0199"));
    QCOMPARE(add.FirstNameEdit()->maxLength(), 30);
    QCOMPARE(add.LastNameEdit()->maxLength(), 30);
    QCOMPARE(add.PhoneEdit()->maxLength(), 20);
    QCOMPARE(add.EmailEdit()->maxLength(), 60);
    // Tab goes First, Last, Phone, Email, OK.
    auto next = [](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        return w;
    };
    QCOMPARE(next(add.FirstNameEdit()), add.LastNameEdit());
    QCOMPARE(next(add.LastNameEdit()), add.PhoneEdit());
    QCOMPARE(next(add.PhoneEdit()), add.EmailEdit());
    QCOMPARE(next(add.EmailEdit()), add.OkButton());

    CContactDlg edit(CContactDlg::EditMode, &m_book);
    // The position picks the contact to edit and must be set before Start(), which fills in the
    // fields and the title.
    edit.SetPosition(0);
    edit.Start();
    QCOMPARE(edit.windowTitle(), QStringLiteral("Dana Ames"));
    QVERIFY(edit.OkButton()->isEnabled());
    edit.FirstNameEdit()->clear();
    edit.LastNameEdit()->clear();
    QVERIFY(!edit.OkButton()->isEnabled());
}

void TestPhoneBookWnd::contactDialogScreenOrderIsTheTabOrder()
{
    // The focus starts in First Name and Tab goes First, Last,
    // Phone, Email, OK, Cancel; the form shows the fields top to bottom in
    // that order, each beside its own label.
    CContactDlg dlg(CContactDlg::AddMode, &m_book);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    dlg.Start();
    // Focus arrives through the event loop after activation, so this waits for it rather than
    // checking once.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.FirstNameEdit()));
    QTest::keyClicks(dlg.FirstNameEdit(), QStringLiteral("Dana")); // OK enabled, so Tab reaches it
    const QList<QLineEdit*> fields{dlg.FirstNameEdit(), dlg.LastNameEdit(), dlg.PhoneEdit(), dlg.EmailEdit()};
    const QStringList labels{QStringLiteral("&First Name:"), QStringLiteral("&Last Name:"),
                             QStringLiteral("&Phone Number:"), QStringLiteral("&Email Address:")};
    // Starts with the focused field and gains one widget per Tab: entries 0 to 3 are the fields, 4
    // is OK and 5 the other button.
    QList<QWidget*> tabbed{QApplication::focusWidget()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tabbed << QApplication::focusWidget();
    }
    QCOMPARE(tabbed.mid(0, 4), (QList<QWidget*>{fields.begin(), fields.end()}));
    QCOMPARE(tabbed[4], static_cast<QWidget*>(dlg.OkButton()));
    // Had the focus wrapped round after OK, this would be a line edit and the cast would give
    // null.
    QVERIFY(qobject_cast<QPushButton*>(tabbed[5]) && tabbed[5] != dlg.OkButton());
    // On screen: each field lower than the one before, its label on its row.
    const QList<QLabel*> all = dlg.findChildren<QLabel*>();
    for (int i = 0; i < fields.size(); ++i) {
        const QRect field = fields[i]->geometry();
        // Both rectangles are relative to the parent widget. bottom() is the last row of pixels
        // inside the field, so fields that touch still pass.
        if (i > 0)
            QVERIFY2(field.top() >= fields[i - 1]->geometry().bottom(), qPrintable(labels[i]));
        QLabel* label = nullptr;
        for (QLabel* l : all)
            if (l->buddy() == fields[i])
                label = l;
        QVERIFY(label);
        QCOMPARE(label->text(), labels[i]);
        QVERIFY(label->geometry().center().y() >= field.top() &&
                label->geometry().center().y() <= field.bottom());
        QVERIFY(label->geometry().right() < field.left());
    }
}

void TestPhoneBookWnd::geometryRoundTripAndFallbacks()
{
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    {
        // Nothing stored: at (0, 0), creation size, quarters of the list.
        CPhoneBookWnd& w = makeWindow();
        const CPhoneBookWnd::Geometry g = w.GetGeometry();
        QCOMPARE(QRect(g.x, g.y, g.width, g.height),
                 QRect(0, 0, CPhoneBookWnd::kWidth, CPhoneBookWnd::kHeight));
        // Whole-number division can leave up to 3 pixels over, so the last column is only required
        // to be at least a quarter.
        const int quarter = w.List()->contentsRect().width() / 4;
        QCOMPARE(g.columns[0], quarter);
        QCOMPARE(g.columns[2], quarter);
        QVERIFY(g.columns[3] >= quarter);

        w.move(40, 50);
        w.resize(400, 300);
        // Four different widths, 60, 70, 80 and 90, so columns stored under each other's names
        // would be noticed.
        for (int c = 0; c < 4; ++c)
            w.List()->setColumnWidth(c, 60 + c * 10);
        w.SaveGeometry();
    }
    CPhoneBookWnd& again = makeWindow();
    CPhoneBookWnd::Geometry expected{40, 50, 400, 300, {60, 70, 80, 90}};
    QCOMPARE(again.GetGeometry(), expected);
    // The list followed the size (it stretches both ways).
    QCOMPARE(again.List()->geometry().bottomRight(), QPoint(400 - 9, 300 - 15));
    // Values read back by name: the phone column from "ABook_PhoneWidth".
    CRegKey key;
    QVERIFY(key.Open(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\PhoneBook")));
    QCOMPARE(key.QueryNumber(QStringLiteral("ABook_PhoneWidth")), 80);
    QCOMPARE(key.QueryNumber(QStringLiteral("ABook_EmailWidth")), 90);

    // Off the desktop or too large: the fallbacks.
    QVERIFY(key.SetNumberText(QStringLiteral("ABook_XPos"), desktop.right() + 1));
    QVERIFY(key.SetNumberText(QStringLiteral("ABook_YPos"), -3));
    QVERIFY(key.SetNumberText(QStringLiteral("ABook_Width"), desktop.width() + 1));
    QVERIFY(key.SetNumberText(QStringLiteral("ABook_FirstWidth"), 273));
    const CPhoneBookWnd::Geometry g = CPhoneBookWnd::ReadGeometry(desktop);
    // Values are replaced one by one: x, y and width fall back, while the height keeps the 300
    // saved above.
    QCOMPARE(QRect(g.x, g.y, g.width, g.height), QRect(15, 15, 272, 300));
    // A quarter of the fallback width: 272 / 4 = 68. The stored 273 is one more than that whole
    // width.
    QCOMPARE(g.columns[0], 68);
}

void TestPhoneBookWnd::vCardImportAsksAndAddsAllOrNothing()
{
    CPhoneBookWnd& w = makeWindow();
    const QString exported = m_dir->filePath(QStringLiteral("book.vcf"));
    QVERIFY(w.ExportVCardFile(exported));

    // Importing the export asks with the count and doubles the book.
    QVERIFY(w.ImportVCardFile(exported));
    QCOMPARE(m_prompt.asked, QByteArrayList{"Add 4 contacts from book.vcf to the phone book?"});
    QCOMPARE(m_book.Count(), 8);
    QCOMPARE(m_book.At(4)->FirstName, QByteArray("Dana"));
    QCOMPARE(m_book.At(4)->PhoneNumber, QByteArray("(212) 555-0100"));
    QCOMPARE(w.List()->topLevelItemCount(), 8);

    // Answered no: nothing added.
    m_prompt.answer = false;
    // A refusal gives false, the same result as the unreadable file below; the caller cannot tell
    // them apart by it.
    QVERIFY(!w.ImportVCardFile(exported));
    QCOMPARE(m_book.Count(), 8);

    // A malformed card: told with its line, nothing added, not asked.
    m_prompt.asked.clear();
    QFile bad(m_dir->filePath(QStringLiteral("bad.vcf")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("BEGIN:VCARD\nVERSION:3.0\nFN:A\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN B\nEND:VCARD\n");
    bad.close();
    QVERIFY(!w.ImportVCardFile(bad.fileName()));
    QVERIFY(m_prompt.asked.isEmpty());
    QCOMPARE(
        m_prompt.messages.last(),
        QByteArray("No contacts were added: bad.vcf, line 7: a line without a property name and a colon."));
    QCOMPARE(m_book.Count(), 8);
}

void TestPhoneBookWnd::vCardQuestionCountsAndDefaultsToYes_data()
{
    QTest::addColumn<int>("contacts");
    QTest::addColumn<QByteArray>("question");
    QTest::newRow("one") << 1 << QByteArray("Add 1 contact from cards.vcf to the phone book?");
    QTest::newRow("two") << 2 << QByteArray("Add 2 contacts from cards.vcf to the phone book?");
    // Eleven ends in a 1 but still takes the plural.
    QTest::newRow("eleven") << 11 << QByteArray("Add 11 contacts from cards.vcf to the phone book?");
}

void TestPhoneBookWnd::vCardQuestionCountsAndDefaultsToYes()
{
    QFETCH(int, contacts);
    QFETCH(QByteArray, question);
    QByteArray cards;
    // Adding 10 keeps the last part at two digits: the first card gets 555-0110 and the eleventh
    // 555-0120.
    for (int i = 0; i < contacts; ++i)
        cards += "BEGIN:VCARD\nVERSION:3.0\nN:Last" + QByteArray::number(i) +
                 ";First;;;\nFN:First Last\n"
                 "TEL:555-01" +
                 QByteArray::number(10 + i) + "\nEND:VCARD\n";
    const QString path = m_dir->filePath(QStringLiteral("cards.vcf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cards);
    file.close();
    CPhoneBookWnd& w = makeWindow();
    // The person opened the file: asked once, with Yes the default.
    QVERIFY(w.ImportVCardFile(path));
    QCOMPARE(m_prompt.asked, QByteArrayList{question});
    // yesDefault records the questions asked with Yes preset, so equal lists mean this one was.
    QCOMPARE(m_prompt.yesDefault, QByteArrayList{question});
    QCOMPARE(m_book.Count(), 4 + contacts);

    // The delete questions, which use the same prompt, keep No the default.
    m_prompt = Prompt();
    select({0});
    w.OnDelete();
    QCOMPARE(m_prompt.asked.size(), 1);
    QVERIFY(m_prompt.asked[0].startsWith("Are you sure you want to delete the contact named"));
    QVERIFY(m_prompt.yesDefault.isEmpty());
    m_prompt = Prompt();
    select({0, 1});
    w.OnDelete();
    QCOMPARE(m_prompt.asked, QByteArrayList{"Are you sure you want to delete these 2 contacts?\n"});
    QVERIFY(m_prompt.yesDefault.isEmpty());
}

void TestPhoneBookWnd::ownMessageBoxesPlainTextAndDefaults()
{
    // Without a prompt of the phone's, the window asks in message boxes of
    // its own: a file name holding markup is shown as it is, and Enter
    // answers the vCard question with Yes and a delete question with No.
    CPhoneBookWnd::Hooks hooks;
    hooks.phone = m_phone.Handle();
    // A local window, since makeWindow() would set a prompt. select() does not work on it, so the
    // rows further down are selected directly.
    CPhoneBookWnd w(&m_book, std::move(hooks));
    // Read as rich text, the tags would vanish and &lt; would turn into a single character, so the
    // label would no longer show the real name.
    const QString name = QStringLiteral("<b>Bold<br> &lt;x.vcf"); // no "/": one file name
    const QString path = m_dir->filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\nVERSION:3.0\nN:Ames;Rae;;;\nFN:Rae Ames\nTEL:555-0177\nEND:VCARD\n");
    file.close();
    struct Seen {
        QString text;
        // The starting values of the format and the button are ones the checks below reject, so a
        // label or button that was not found cannot pass.
        Qt::TextFormat format = Qt::AutoText;
        QString labelText;
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    };
    QList<Seen> seen;
    // Reads the box once it is up, then presses Enter in it.
    auto answerWithEnter = [&] {
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            Seen s{box->text(), box->textFormat(), QString(), box->standardButton(box->defaultButton())};
            // Looks at the label that draws the text as well as the box's property, since the
            // label decides how markup appears.
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->text() == box->text())
                    s.labelText = label->text(), s.format = label->textFormat();
            seen << s;
            QTest::keyClick(box, Qt::Key_Return);
        });
    };
    answerWithEnter();
    QVERIFY(w.ImportVCardFile(path));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text,
             QStringLiteral("Add 1 contact from ") + name + QStringLiteral(" to the phone book?"));
    QCOMPARE(seen[0].labelText, seen[0].text);
    QCOMPARE(seen[0].format, Qt::PlainText);
    QCOMPARE(seen[0].byDefault, QMessageBox::Yes);
    QCOMPARE(m_book.Count(), 5);

    // Set up before the list is refilled; the timer waits until events run, which is in the delete
    // question.
    answerWithEnter();
    w.Refill();
    w.List()->clearSelection();
    w.List()->topLevelItem(0)->setSelected(true);
    w.OnDelete();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].byDefault, QMessageBox::No);
    QCOMPARE(seen[1].format, Qt::PlainText);
    // Still the four from init() plus the imported one: Enter meant No.
    QCOMPARE(m_book.Count(), 5);
}

// Starting from four contacts, the second column is the count in memory after a change that could
// not be saved.
void TestPhoneBookWnd::unsavedChangesAreTold_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("contactsAfter");
    QTest::newRow("add") << QStringLiteral("add") << 5;
    QTest::newRow("edit") << QStringLiteral("edit") << 4;
    QTest::newRow("delete") << QStringLiteral("delete") << 3;
    QTest::newRow("import") << QStringLiteral("import") << 5;
    QTest::newRow("add caller") << QStringLiteral("add caller") << 5;
}

void TestPhoneBookWnd::unsavedChangesAreTold()
{
    QFETCH(QString, change);
    QFETCH(int, contactsAfter);
    // The file as init() saved it; a failed save must leave exactly these bytes.
    const QByteArray before = [&] {
        QFile f(m_book.Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    bool failing = true;
    // Takes the place of writing the file. It refers to failing, so the test can let saving
    // succeed later without a new writer. A write that comes up short counts as failed as well.
    m_book.SetWriter([&](const QString& path, const QByteArray& bytes, QString* error) {
        if (failing) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    });
    CPhoneBookWnd& w = makeWindow();
    // -1 means the dialog script has not run, as for changes made without a dialog.
    int dialogResult = -1;
    m_dialog = [&](CContactDlg& dlg) {
        dlg.FirstNameEdit()->setText(QStringLiteral("Fay"));
        dlg.OkButton()->click();
        dialogResult = dlg.result();
        return dlg.result();
    };
    m_prompt.answer = true;
    if (change == QLatin1String("add")) {
        w.OnAdd();
    } else if (change == QLatin1String("edit")) {
        select({0});
        w.OnEdit();
    } else if (change == QLatin1String("delete")) {
        select({0});
        w.OnDelete();
    } else if (change == QLatin1String("import")) {
        const QString path = m_dir->filePath(QStringLiteral("one.vcf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\nVERSION:3.0\nN:Gray;Fay;;;\nEND:VCARD\n");
        f.close();
        QVERIFY(w.ImportVCardFile(path));
    } else {
        w.AddCaller("3125550188");
    }
    // Kept in memory and shown, but the person is told it is not saved,
    // where, and why; the dialog did not close as if all was well.
    QCOMPARE(m_book.Count(), contactsAfter);
    QCOMPARE(w.List()->topLevelItemCount(), contactsAfter);
    QVERIFY(m_book.HasUnsavedChanges());
    // Exactly one message, so the dialog and the window do not both report the same failure.
    QCOMPARE(m_prompt.messages.size(), 1);
    QCOMPARE(m_prompt.messages[0], FormatText(StringText(IDS_MSG_PHONEBOOK_NOT_SAVED),
                                              m_book.Path().toUtf8().constData(), "No space left on device"));
    if (dialogResult != -1)
        QCOMPARE(dialogResult, CContactDlg::KeptUnsaved);
    QFile file(m_book.Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    // The next change is saved with this one, and nothing is told.
    failing = false;
    dialogResult = -1;
    m_dialog = [&](CContactDlg& dlg) {
        dlg.FirstNameEdit()->setText(QStringLiteral("Gil"));
        dlg.OkButton()->click();
        dialogResult = dlg.result();
        return dlg.result();
    };
    w.OnAdd();
    QCOMPARE(dialogResult, int(QDialog::Accepted));
    QCOMPARE(m_prompt.messages.size(), 1);
    QVERIFY(!m_book.HasUnsavedChanges());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Gil is the extra one. After the delete case, for example, the file holds 3 + 1 = 4 contacts,
    // so the earlier change reached the disk along with the new one.
    QCOMPARE(int(PhoneBook::Parse(file.readAll()).size()), contactsAfter + 1);

    // A dialog cancelled later tells nothing.
    m_dialog = [](CContactDlg&) { return int(QDialog::Rejected); };
    // Saving would fail again, but a cancelled dialog changes nothing and so has nothing to save
    // or report.
    failing = true;
    w.OnAdd();
    QCOMPARE(m_prompt.messages.size(), 1);
}

void TestPhoneBookWnd::unreadBookIsToldNotWritten()
{
    // A book too large to read at start: changes stay in memory, never over it.
    const QString path = m_dir->filePath(QStringLiteral("big.csv"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit; resize() reaches that size without the test having to produce
        // the contents.
        QVERIFY(f.resize(PhoneBook::kMaxFileBytes + 1));
    }
    // Removes the contacts from init(), so Fay is the only one counted below.
    m_book.Clear();
    QVERIFY(!m_book.Load(path));
    CPhoneBookWnd& w = makeWindow();
    m_dialog = [](CContactDlg& dlg) {
        dlg.FirstNameEdit()->setText(QStringLiteral("Fay"));
        dlg.OkButton()->click();
        return dlg.result();
    };
    w.OnAdd();
    QCOMPARE(m_book.Count(), 1);
    // A different message from that of a failed save: it names the file but has no system error to
    // add.
    QCOMPARE(m_prompt.messages,
             QByteArrayList{FormatText(StringText(IDS_MSG_PHONEBOOK_NOT_READ), path.toUtf8().constData())});
    // The size shows that the one new contact was not written over the unread file.
    QCOMPARE(QFileInfo(path).size(), PhoneBook::kMaxFileBytes + 1);
}

void TestPhoneBookWnd::dragOfTheBodyMovesTheWindow()
{
    // Where the program places its windows (X11, here offscreen), a drag of
    // the body moves the window by the pointer's way; no system move is
    // asked (tests/phone/tst_wayland.cpp has the compositor's case).
    CPhoneBookWnd& w = makeWindow();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.move(100, 100);
    const QPoint body(w.width() / 2, 48);
    // A child widget at this point would receive a real press itself, and the drag would not be
    // one of the body.
    QVERIFY(w.childAt(body) == nullptr);
    QTest::mousePress(&w, Qt::LeftButton, {}, body);
    // Built by hand so that it carries the held left button. Its global position is worked out
    // before the window moves, 30 right and 12 down from the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(body + QPoint(30, 12)),
                     w.mapToGlobal(QPointF(body + QPoint(30, 12))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &move);
    // The window has already moved, so the same local point now lies a further 30 and 12 away on
    // the screen. The position checked next shows that letting go adds no second move.
    QTest::mouseRelease(&w, Qt::LeftButton, {}, body + QPoint(30, 12));
    QCOMPARE(w.pos(), QPoint(130, 112));
    QCOMPARE(w.SystemMovesAsked(), 0);
}

// Runs the private slots in the order declared, with init() and cleanup() around each data row
// too. The include below it is needed because a class with Q_OBJECT is declared in this source and
// not in a header.
QTEST_MAIN(TestPhoneBookWnd)
#include "tst_phonebookwnd.moc"
