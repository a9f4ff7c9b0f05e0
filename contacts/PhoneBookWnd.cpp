#include "contacts/PhoneBookWnd.h"

#include "base/AccountKeys.h"
#include "base/PhoneNumber.h"
#include "base/UserPrompt.h"
#include "contacts/ContactDlg.h"
#include "contacts/PhoneBook.h"
#include "contacts/VCard.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/PlainMessageBox.h"
#include "skin/SkinButton.h"
#include "skin/SkinLabel.h"
#include "skin/SkinResources.h"
#include "skin/SortListCtrl.h"
#include "skin/WindowPlacement.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace zelto {

namespace {

constexpr int kPositionRole = Qt::UserRole;
constexpr int kHitRole = Qt::UserRole + 1;
// Each cell's search key (punctuation removed, upper case) is kept with it.
constexpr int kSearchKeyRole = Qt::UserRole + 2;

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Yes/no questions in a message box captioned as the phone book.
class BookPrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray& text) override
    {
        PlainMessageBox(QMessageBox::Information, Caption(), QString::fromUtf8(text));
    }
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

// Rows with the hit mark are drawn highlighted like a drop target.
class HitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.siblingAtColumn(0).data(kHitRole).toBool()) {
            QColor c = option->palette.highlight().color();
            c.setAlpha(110);
            option->backgroundBrush = c;
        }
    }
};

QString SearchKey(const QString& text)
{
    return PhoneBook::MatchKey(text.toUtf8());
}

QByteArray Text(const QTreeWidgetItem* row, int column)
{
    return row->text(column).toUtf8();
}

const struct {
    int command, normal, pressed, disabled, hover, x, tip;
} kContactButtons[] = {
    {CPhoneBookWnd::kCmdAdd, 339, 340, 361, 338, 8, IDS_TIP_BOOK_ADD},
    {CPhoneBookWnd::kCmdEdit, 351, 352, 362, 350, 58, IDS_TIP_BOOK_EDIT},
    {CPhoneBookWnd::kCmdDelete, 346, 345, 360, 347, 108, IDS_TIP_BOOK_DELETE},
    {CPhoneBookWnd::kCmdCall, 343, 341, 342, 344, 179, IDS_TIP_BOOK_CALL},
    {CPhoneBookWnd::kCmdForward, 357, 358, 356, 355, 229, IDS_TIP_BOOK_FORWARD},
};

const char* const kGeometryValues[] = {"ABook_XPos",       "ABook_YPos",       "ABook_Width",
                                       "ABook_Height",     "ABook_FirstWidth", "ABook_LastWidth",
                                       "ABook_PhoneWidth", "ABook_EmailWidth"};

} // namespace

