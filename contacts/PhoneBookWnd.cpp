/*
 * Builds the frameless, skinned phone book window, paints its frame from pictures, and reads and
 * writes its place, size and column widths in the registry. Button commands arrive as WM_COMMAND,
 * keys through the list's hook or keyPressEvent, and both end in the same handlers. The list
 * reaches the actions through lambdas made in the constructor, where the order matters: buttons,
 * list, actions, then geometry and rows. Escape, a close request and the close button hide the
 * window and do not destroy it, and m_userOpened records whether the user brought it up.
 */
#include "contacts/PhoneBookWnd.h"

#include "base/AccountKeys.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/SkinLabel.h"
#include "skin/SkinResources.h"
#include "skin/SortListCtrl.h"
#include "skin/WindowPlacement.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace zelto {

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// The four fields after the command are picture numbers for the button's states, and x is its left
// edge in a row at y 54. The command is the key in m_buttons, so it must be unique.
const struct {
    int command, normal, pressed, disabled, hover, x, tip;
} kContactButtons[] = {
    {CPhoneBookWnd::kCmdAdd, 339, 340, 361, 338, 8, IDS_TIP_BOOK_ADD},
    {CPhoneBookWnd::kCmdEdit, 351, 352, 362, 350, 58, IDS_TIP_BOOK_EDIT},
    {CPhoneBookWnd::kCmdDelete, 346, 345, 360, 347, 108, IDS_TIP_BOOK_DELETE},
    {CPhoneBookWnd::kCmdCall, 343, 341, 342, 344, 179, IDS_TIP_BOOK_CALL},
    {CPhoneBookWnd::kCmdForward, 357, 358, 356, 355, 229, IDS_TIP_BOOK_FORWARD},
};

// The position in this array is what counts: 0 and 1 are the place, 2 and 3 the size, 4 to 7 the
// columns. ReadGeometry and SaveGeometry fill their v[8] in this order, so all three must change
// together.
const char* const kGeometryValues[] = {"ABook_XPos",       "ABook_YPos",       "ABook_Width",
                                       "ABook_Height",     "ABook_FirstWidth", "ABook_LastWidth",
                                       "ABook_PhoneWidth", "ABook_EmailWidth"};

} // namespace

CPhoneBookWnd::CPhoneBookWnd(PhoneBook* book, Hooks hooks)
    : CResizableDialog(QSize(kWidth, kHeight), nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Zelto Phone Book"));
    setWindowIcon(SkinResources::Icon(312));
    // With this set Qt does not clear the background, so paintEvent has to cover the whole window
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int n : {365, 364, 366, 367, 334, 336, 333, 335})
        m_pictures[n].Load(n);
    On(WM_COMMAND, &CPhoneBookWnd::OnCommand);
    CreateButtons();

    CPhoneBookList::Hooks listHooks;
    // m_actions is still null while these lambdas are made. Nothing may set a choice or send a key
    // before it is created below, or the call would go through a null pointer.
    listHooks.choiceSet = [this](Choice choice) { m_actions->FollowChoice(choice); };
    listHooks.chosenChanged = [this] { m_actions->UpdateForwardAndCall(); };
    listHooks.key = [this](QKeyEvent* key, bool inSearch) { return HandleKey(key, inSearch); };
    m_bookList = std::make_unique<CPhoneBookList>(book, this, std::move(listHooks));
    SearchPrompt()->setGeometry(10, 95, kWidth - 20, 15);
    SearchEdit()->setGeometry(8, 111, kWidth - 16, 22);
    m_forwardPrompt = new SkinLabel(this);
    m_forwardPrompt->setGeometry(10, 135, kWidth - 20, 15);
    m_forwardPrompt->SetBitmap(365);
    CSortListCtrl* list = List();
    list->setGeometry(8, 151, kWidth - 16, kHeight - 151 - 14);

    CPhoneBookActions::Face face;
    face.window = this;
    face.forwardPrompt = m_forwardPrompt;
    face.button = [this](int command) { return Button(command); };
    face.userOpened = [this] { return m_userOpened; };
    // The actions keep a reference to the list object, so it must exist before them and outlive
    // them.
    m_actions = std::make_unique<CPhoneBookActions>(book, *m_bookList, std::move(face), std::move(hooks));

    // A double click counts as pressing Call, so it obeys that button's enabled state.
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (SkinButton* call = Button(kCmdCall); call && call->IsButtonEnabled())
            OnCall();
    });
    AddAnchor(list, StretchRight | StretchDown);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_actions->ShowListMenu(at); });
    // The search field and the prompts take the width too, so a wide
    // window does not leave the field short of the list.
    for (QWidget* w : {static_cast<QWidget*>(SearchEdit()), static_cast<QWidget*>(SearchPrompt()),
                       static_cast<QWidget*>(m_forwardPrompt)})
        AddAnchor(w, StretchRight);

    // Place, size and columns as stored; then the rows.
    ApplyGeometry(ReadGeometry(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                : QRect(0, 0, 1024, 768)));
    Refill();
    // No row is chosen yet, so the commands that need a contact start disabled and Add stays as it
    // is.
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
    // The distances 51 and 31 from the right edge are repeated in resizeEvent, which keeps both
    // buttons in the corner; change them together.
    minimize->CreateTwoImage(220, 221, nullptr, kWidth - 51, 8, this, kCmdMinimize, kWhite);
    minimize->setToolTip(QString::fromLatin1(StringText(IDS_TIP_BOOK_MINIMIZE)));
    m_buttons[kCmdMinimize] = minimize;
    auto* close = new SkinButton;
    close->CreateTwoImage(428, 429, nullptr, kWidth - 31, 8, this, kCmdClose, kWhite);
    close->setToolTip(QString::fromLatin1(StringText(IDS_TIP_BOOK_CLOSE)));
    m_buttons[kCmdClose] = close;
}

