/*
 * Shows the call history as a scrolling list on the phone's screen and lets the person call back,
 * add a caller, delete one call or clear them all. The records stay in the attached CCallHistory;
 * this part holds only the view (selection and first visible row), the row tips and the last
 * missed count it showed. Commands, keys and the mouse change the view and then ask the face for a
 * redraw, which fills the lines through ShowScreen. Changes in the store come back through a hook
 * to OnHistoryChanged, which redraws what is affected and raises notices for missed calls.
 */
#include "phone/RecentCallsPart.h"

#include "base/PhoneNumber.h"
#include "base/UserPrompt.h"
#include "contacts/PhoneBookWnd.h"
#include "phone/LcdScreen.h"
#include "phone/ScreenRegions.h"
#include "phone/SkinSlider.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/SessionState.h"
#include "skin/FaceLayout.h"
#include "skin/SkinButton.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

namespace zelto {

using namespace PhoneIds;

namespace {

// The rows lie where the message list's do.
constexpr int kListTop = 96;
constexpr int kListHeight = 160;
const QRect kScreenRect = FaceLayout::kLcdArea;
// The narrow pair is for the screen with a scroll bar, when ShowScreen returns true: the last
// column then starts 20 pixels further left, at 192 instead of 212.
constexpr int kColumn2 = 124;
constexpr int kColumn3 = 212;
constexpr int kNarrowColumn2 = 124;
constexpr int kNarrowColumn3 = 192;

// The marks of a call's direction ahead of the caller.
constexpr char kIncomingMark[] = "\xAB ";
constexpr char kOutgoingMark[] = "\xBB ";

// A command carries no key state, so the arrow commands ask the keyboard directly; OnKey gets its
// modifiers passed in and does not need this.
bool CtrlHeld()
{
    return QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
}

// The modes from which the list may be opened: not over a call.
bool MayOpenFrom(int mode)
{
    return mode == Idle || mode == Notice || mode == Dialing || mode == MessageList || mode == RecentCalls;
}

// The stored name wins, then a North American number in display form. Other numbers are shown as
// they were recorded, and an empty one becomes the unknown-caller text.
QByteArray CallerText(const CallRecord& record)
{
    if (!record.Name.isEmpty())
        return record.Name;
    if (IsNanpNumber(StripNumber(record.Number)))
        return DisplayForm(StripNumber(record.Number));
    return record.Number.isEmpty() ? LoadString(IDS_UNKNOWN) : record.Number;
}

// Hours appear only from 3600 seconds on: 75 gives 1:15, and 3725 gives 1:02:05, where 3725 / 60 %
// 60 leaves the 2 minutes beyond the full hour.
QByteArray LengthText(int seconds)
{
    if (seconds >= 3600)
        return FormatText("%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return FormatText("%d:%02d", seconds / 60, seconds % 60);
}

// The start in local time: today's calls by their time, older ones by
// their day alone (so the row fits beside the scroll bar); the tip has both,
// with the year.
QByteArray StartText(const CallRecord& record, const QDate& today, bool withYear)
{
    const QDateTime local = record.LocalStart();
    const QTime t = local.time();
    // Hours 0 and 12 both show as 12, so 00:05 becomes 12:05 AM and 13:05 becomes 01:05 PM.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const QByteArray time = FormatText("%02d:%02d %s", hour12, t.minute(), t.hour() < 12 ? "AM" : "PM");
    const QDate d = local.date();
    if (d == today)
        return withYear ? LoadString(IDS_TODAY) + ' ' + time : time;
    if (!withYear)
        return FormatText("%d/%d", d.month(), d.day());
    return FormatText("%d/%d/%02d", d.month(), d.day(), d.year() % 100) + ' ' + time;
}

QByteArray ShortOutcome(const CallRecord& record)
{
    // This test comes before the switch, so a missed call gets the same short word whichever
    // outcome it was stored with.
    if (record.IsMissed())
        return LoadString(IDS_HISTORY_SHORT_MISSED);
    switch (record.Outcome) {
    case CallOutcome::Answered:
        return LengthText(record.DurationSeconds);
    case CallOutcome::VoiceMailByPerson:
        return LoadString(IDS_HISTORY_SHORT_VOICEMAIL);
    case CallOutcome::RejectedByService:
        return LoadString(IDS_HISTORY_SHORT_REFUSED);
    case CallOutcome::Interrupted:
        // An interrupted call may have been answered first; only then is there a length to show.
        return record.Answered.isValid() ? LengthText(record.DurationSeconds)
                                         : CCallHistory::OutcomeText(record.Outcome).toLatin1();
    default:
        return CCallHistory::OutcomeText(record.Outcome).toLatin1();
    }
}

} // namespace

CRecentCallsPart::CRecentCallsPart(IPhoneFace& face) : CPhonePart(face)
{}

CRecentCallsPart::~CRecentCallsPart()
{
    // The hook holds a pointer to this part, so it must be gone before the part is. The store
    // therefore has to be alive here, unless Attach(nullptr) has let go of it earlier.
    if (m_history)
        m_history->SetChangedHook(nullptr);
}

QList<int> CRecentCallsPart::Commands() const
{
    return {kCmdRecentCalls, kCmdRecentCallBack, kCmdRecentAddCaller, kCmdRecentDelete,
            kCmdRecentClear, kCmdArrowUp,        kCmdArrowDown};
}

QList<uint32_t> CRecentCallsPart::Messages() const
{
    return {WM_VSCROLL};
}

void CRecentCallsPart::Attach(CCallHistory* history)
{
    // The former store, if there was one, must stop calling this part before the pointer to it is
    // replaced.
    if (m_history)
        m_history->SetChangedHook(nullptr);
    m_history = history;
    // Taken before the hook is set, so that the first change is compared with the count as it was
    // on attaching. Without a store it is 0.
    m_missedShown = MissedCount();
    if (m_history)
        m_history->SetChangedHook([this](const CallRecord* ended) { OnHistoryChanged(ended); });
}

int CRecentCallsPart::Count() const
{
    return m_history ? static_cast<int>(m_history->Records().size()) : 0;
}

const CallRecord* CRecentCallsPart::At(int index) const
{
    // The store keeps the newest first; the screen shows it last.
    const int count = Count();
    if (index < 0 || index >= count)
        return nullptr;
    // With five records, index 0 reads record 4, the oldest, and index 4 reads record 0, the
    // newest. The pointer goes straight into the store, so it must not be kept across a change
    // there.
    return &m_history->Records()[static_cast<std::size_t>(count - 1 - index)];
}

const CallRecord* CRecentCallsPart::Selected() const
{
    // The view counts its selection from 1 and uses 0 for none, while At counts from 0.
    return m_view.selected > 0 ? At(m_view.selected - 1) : nullptr;
}

QByteArray CRecentCallsPart::RowText(const CallRecord& record, const QDate& today)
{
    const QByteArray mark = record.Direction == CallDirection::Incoming ? kIncomingMark : kOutgoingMark;
    // The two column tags split the line into caller, start and outcome, at the places ShowList
    // gives the screen.
    return mark + CallerText(record) + LoadString(IDS_TAG_COLUMN2) + StartText(record, today, false) +
           LoadString(IDS_TAG_COLUMN3) + ShortOutcome(record);
}

QByteArray CRecentCallsPart::RowTip(const CallRecord& record)
{
    QByteArray tip = (record.Direction == CallDirection::Incoming ? "From: " : "To: ") + CallerText(record);
    const QByteArray number = StripNumber(record.Number);
    // The number gets a line of its own only when a name stands in the first line; without a name,
    // CallerText has already put the number there.
    if (!record.Name.isEmpty() && IsNanpNumber(number))
        tip += "\nAt: " + DisplayForm(number);
    tip += "\nTime: " + StartText(record, QDate::currentDate(), true);
    tip += "\nOutcome: " + CCallHistory::OutcomeText(record.Outcome).toLatin1();
    if (!record.Reason.isEmpty())
        tip += " (" + record.Reason + ")";
    if (record.Answered.isValid())
        tip += "\nLength: " + LengthText(record.DurationSeconds);
    return tip;
}

QByteArray CRecentCallsPart::RowLine(int index) const
{
    const CallRecord* record = At(index);
    return record ? RowText(*record, QDate::currentDate()) : QByteArray();
}

// ---- commands --------------------------------------------------------------------

void CRecentCallsPart::OnCommand(int command)
{
    if (command == kCmdRecentCalls) {
        // From the tray the window comes forward first.
        m_face.ActivatePhone();
        // Giving this command again leaves an open list as it is; closing it by the same key is
        // left to Ctrl+R, which goes to OpenList directly.
        if (m_face.GetMode() != RecentCalls)
            OpenList();
        return;
    }
    // The remaining commands act on the selection, which means something only while the list
    // shows.
    if (m_face.GetMode() != RecentCalls)
        return;
    switch (command) {
    case kCmdArrowDown:
        // The store can change between two commands, so the view gets the current count before it
        // moves the selection.
        m_view.SetCount(Count());
        m_view.Next(CtrlHeld());
        SelectionMoved();
        break;
    case kCmdArrowUp:
        m_view.SetCount(Count());
        m_view.Previous(CtrlHeld());
        SelectionMoved();
        break;
    case kCmdRecentCallBack:
        OnCallBack();
        break;
    case kCmdRecentAddCaller:
        OnAddCaller();
        break;
    case kCmdRecentDelete:
        OnDeleteSelected();
        break;
    case kCmdRecentClear:
        OnClearAll();
        break;
    default:
        break;
    }
}

void CRecentCallsPart::OpenList()
{
    const int mode = m_face.GetMode();
    if (!MayOpenFrom(mode))
        return;
    // Reached from Ctrl+R, which thus works as a switch: it opens the list and closes it again.
    if (mode == RecentCalls) {
        m_face.EnterMode(Idle);
        return;
    }
    m_face.Trace("OnRecentCalls\n");
    m_face.Lcd().SetLineCount(MessageListView::kVisibleRows);
    // The view is set up before the mode changes, because entering the mode redraws the screen
    // from it.
    m_view.Enter(Count());
    m_face.EnterMode(RecentCalls);
    UpdateScrollBar(true);
    // Seen once the list shows: the count, its line and the tray follow.
    if (m_history)
        m_history->MarkSeen();
}

void CRecentCallsPart::OnCallBack()
{
    m_face.Trace("OnRecentCallBack\n");
    // Without a ready session no call can be made, so the list just closes.
    if (m_face.GetSessionState() != Ready) {
        m_face.EnterMode(Idle);
        return;
    }
    const CallRecord* record = Selected();
    // The number is copied out of the record, so it stays valid through the mode change and the
    // dialing below. No selection gives an empty number, which ends in the notice.
    const QByteArray number = record ? StripNumber(record->Number) : QByteArray();
    if (number.isEmpty() || !IsPhoneNumber(number)) {
        m_face.ShowNotice(LoadString(IDS_LCD_INVALID_NUMBER));
        return;
    }
    // The list is left before dialing, so its leave step has put the screen and the scroll
    // controls back before the call display or the notice takes over.
    m_face.EnterMode(Idle);
    if (!m_hooks.dial || !m_hooks.dial(number))
        m_face.ShowNotice(LoadString(IDS_LCD_INVALID_NUMBER));
}

void CRecentCallsPart::OnAddCaller()
{
    const CallRecord* record = Selected();
    // The check uses the stripped form, but the phone book is given the number as recorded.
    if (!record || !IsPhoneNumber(StripNumber(record->Number)))
        return;
    if (CPhoneBookWnd* book = m_hooks.phoneBook ? m_hooks.phoneBook() : nullptr)
        book->AddCaller(record->Number);
}

void CRecentCallsPart::OnDeleteSelected()
{
    const CallRecord* record = Selected();
    if (!record || !m_history)
        return;
    // The view first: the store's change redraws the list.
    m_view.Removed(m_view.selected - 1);
    m_history->Remove(record->Id);
}

void CRecentCallsPart::OnClearAll()
{
    if (!m_history || m_history->Records().empty())
        return;
    IUserPrompt* prompt = m_face.Prompt();
    // Without a prompt nobody can agree, so nothing is cleared.
    if (!prompt || !prompt->AskYesNo(LoadString(IDS_ASK_CLEAR_RECENT)))
        return;
    m_view.Enter(0);
    m_history->Clear();
}

// ---- the screen ------------------------------------------------------------------

void CRecentCallsPart::ShowList()
{
    CLcdScreen& lcd = m_face.Lcd();
    const int count = Count();
    m_view.SetCount(count);
    for (QByteArray& tip : m_rowTips)
        tip.clear();
    if (count == 0) {
        lcd.SetText(LoadString(IDS_RECENT_NONE));
        return;
    }
    // One date serves all rows, so a redraw at midnight cannot mix two ideas of today.
    const QDate today = QDate::currentDate();
    // The outcome's words need a wider last column than a message's length.
    lcd.SetColumnStarts(kColumn2, kColumn3, kNarrowColumn2, kNarrowColumn3);
    lcd.SetLine(1, LoadString(IDS_RECENT_HEADER));
    lcd.SetColumnsLine(1, false, true);
    for (int i = 0; i < MessageListView::kMessageRows; ++i) {
        const CallRecord* record = At(m_view.firstVisible + i);
        // Rows past the last record are blanked, or they would keep the text of an earlier, longer
        // list.
        if (!record) {
            lcd.SetLine(i + 2, QByteArray());
            continue;
        }
        lcd.SetLine(i + 2, RowText(*record, today));
        // Missed calls stand out.
        lcd.SetColumnsLine(i + 2, m_view.firstVisible + i + 1 == m_view.selected, record->IsMissed());
        // Stored by screen row, not by record, so the tips follow the scrolling; TipAt reads them
        // from here.
        m_rowTips[static_cast<std::size_t>(i)] = RowTip(*record);
    }
}

bool CRecentCallsPart::ShowScreen(int mode)
{
    if (mode != RecentCalls)
        return false;
    ShowList();
    // Beside the scroll bar while there is one; else the screen's whole
    // width, the bar's strip included.
    m_face.Lcd().SetClipRegion(m_view.Scrolls() ? ScreenRegions::List() : ScreenRegions::Screen());
    // A redraw of the list starts the idle wait afresh, so moving through the calls keeps the list
    // open.
    m_face.SetTimer(kIdleTimer, kListIdleMs);
    return m_view.Scrolls();
}

void CRecentCallsPart::LeaveMode(int mode, int)
{
    // The leave step reaches the parts for any mode change, so the ones that do not concern this
    // list are ignored.
    if (mode != RecentCalls)
        return;
    // From here on the list's changes to the screen are undone: line count, clip region, column
    // starts, tips and scroll controls. The idle timer is not touched, since the mode change sets
    // it for the new mode.
    m_face.Lcd().SetLineCount(9);
    m_face.Lcd().SetClipRegion(ScreenRegions::Screen());
    m_face.Lcd().ResetColumnStarts();
    for (QByteArray& tip : m_rowTips)
        tip.clear();
    UpdateScrollBar(false);
}

void CRecentCallsPart::UpdateScrollBar(bool on)
{
    // The arrows and the slider appear together, and only when there are more calls than rows to
    // show them.
    const bool show = on && m_view.Scrolls();
    for (int command : {kCmdArrowUp, kCmdArrowDown})
        if (SkinButton* arrow = m_face.Button(command))
            arrow->setVisible(show);
    SkinSlider* scroll = m_face.ScrollSlider();
    if (!scroll)
        return;
    scroll->setVisible(show);
    if (show)
        scroll->setValue(m_view.SliderPosition(scroll->maximum()));
}

void CRecentCallsPart::SelectionMoved()
{
    // The redraw brings the view's count up to date through ShowList, and the scroll bar is then
    // placed from that.
    m_face.RefreshLcd();
    UpdateScrollBar(true);
}

LRESULT CRecentCallsPart::OnMessage(const WindowMessage& msg)
{
    if (msg.id == WM_VSCROLL)
        return OnScroll(msg);
    return 0;
}

LRESULT CRecentCallsPart::OnScroll(const WindowMessage& msg)
{
    SkinSlider* scroll = m_face.ScrollSlider();
    // The message names its slider in lParam; one from another slider, or one that arrives outside
    // the list, is ignored.
    if (m_face.GetMode() != RecentCalls || !scroll || static_cast<int>(msg.lParam) != scroll->Id())
        return 0;
    const int range = scroll->maximum() - scroll->minimum();
    if (range <= 0)
        return 0;
    // The low word of wParam is the scroll code. Top and bottom name their place themselves; for
    // the other codes the slider's own value is used.
    const int code = static_cast<int>(msg.wParam & 0xFFFF);
    int position = scroll->value();
    if (code == SB_TOP)
        position = scroll->minimum();
    else if (code == SB_BOTTOM)
        position = scroll->maximum();
    m_view.SetCount(Count());
    // The view expects a distance from the start of the range, so the slider's minimum is taken
    // off.
    m_view.FromSlider(position - scroll->minimum(), range);
    m_face.RefreshLcd();
    return 0;
}

// ---- missed calls ------------------------------------------------------------------

int CRecentCallsPart::MissedCount() const
{
    return m_history ? m_history->MissedCount() : 0;
}

QByteArray CRecentCallsPart::MissedLine() const
{
    const int missed = MissedCount();
    if (missed == 0)
        return {};
    return missed == 1 ? LoadString(IDS_RECENT_MISSED_ONE)
                       : FormatText(StringText(IDS_RECENT_MISSED_MANY), missed);
}

void CRecentCallsPart::AddIdleLine()
{
    const QByteArray line = MissedLine();
    if (line.isEmpty())
        return;
    CLcdScreen& lcd = m_face.Lcd();
    // Lines count from 1, so this is the screen's last line; whatever stood there is replaced.
    lcd.SetLine(lcd.LineCount(), LcdMarkup::kBoldOn + line + LcdMarkup::kBoldOff);
}

bool CRecentCallsPart::OnIdleLine(const QPoint& point) const
{
    if (MissedCount() == 0 || (m_face.GetMode() != Idle && m_face.GetMode() != Notice))
        return false;
    const CLcdScreen& lcd = m_face.Lcd();
    const QRect screen = lcd.Rect();
    // The area runs from the last line's top to the screen's edge, including pixels left over
    // below the text. With nine lines of 17 pixels on a screen from 96 to 255, the top is 96 + 8 *
    // 17 = 232 and the height 24; bottom() is the last pixel inside, hence the + 1.
    const int top = screen.top() + (lcd.LineCount() - 1) * lcd.LineHeight();
    return QRect(screen.left(), top, screen.width(), screen.bottom() - top + 1).contains(point);
}

void CRecentCallsPart::OnHistoryChanged(const CallRecord* ended)
{
    // A ring raises the window: whether the person could see it is known
    // only as the call begins.
    if (!ended && m_history && !m_history->Records().empty()) {
        const CallRecord& newest = m_history->Records().front();
        // Noted once for a call: a later change during the same call would find the window already
        // raised and overwrite the answer.
        if (!newest.IsEnded() && newest.Id != m_ringId) {
            m_ringId = newest.Id;
            m_hiddenAtRing = m_face.WindowHidden();
        }
    }
    if (m_face.GetMode() == RecentCalls) {
        m_view.SetCount(Count());
        m_face.RefreshLcd();
        UpdateScrollBar(true);
    }
    // The idle line and the tray change only with the count: a call that
    // begins (on the way to the ring) costs no paint.
    if (MissedCount() != m_missedShown) {
        // Stored before the redraw and the tray update, so that a further change is compared with
        // the count now being shown.
        m_missedShown = MissedCount();
        if (m_face.GetMode() == Idle)
            m_face.RefreshLcd();
        m_face.RefreshTray();
    }
    // Notices only for calls the window was out of sight for, as for
    // messages.
    if (!ended || !ended->IsMissed() || !m_hooks.notifyMissed ||
        !(m_face.WindowHidden() || (ended->Id == m_ringId && m_hiddenAtRing)))
        return;
    const QByteArray number = StripNumber(ended->Number);
    QString body = QString::fromLocal8Bit(CallerText(*ended));
    if (!ended->Name.isEmpty() && IsNanpNumber(number))
        body += QStringLiteral(" at ") + QString::fromLocal8Bit(DisplayForm(number));
    // Stays empty when the number cannot be dialed, so the notice is handed no call-back action.
    std::function<void()> callBack;
    if (IsPhoneNumber(number)) {
        // The number is captured by value because the record may be deleted before the person
        // reacts. The part itself is captured by pointer and must still exist then.
        callBack = [this, number] {
            m_face.ActivatePhone();
            // The state is checked when the action is chosen, not when the notice is made: another
            // call may have started in between.
            if (m_face.GetSessionState() == Ready && MayOpenFrom(m_face.GetMode()) && m_hooks.dial)
                m_hooks.dial(number);
        };
    }
    m_hooks.notifyMissed(QString::fromLatin1(StringText(IDS_RECENT_NOTICE_SUMMARY)), body,
                         ended->Outcome == CallOutcome::VoiceMailDoNotDisturb, std::move(callBack));
}

// ---- input ------------------------------------------------------------------------

bool CRecentCallsPart::OnKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Handled before the mode check, so it also opens the list from outside. The key counts as
    // used even when OpenList refuses, for instance during a call.
    if (key == Qt::Key_R && ctrl) {
        OpenList();
        return true;
    }
    if (m_face.GetMode() != RecentCalls)
        return false;
    switch (key) {
    case Qt::Key_Down:
        m_view.SetCount(Count());
        m_view.Next(ctrl);
        SelectionMoved();
        return true;
    case Qt::Key_Up:
        m_view.SetCount(Count());
        m_view.Previous(ctrl);
        SelectionMoved();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnCallBack();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // With Ctrl the whole history goes, after a question; without it the selected call is
        // deleted at once.
        ctrl ? OnClearAll() : OnDeleteSelected();
        return true;
    case Qt::Key_Escape:
        m_face.EnterMode(Idle);
        return true;
    default:
        return false;
    }
}

int CRecentCallsPart::RowAt(const QPoint& point) const
{
    // Multiplying before dividing keeps the fraction of a row: at y 176, 80 pixels down, the
    // result is half of kVisibleRows. Row 0 is the header. Callers first check that the point lies
    // on the screen.
    return (point.y() - kListTop) * MessageListView::kVisibleRows / kListHeight;
}

bool CRecentCallsPart::OnMousePress(const QPoint& point, Qt::MouseButton button, const QPoint& global)
{
    // Checked before the list's own mode, because the missed-calls line shows while the list is
    // closed.
    if (button == Qt::LeftButton && OnIdleLine(point)) {
        OpenList();
        return true;
    }
    if (m_face.GetMode() != RecentCalls || !kScreenRect.contains(point))
        return false;
    const int row = RowAt(point);
    m_view.SetCount(Count());
    // A press on the header leaves the selection as it was.
    if (row > 0)
        m_view.SelectRow(row);
    m_face.RefreshLcd();
    // This must follow the redraw, which arms the same timer in ShowScreen. The list then stays
    // open while the button is held, and OnMouseRelease starts the wait again.
    m_face.KillTimer(kIdleTimer);
    if (button == Qt::RightButton && Selected()) {
        // The menu is built at the first right click and kept; only the enabled state of its items
        // is worked out anew for each opening.
        if (!m_menu) {
            m_menu = std::make_unique<QMenu>();
            auto add = [this](int command, int text) {
                QAction* action = m_menu->addAction(QString::fromLatin1(StringText(text)));
                action->setData(command);
                // Posted instead of called, so the command runs after the menu has finished with
                // the click.
                QObject::connect(action, &QAction::triggered,
                                 [this, command] { m_face.PostToPhone(WM_COMMAND, command); });
            };
            add(kCmdRecentCallBack, IDS_RECENT_CALL_BACK);
            add(kCmdRecentAddCaller, IDS_RECENT_MENU_ADD);
            m_menu->addSeparator();
            add(kCmdRecentDelete, IDS_RECENT_MENU_DELETE);
            add(kCmdRecentClear, IDS_RECENT_MENU_CLEAR);
        }
        // Calling back needs a valid number and a ready session, adding the caller only the
        // number. Deleting and clearing stay enabled.
        const bool number = IsPhoneNumber(StripNumber(Selected()->Number));
        for (QAction* action : m_menu->actions()) {
            const int command = action->data().toInt();
            if (command == kCmdRecentCallBack || command == kCmdRecentAddCaller)
                action->setEnabled(number &&
                                   (command != kCmdRecentCallBack || m_face.GetSessionState() == Ready));
        }
        m_menu->popup(global);
    }
    return true;
}

void CRecentCallsPart::OnMouseRelease()
{
    if (m_face.GetMode() == RecentCalls)
        m_face.SetTimer(kIdleTimer, kListIdleMs);
}

bool CRecentCallsPart::OnDoubleClick(const QPoint& point)
{
    if (m_face.GetMode() != RecentCalls || !kScreenRect.contains(point))
        return false;
    // The first press of the double click has already selected the row, so only the header has to
    // be ruled out here.
    if (RowAt(point) > 0 && Selected())
        OnCallBack();
    return true;
}

QString CRecentCallsPart::TipAt(const QPoint& point, QRect* rect) const
{
    if (m_face.GetMode() != RecentCalls || !kScreenRect.contains(point))
        return {};
    const int h = kListHeight / MessageListView::kVisibleRows;
    const int row = (point.y() - kListTop) / h;
    // The header has no tip, and neither do blank rows, whose stored text is empty. The range
    // check also keeps the index inside m_rowTips.
    if (row < 1 || row > MessageListView::kMessageRows ||
        m_rowTips[static_cast<std::size_t>(row - 1)].isEmpty())
        return {};
    // The rectangle stays just inside the row: with rows 16 pixels high, row 2 covers y 128 to 143
    // and the rectangle 129 to 142.
    if (rect)
        *rect = QRect(QPoint(12, kListTop + row * h + 1), QPoint(299, kListTop + (row + 1) * h - 2));
    return QString::fromLocal8Bit(m_rowTips[static_cast<std::size_t>(row - 1)]);
}

} // namespace zelto