CPhoneBookWnd::CPhoneBookWnd(PhoneBook* book, Hooks hooks)
    : CResizableDialog(QSize(kWidth, kHeight), nullptr, Qt::Tool | Qt::FramelessWindowHint), m_book(book),
      m_hooks(std::move(hooks))
{
    if (!m_hooks.prompt) {
        m_ownPrompt = std::make_unique<BookPrompt>();
        m_hooks.prompt = m_ownPrompt.get();
    }
    setWindowTitle(QStringLiteral("Zelto Phone Book"));
    setWindowIcon(SkinResources::Icon(312));
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int n : {365, 364, 366, 367, 334, 336, 333, 335})
        m_pictures[n].Load(n);
    On(WM_COMMAND, &CPhoneBookWnd::OnCommand);
    CreateButtons();

    m_searchPrompt = new SkinLabel(this);
    m_searchPrompt->setGeometry(10, 95, kWidth - 20, 15);
    m_searchPrompt->SetBitmap(365);
    m_searchPrompt->SetText(StringText(IDS_LOOKUP_FIRST_NAME));
    m_search = new QLineEdit(this);
    m_search->setGeometry(8, 111, kWidth - 16, 22);
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->installEventFilter(this);
    m_forwardPrompt = new SkinLabel(this);
    m_forwardPrompt->setGeometry(10, 135, kWidth - 20, 15);
    m_forwardPrompt->SetBitmap(365);

    m_list = new CSortListCtrl(this);
    m_list->setGeometry(8, 151, kWidth - 16, kHeight - 151 - 14);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({QString::fromLatin1(StringText(IDS_COLUMN_FIRST_NAME)),
                             QString::fromLatin1(StringText(IDS_COLUMN_LAST_NAME)),
                             QString::fromLatin1(StringText(IDS_COLUMN_PHONE)),
                             QString::fromLatin1(StringText(IDS_COLUMN_EMAIL))});
    m_list->setItemDelegate(new HitDelegate(m_list));
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &CPhoneBookWnd::OnHeaderClick);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (SkinButton* call = Button(kCmdCall); call && call->IsButtonEnabled())
            OnCall();
    });
    connect(m_search, &QLineEdit::textChanged, this, &CPhoneBookWnd::Search);
    AddAnchor(m_list, StretchRight | StretchDown);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CPhoneBookWnd::ShowListMenu);
    // The search field and the prompts take the width too, so a wide
    // window does not leave the field short of the list.
    for (QWidget* w : {static_cast<QWidget*>(m_search), static_cast<QWidget*>(m_searchPrompt),
                       static_cast<QWidget*>(m_forwardPrompt)})
        AddAnchor(w, StretchRight);

    // Place, size and columns as stored; then the rows.
    ApplyGeometry(ReadGeometry(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                : QRect(0, 0, 1024, 768)));
    Refill();
    for (int command : {kCmdEdit, kCmdCall, kCmdDelete, kCmdForward})
        Button(command)->Disable();
}

CPhoneBookWnd::~CPhoneBookWnd() = default;

void CPhoneBookWnd::CreateButtons()
{
    for (const auto& b : kContactButtons) {
        auto* button = new SkinButton;
        button->CreateThreeImage(b.normal, b.pressed, b.disabled, nullptr, b.x, 54, this, b.command, kBlack);
        button->SetHoverImage(b.hover);
        button->setToolTip(QString::fromLatin1(StringText(b.tip)));
        button->setAccessibleName(button->toolTip());
        m_buttons[b.command] = button;
    }
    auto* minimize = new SkinButton;
    minimize->CreateTwoImage(220, 221, nullptr, kWidth - 51, 8, this, kCmdMinimize, kWhite);
    minimize->setToolTip(QString::fromLatin1(StringText(IDS_TIP_BOOK_MINIMIZE)));
    m_buttons[kCmdMinimize] = minimize;
    auto* close = new SkinButton;
    close->CreateTwoImage(428, 429, nullptr, kWidth - 31, 8, this, kCmdClose, kWhite);
    close->setToolTip(QString::fromLatin1(StringText(IDS_TIP_BOOK_CLOSE)));
    m_buttons[kCmdClose] = close;
}

SkinButton* CPhoneBookWnd::Button(int command) const
{
    const auto it = m_buttons.find(command);
    return it == m_buttons.end() ? nullptr : it->second;
}

// ---- geometry ------------------------------------------------------------------

CPhoneBookWnd::Geometry CPhoneBookWnd::ReadGeometry(const QRect& desktop)
{
    int v[8] = {};
    CRegKey key;
    if (key.Open(RegRoot::LocalMachine, AccountKeys::PhoneBookKey()))
        for (int i = 0; i < 8; ++i)
            v[i] = key.QueryNumber(QString::fromLatin1(kGeometryValues[i]));
    Geometry g;
    g.x = v[0] >= 0 && v[0] <= desktop.right() ? v[0] : kOffScreenPlace;
    g.y = v[1] >= 0 && v[1] <= desktop.bottom() ? v[1] : kOffScreenPlace;
    g.width = v[2] >= 0 && v[2] <= desktop.width() ? v[2] : kWidth;
    g.height = v[3] >= 0 && v[3] <= desktop.height() ? v[3] : kHeight;
    for (int c = 0; c < 4; ++c)
        g.columns[c] = v[4 + c] >= 0 && v[4 + c] <= g.width ? v[4 + c] : kDefaultColumn;
    // Stored by value name: first, last, phone, e-mail; the list's order is
    // first, last, phone, e-mail too.
    return g;
}