// Gives null for an unknown command. The constructor and resizeEvent use the result unchecked, so
// CreateButtons must have run before either gets there.
SkinButton* CPhoneBookWnd::Button(int command) const
{
    const auto it = m_buttons.find(command);
    return it == m_buttons.end() ? nullptr : it->second;
}

// ---- geometry ------------------------------------------------------------------

CPhoneBookWnd::Geometry CPhoneBookWnd::ReadGeometry(const QRect& desktop)
{
    // The zeros stay when the key cannot be opened. They pass the range checks below, and
    // ApplyGeometry then uses the minimum size and an even split of the columns.
    int v[8] = {};
    CRegKey key;
    if (key.Open(RegRoot::LocalMachine, AccountKeys::PhoneBookKey()))
        for (int i = 0; i < 8; ++i)
            v[i] = key.QueryNumber(QString::fromLatin1(kGeometryValues[i]));
    Geometry g;
    // On a 1024 by 768 desktop at 0,0 right() is 1023, so a stored x of 1023 is kept while 1024 or
    // -1 becomes kOffScreenPlace. A width of 1024 still passes, being compared with width().
    g.x = v[0] >= 0 && v[0] <= desktop.right() ? v[0] : kOffScreenPlace;
    g.y = v[1] >= 0 && v[1] <= desktop.bottom() ? v[1] : kOffScreenPlace;
    g.width = v[2] >= 0 && v[2] <= desktop.width() ? v[2] : kWidth;
    g.height = v[3] >= 0 && v[3] <= desktop.height() ? v[3] : kHeight;
    // Checked against the width settled above, so a column wider than the window falls back to
    // kDefaultColumn.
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
    // Qt holds back the resize event of a hidden window, so the anchors are applied by hand. The
    // list must have its new width before the columns are worked out from it.
    ApplyAnchors(size());
    // A single zero width is enough to drop all four stored widths and split the list evenly.
    const bool all = std::all_of(g.columns.begin(), g.columns.end(), [](int w) { return w != 0; });
    if (all) {
        for (int c = 0; c < 4; ++c)
            List()->setColumnWidth(c, g.columns[c]);
    } else {
        // The list's client width (its viewport is sized only when shown).
        const int width = List()->contentsRect().width();
        for (int c = 0; c < 3; ++c)
            List()->setColumnWidth(c, width / 4);
        // The last column takes what the division leaves over: 402 pixels give 100, 100, 100 and
        // 102.
        List()->setColumnWidth(3, width - 3 * (width / 4));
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
        g.columns[c] = List()->columnWidth(c);
    return g;
}

void CPhoneBookWnd::SaveGeometry() const
{
    const Geometry g = GetGeometry();
    CRegKey key;
    if (!key.Create(RegRoot::LocalMachine, AccountKeys::PhoneBookKey()))
        return;
    // Must follow the order of kGeometryValues, since the loop pairs the two by index.
    const int v[8] = {g.x, g.y, g.width, g.height, g.columns[0], g.columns[1], g.columns[2], g.columns[3]};
    // Where the compositor places windows, the window knows no place of its
    // own: the stored one is kept (the size and the columns are saved).
    for (int i = CanPlaceWindows() ? 0 : 2; i < 8; ++i)
        key.SetNumberText(QString::fromLatin1(kGeometryValues[i]), v[i]);
}

// ---- commands ------------------------------------------------------------------

LRESULT CPhoneBookWnd::OnCommand(const WindowMessage& msg)
{
    // The low 16 bits of a WM_COMMAND wParam hold the command; the high ones can hold a
    // notification code.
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

void CPhoneBookWnd::ShowBook()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    m_userOpened = true;
    // The focus also triggers the list's FocusIn handling, which turns rows still selected into
    // marked ones.
    SearchEdit()->setFocus();
}

void CPhoneBookWnd::HideIfVisible()
{
    // Tests who opened the window, not whether it is visible: one shown only for forward mode is
    // left alone.
    if (m_userOpened)
        OnCancel();
}

void CPhoneBookWnd::OnCancel()
{
    // Restored before hiding, so that the next show and GetGeometry find the normal size.
    if (isMinimized() || isMaximized())
        showNormal();
    // Cleared before LeaveForwardMode, because the actions can ask for this flag through
    // face.userOpened.
    m_userOpened = false;
    LeaveForwardMode();
    hide();
}

void CPhoneBookWnd::EnableCalling()
{
    m_actions->EnableCalling();
}

void CPhoneBookWnd::DisableCalling()
{
    m_actions->DisableCalling();
}

// ---- keys and mouse ------------------------------------------------------------

bool CPhoneBookWnd::HandleKey(QKeyEvent* key, bool inSearch)
{
    // Ctrl combinations are settled in this block and do not fall through to the plain keys:
    // Ctrl+Delete returns false and deletes no contact.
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
        // In the search field Delete belongs to the text being edited; returning false lets the
        // line edit have it.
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

void CPhoneBookWnd::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event, false))
        CResizableDialog::keyPressEvent(event);
}

void CPhoneBookWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring the event stops Qt from closing the window; it is hidden through OnCancel and can
    // be shown again with its rows in place.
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
    // A press on the title band sends the home-page command to the phone and starts no drag.
    if (kTitleBand.contains(point)) {
        PostMessage(m_actions->GetHooks().phone, WM_COMMAND, kCmdVisitHome);
        return;
    }
    m_dragging = true;
    m_dragStart = point;
    // Distance from the window's corner to the cursor. With the window at 420,250 and a press at
    // 500,300 it is 80,50, so a cursor at 510,300 moves the window to 430,250.
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void CPhoneBookWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint point = event->position().toPoint();
    // The point is relative to the window. Once the window has followed the cursor it equals the
    // start point again, so events caused by the move itself are dropped.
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
    // Corner radii are 15 across and 10 down. The outline is rounded to whole pixels, as a region
    // needs.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 15, 10);
    return QRegion(path.toFillPolygon().toPolygon());
}

void CPhoneBookWnd::resizeEvent(QResizeEvent* event)
{
    CResizableDialog::resizeEvent(event);
    // The mask and the corner buttons are fitted only to the normal size; the other states leave
    // them as they were.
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
    // Later pictures cover earlier ones, so the order counts: body, edge strips, title strip, then
    // the four corners on top. The title strip starts at 5 and is 41 high, so it ends at 46, where
    // the body begins.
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