void CPhoneBookWnd::ApplyGeometry(const Geometry& g)
{
    move(g.x, g.y);
    resize(qMax(g.width, minimumWidth()), qMax(g.height, minimumHeight()));
    ApplyAnchors(size());
    const bool all = std::all_of(g.columns.begin(), g.columns.end(), [](int w) { return w != 0; });
    if (all) {
        for (int c = 0; c < 4; ++c)
            m_list->setColumnWidth(c, g.columns[c]);
    } else {
        // The list's client width (its viewport is sized only when shown).
        const int width = m_list->contentsRect().width();
        for (int c = 0; c < 3; ++c)
            m_list->setColumnWidth(c, width / 4);
        m_list->setColumnWidth(3, width - 3 * (width / 4));
    }
}

CPhoneBookWnd::Geometry CPhoneBookWnd::GetGeometry() const
{
    Geometry g;
    g.x = x();
    g.y = y();
    g.width = width();
    g.height = height();
    for (int c = 0; c < 4; ++c)
        g.columns[c] = m_list->columnWidth(c);
    return g;
}

void CPhoneBookWnd::SaveGeometry() const
{
    const Geometry g = GetGeometry();
    CRegKey key;
    if (!key.Create(RegRoot::LocalMachine, AccountKeys::PhoneBookKey()))
        return;
    const int v[8] = {g.x, g.y, g.width, g.height, g.columns[0], g.columns[1], g.columns[2], g.columns[3]};
    // Where the compositor places windows, the window knows no place of its
    // own: the stored one is kept (the size and the columns are saved).
    for (int i = CanPlaceWindows() ? 0 : 2; i < 8; ++i)
        key.SetNumberText(QString::fromLatin1(kGeometryValues[i]), v[i]);
}

// ---- the list ------------------------------------------------------------------

void CPhoneBookWnd::Refill()
{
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

int CPhoneBookWnd::PositionOf(const QTreeWidgetItem* row)
{
    return row ? row->data(0, kPositionRole).toInt() : -1;
}

bool CPhoneBookWnd::IsHit(const QTreeWidgetItem* row)
{
    return row && row->data(0, kHitRole).toBool();
}

QList<int> CPhoneBookWnd::HitPositions() const
{
    QList<int> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (IsHit(m_list->topLevelItem(i)))
            out << PositionOf(m_list->topLevelItem(i));
    return out;
}

QList<QTreeWidgetItem*> CPhoneBookWnd::ChosenRows() const
{
    QList<QTreeWidgetItem*> rows = m_list->selectedItems();
    if (rows.isEmpty())
        rows = m_hits;
    return rows;
}

void CPhoneBookWnd::SetHit(QTreeWidgetItem* row, bool hit)
{
    row->setData(0, kHitRole, hit ? QVariant(true) : QVariant());
}

void CPhoneBookWnd::ClearHits()
{
    for (QTreeWidgetItem* row : std::as_const(m_hits))
        SetHit(row, false);
    m_hits.clear();
}

void CPhoneBookWnd::OnHeaderClick(int column)
{
    if (column < 0 || column > 3)
        return;
    m_ascending = column != m_sortColumn ? true : !m_ascending;
    m_sortColumn = column;
    static const int prompts[] = {IDS_LOOKUP_FIRST_NAME, IDS_LOOKUP_LAST_NAME, IDS_LOOKUP_PHONE,
                                  IDS_LOOKUP_EMAIL};
    m_searchPrompt->SetText(StringText(prompts[column]));
    m_list->SortTextItems(m_sortColumn, m_ascending);
    m_indexValid = false;
    if (!m_search->text().isEmpty())
        Search(m_search->text());
}

void CPhoneBookWnd::BuildSearchIndex()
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

void CPhoneBookWnd::Search(const QString& text)
{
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
    UpdateForwardAndCall();
    m_list->scrollToItem(m_hits.last());
    m_list->scrollToItem(m_hits.first());
}

void CPhoneBookWnd::SetChoice(Choice choice)
{
    m_choice = choice;
    SkinButton* edit = Button(kCmdEdit);
    SkinButton* call = Button(kCmdCall);
    SkinButton* del = Button(kCmdDelete);
    switch (choice) {
    case SingleChoice:
        edit->Enable();
        del->Enable();
        break;
    case MultipleChoice:
        edit->Disable();
        call->Disable();
        del->Enable();
        break;
    case NoChoice:
        edit->Disable();
        call->Disable();
        del->Disable();
        break;
    }
}

void CPhoneBookWnd::UpdateForwardAndCall()
{
    const QList<QTreeWidgetItem*> chosen = ChosenRows();
    if (m_forwardMode) {
        const bool any = std::any_of(chosen.begin(), chosen.end(), [](const QTreeWidgetItem* r) {
            return !r->text(EmailColumn).isEmpty();
        });
        any ? Button(kCmdForward)->Enable() : Button(kCmdForward)->Disable();
    }
    if (m_callingEnabled) {
        const bool one = chosen.size() == 1 && IsPhoneNumber(Text(chosen.first(), PhoneColumn));
        one ? Button(kCmdCall)->Enable() : Button(kCmdCall)->Disable();
    }
}

void CPhoneBookWnd::UpdateAfterClick()
{
    ClearSearch();
    const int selected = static_cast<int>(m_list->selectedItems().size());
    SetChoice(selected == 0 ? NoChoice : selected == 1 ? SingleChoice : MultipleChoice);
    UpdateForwardAndCall();
}

void CPhoneBookWnd::ClearSearch()
{
    if (!m_search->text().isEmpty())
        m_search->clear(); // runs the search, which removes the marks
    else
        ClearHits();
}

void CPhoneBookWnd::SelectRow(int index)
{
    ClearSearch();
    m_list->clearSelection();
    if (QTreeWidgetItem* row = m_list->topLevelItem(qMin(index, m_list->topLevelItemCount() - 1))) {
        m_list->setCurrentItem(row);
        row->setSelected(true);
        m_list->scrollToItem(row);
    }
    m_list->setFocus();
}

void CPhoneBookWnd::Changed()
{
    PostMessage(m_hooks.phone, WM_PHONEBOOK_CHANGED);
}

int CPhoneBookWnd::RunDialog(CContactDlg& dlg)
{
    dlg.Start();
    return m_hooks.runDialog ? m_hooks.runDialog(dlg) : dlg.exec();
}

bool CPhoneBookWnd::Ask(const QByteArray& text)
{
    return m_hooks.prompt->AskYesNo(text);
}

// ---- commands ------------------------------------------------------------------

LRESULT CPhoneBookWnd::OnCommand(const WindowMessage& msg)
{
    switch (static_cast<int>(msg.wParam & 0xFFFF)) {
    case kCmdAdd:
        OnAdd();
        break;
    case kCmdEdit:
        OnEdit();
        break;
    case kCmdDelete:
        OnDelete();
        break;
    case kCmdCall:
        OnCall();
        break;
    case kCmdForward:
        OnForward();
        break;
    case kCmdMinimize:
        showMinimized();
        break;
    case kCmdClose:
        m_userOpened = false;
        hide();
        break;
    default:
        break;
    }
    return 0;
}

void CPhoneBookWnd::OnAdd()
{
    const QList<QTreeWidgetItem*> chosen = ChosenRows();
    const int remembered = chosen.isEmpty() ? -1 : m_list->indexOfTopLevelItem(chosen.first());
    if (m_book && m_book->Count() >= PhoneBook::kMaxContacts) {
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_FULL), PhoneBook::kMaxContacts));
        return;
    }
    CContactDlg dlg(CContactDlg::AddMode, m_book, this);
    const int result = RunDialog(dlg);
    Changed();
    Refill();
    if (remembered >= 0)
        SelectRow(remembered);
    if (result != QDialog::Rejected)
        TellIfUnsaved();
}

void CPhoneBookWnd::OnEdit()
{
    const QList<QTreeWidgetItem*> chosen = ChosenRows();
    ClearSearch();
    if (chosen.size() != 1)
        return;
    const int index = m_list->indexOfTopLevelItem(chosen.first());
    CContactDlg dlg(CContactDlg::EditMode, m_book, this);
    dlg.SetPosition(PositionOf(chosen.first()));
    const int result = RunDialog(dlg);
    Refill();
    SelectRow(index);
    Changed();
    UpdateAfterClick();
    if (result != QDialog::Rejected)
        TellIfUnsaved();
}

void CPhoneBookWnd::OnDelete()
{
    const QList<QTreeWidgetItem*> chosen = ChosenRows();
    ClearSearch();
    if (chosen.isEmpty())
        return;
    QList<int> positions;
    int firstIndex = m_list->topLevelItemCount();
    for (QTreeWidgetItem* row : chosen) {
        positions << PositionOf(row);
        firstIndex = qMin(firstIndex, m_list->indexOfTopLevelItem(row));
    }
    QByteArray question;
    if (chosen.size() == 1)
        question =
            FormatText(StringText(IDS_ASK_DELETE_CONTACT), Text(chosen.first(), FirstNameColumn).constData(),
                       Text(chosen.first(), LastNameColumn).constData());
    else
        question = FormatText(StringText(IDS_ASK_DELETE_CONTACTS), static_cast<int>(chosen.size()));
    if (!Ask(question)) {
        for (QTreeWidgetItem* row : chosen)
            row->setSelected(true);
        if (chosen.size() > 1)
            SetChoice(MultipleChoice);
        m_list->setFocus();
        return;
    }
    // From the highest position down, so that no removal shifts a later one.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    for (int position : positions)
        m_book->Remove(position);
    Refill();
    SelectRow(firstIndex);
    UpdateAfterClick();
    Changed();
    m_list->setFocus();
    TellIfUnsaved();
}

void CPhoneBookWnd::TellIfUnsaved()
{
    if (!m_book || !m_book->HasUnsavedChanges())
        return;
    const QByteArray path = QDir::toNativeSeparators(m_book->Path()).toUtf8();
    if (m_book->SaveBlocked())
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_NOT_READ), path.constData()));
    else
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_NOT_SAVED), path.constData(),
                                               m_book->SaveError().toUtf8().constData()));
}

void CPhoneBookWnd::OnCall()
{
    const QList<QTreeWidgetItem*> chosen = ChosenRows();
    ClearSearch();
    if (chosen.size() != 1)
        return;
    const QTreeWidgetItem* row = chosen.first();
    const QByteArray number = StripNumber(Text(row, PhoneColumn));
    const QByteArray first = Text(row, FirstNameColumn), last = Text(row, LastNameColumn);
    const QByteArray name =
        !first.isEmpty() && !last.isEmpty() ? first + ' ' + last : (first.isEmpty() ? last : first);
    if (!number.isEmpty() && m_hooks.dial)
        m_hooks.dial(number, name);
}

void CPhoneBookWnd::OnForward()
{
    if (!m_forwardMode)
        return;
    QList<QTreeWidgetItem*> chosen = ChosenRows();
    std::sort(chosen.begin(), chosen.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return PositionOf(a) > PositionOf(b);
    });
    // Whole addresses are compared: "bob@x" is not in "jimbob@x,".
    QByteArrayList present = m_forwardText.split(',');
    for (const QTreeWidgetItem* row : chosen) {
        const QByteArray email = Text(row, EmailColumn);
        if (email.isEmpty() || present.contains(email))
            continue;
        m_forwardText += email + ',';
        present << email;
    }
    if (m_forwardText.endsWith(','))
        m_forwardText.chop(1);
    const QByteArray text = m_forwardText;
    const auto deliver = m_deliver;
    LeaveForwardMode();
    if (deliver)
        deliver(text);
    if (!m_userOpened)
        hide();
}

void CPhoneBookWnd::EnterForwardMode(const QByteArray& addresses,
                                     std::function<void(const QByteArray&)> deliver)
{
    m_deliver = std::move(deliver);
    m_forwardText = addresses;
    if (!m_forwardText.isEmpty())
        m_forwardText += ',';
    m_forwardPrompt->SetText(StringText(IDS_FORWARD_PROMPT));
    m_forwardMode = true;
    if (!isVisible())
        show();
    raise();
    activateWindow();
    m_list->clearSelection();
    ClearSearch();
    SetChoice(NoChoice);
}

void CPhoneBookWnd::LeaveForwardMode()
{
    m_forwardText.clear();
    m_deliver = nullptr;
    m_forwardMode = false;
    m_forwardPrompt->SetText(QByteArray());
    Button(kCmdForward)->Disable();
    m_list->clearSelection();
    ClearSearch();
    SetChoice(NoChoice);
}

void CPhoneBookWnd::AddCaller(const QByteArray& number)
{
    if (m_book && m_book->FindByPhone(number) < 0) {
        CContactDlg dlg(CContactDlg::AddMode, m_book, this);
        dlg.SetPhoneNumber(DisplayForm(number));
        const int result = RunDialog(dlg);
        Refill();
        SelectRow(1);
        Changed();
        if (result != QDialog::Rejected)
            TellIfUnsaved();
    }
    UpdateForwardAndCall();
}

void CPhoneBookWnd::ShowBook()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    m_userOpened = true;
    m_search->setFocus();
}

void CPhoneBookWnd::HideIfVisible()
{
    if (m_userOpened)
        OnCancel();
}

void CPhoneBookWnd::OnCancel()
{
    if (isMinimized() || isMaximized())
        showNormal();
    m_userOpened = false;
    LeaveForwardMode();
    hide();
}

void CPhoneBookWnd::EnableCalling()
{
    m_callingEnabled = true;
    UpdateForwardAndCall();
}

void CPhoneBookWnd::DisableCalling()
{
    m_callingEnabled = false;
    Button(kCmdCall)->Disable();
}

// ---- vCard files ---------------------------------------------------------------

void CPhoneBookWnd::ShowListMenu(const QPoint& at)
{
    QMenu menu(this);
    QAction* import = menu.addAction(QStringLiteral("Import Contacts from vCard..."));
    QAction* exportAll = menu.addAction(QStringLiteral("Export Phone Book as vCard..."));
    const QString filter = QStringLiteral("vCard files (*.vcf *.vcard)");
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at));
    if (chosen == import) {
        const QString path = QFileDialog::getOpenFileName(this, import->text(), QString(), filter);
        if (!path.isEmpty())
            ImportVCardFile(path);
    } else if (chosen == exportAll) {
        const QString path = QFileDialog::getSaveFileName(this, exportAll->text(),
                                                          QStringLiteral("ZeltoPhoneBook.vcf"), filter);
        if (!path.isEmpty() && !ExportVCardFile(path))
            m_hooks.prompt->ShowMessage("The phone book could not be written to " + path.toUtf8() + ".");
    }
}

bool CPhoneBookWnd::ImportVCardFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_hooks.prompt->ShowMessage("The file " + path.toUtf8() + " could not be opened.");
        return false;
    }
    const VCard::ReadResult cards = VCard::Read(file.read(VCard::kMaxBytes + 1));
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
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
    if (m_book->Count() + count > PhoneBook::kMaxContacts) {
        m_hooks.prompt->ShowMessage(FormatText(StringText(IDS_MSG_PHONEBOOK_FULL), PhoneBook::kMaxContacts));
        return false;
    }
    if (!m_hooks.prompt->AskYesNoDefaultYes(FormatText(count == 1 ? "Add %d contact from %s to the phone book?"
                                                                  : "Add %d contacts from %s to the phone book?",
                                                       count, name.constData())))
        return false;
    if (!m_book->AddAll(cards.contacts))
        return false;
    Changed();
    Refill();
    TellIfUnsaved();
    return true;
}

bool CPhoneBookWnd::ExportVCardFile(const QString& path)
{
    return m_book && WriteFileAtomically(path, VCard::Write(m_book->Contacts()));
}

// ---- keys and mouse ------------------------------------------------------------

bool CPhoneBookWnd::HandleKey(QKeyEvent* key, bool inSearch)
{
    if (key->modifiers() & Qt::ControlModifier) {
        switch (key->key()) {
        case Qt::Key_A:
            OnAdd();
            return true;
        case Qt::Key_C:
            OnCall();
            return true;
        case Qt::Key_D:
            OnDelete();
            return true;
        case Qt::Key_E:
            OnEdit();
            return true;
        case Qt::Key_F:
            OnForward();
            return true;
        default:
            return false;
        }
    }
    switch (key->key()) {
    case Qt::Key_Delete:
        if (inSearch)
            return false;
        OnDelete();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnEdit();
        return true;
    case Qt::Key_Escape:
        OnCancel();
        return true;
    default:
        return false;
    }
}

bool CPhoneBookWnd::eventFilter(QObject* watched, QEvent* event)
{
    const bool inSearch = watched == m_search;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The line edit would take Ctrl+A, Ctrl+C and Ctrl+D for itself.
        if (inSearch && (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier)) {
            event->accept();
            return false;
        }
        break;
    case QEvent::KeyPress:
        if (inSearch || watched == m_list)
            if (HandleKey(static_cast<QKeyEvent*>(event), inSearch))
                return true;
        break;
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_list && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            ClearHits();
            const int selected = static_cast<int>(m_list->selectedItems().size());
            SetChoice(selected == 0 ? NoChoice : selected == 1 ? SingleChoice : MultipleChoice);
            UpdateForwardAndCall();
        }
        break;
    }
    case QEvent::FocusIn:
        if (inSearch) {
            // What was selected becomes what the search field acts on.
            const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
            if (!selected.isEmpty()) {
                ClearHits();
                for (QTreeWidgetItem* row : selected) {
                    SetHit(row, true);
                    m_hits << row;
                }
                m_list->clearSelection();
            }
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
    return CResizableDialog::eventFilter(watched, event);
}

void CPhoneBookWnd::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event, false))
        CResizableDialog::keyPressEvent(event);
}

void CPhoneBookWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

bool CPhoneBookWnd::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (kTitleBand.contains(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromLatin1(StringText(IDS_TIP_LOGO)), this,
                               kTitleBand);
        else
            QToolTip::hideText();
        return true;
    }
    return CResizableDialog::event(event);
}

void CPhoneBookWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return CResizableDialog::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    if (kTitleBand.contains(point)) {
        PostMessage(m_hooks.phone, WM_COMMAND, kCmdVisitHome);
        return;
    }
    m_dragging = true;
    m_dragStart = point;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void CPhoneBookWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint point = event->position().toPoint();
    if (point == m_dragStart)
        return;
    if (!CanPlaceWindows()) {
        // The compositor moves the window from here on (the window has no
        // place of its own there, so moving it by hand does nothing).
        m_dragging = false;
        ++m_systemMovesAsked;
        if (windowHandle())
            windowHandle()->startSystemMove();
        return;
    }
    move(event->globalPosition().toPoint() - m_dragOffset);
}

void CPhoneBookWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

// ---- painting and shape --------------------------------------------------------

QRegion CPhoneBookWnd::Shape(const QSize& size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 15, 10);
    return QRegion(path.toFillPolygon().toPolygon());
}

void CPhoneBookWnd::resizeEvent(QResizeEvent* event)
{
    CResizableDialog::resizeEvent(event);
    if (isMinimized() || isMaximized())
        return;
    setMask(Shape(size()));
    const int w = width();
    Button(kCmdMinimize)->move(w - 51, 8);
    Button(kCmdClose)->move(w - 31, 8);
    update();
}

void CPhoneBookWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    m_pictures[365].DrawStretched(0, 46, w, h - 46, p);
    m_pictures[364].DrawStretched(w - 5, 0, 5, h, p);
    m_pictures[364].DrawStretched(0, h - 4, w, 4, p);
    m_pictures[366].DrawStretched(0, 0, 4, h, p);
    m_pictures[366].DrawStretched(0, 0, w, 5, p);
    m_pictures[367].DrawStretched(0, 5, w, 41, p);
    m_pictures[334].Draw(0, 0, p);
    m_pictures[336].Draw(0, h - 10, p);
    m_pictures[333].Draw(w - 15, 0, p);
    m_pictures[335].Draw(w - 18, h - 18, p);
}

} // namespace zelto
