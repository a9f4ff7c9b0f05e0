/*
 * Runs the voice message list on the phone's LCD: it draws the rows, moves the selection, and
 * plays, deletes, forwards and saves messages or calls back. Commands, keys and mouse lead to the
 * same handlers, which work on m_messages, the part's own copy of the list, and on m_view.
 * Deletions and read marks are made in that copy at once and posted to the controller by message
 * id. The view must learn the list's size through SetCount before it moves. The list can change
 * while a dialog is open. While an account changes, news is only tallied.
 */
#include "phone/MessageListPart.h"

#include "base/PhoneNumber.h"
#include "base/SettingsRecords.h"
#include "base/UserPrompt.h"
#include "contacts/ForwardDlg.h"
#include "contacts/PhoneBookWnd.h"
#include "messages/MManager.h"
#include "messages/MessageSource.h"
#include "messages/SoundPlayer.h"
#include "messages/WaveFile.h"
#include "phone/LcdScreen.h"
#include "phone/ScreenRegions.h"
#include "phone/SkinSlider.h"
#include "platform/AtomicFile.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/SessionState.h"
#include "skin/FaceLayout.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinButton.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

namespace zelto {

using namespace PhoneIds;

namespace {

constexpr int kListTop = 96;
// Ten rows, the header among them, share these 160 pixels: 16 each, so the first message starts at
// y = 112.
constexpr int kListHeight = 160;
const QRect kScreenRect = FaceLayout::kLcdArea;
const char kListHeader[] = "From<2>Received<3>Length";

bool CtrlHeld()
{
    // A command carries no modifier keys, so they are asked for when it is handled; OnKey gets its
    // own with the key.
    return QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
}

void ShowButton(SkinButton* button, bool on)
{
    if (button)
        button->setVisible(on);
}

} // namespace

QList<int> CMessageListPart::Commands() const
{
    // These are the commands OnCommand has a branch for; one added there belongs here as well.
    return {kCmdMessages,      kCmdPlay,        kCmdPlayVoice,     kCmdMenuPlay,      kCmdStopVoice,
            kCmdArrowDown,     kCmdArrowUp,     kCmdDeleteMessage, kCmdDeleteCurrent, kCmdMenuDelete,
            kCmdMenuDeleteAll, kCmdMenuForward, kCmdMenuAddCaller, kCmdMenuCallBack,  kCmdMenuSaveAs};
}

QList<int> CMessageListPart::Timers() const
{
    return {kPlayPositionTimer};
}

QList<uint32_t> CMessageListPart::Messages() const
{
    return {WM_MESSAGES_CHANGED, WM_ACCOUNT_CHANGED, WM_FORWARD_RESULT, WM_HSCROLL, WM_VSCROLL};
}

void CMessageListPart::OnCommand(int command)
{
    if (command == kCmdMessages) {
        OnCheckMessages();
        return;
    }
    // Everything else acts on the list while it shows.
    if (m_face.GetMode() != MessageList)
        return;
    switch (command) {
    case kCmdPlay: {
        // One button does both: while it shows image set 1 a press stops the message, otherwise it
        // plays.
        SkinButton* play = m_face.Button(kCmdPlay);
        if (play && play->ImageSetId() == 1)
            OnStopVoice();
        else
            OnPlayVoice();
        break;
    }
    case kCmdPlayVoice:
    case kCmdMenuPlay:
        OnPlayVoice();
        break;
    case kCmdStopVoice:
        OnStopVoice();
        break;
    case kCmdArrowDown:
        OnNextMsg(CtrlHeld());
        break;
    case kCmdArrowUp:
        OnPreviousMsg(CtrlHeld());
        break;
    case kCmdDeleteMessage:
    case kCmdDeleteCurrent:
    case kCmdMenuDelete:
        OnMenuDeleteCurrentMsg(CtrlHeld());
        break;
    case kCmdMenuDeleteAll:
        OnMenuDeleteAllMsg();
        break;
    case kCmdMenuForward:
        OnMenuForwardMsg();
        break;
    case kCmdMenuAddCaller:
        OnMenuAddAddress();
        break;
    case kCmdMenuCallBack:
        OnMakeCallBack();
        break;
    case kCmdMenuSaveAs:
        OnMenuSaveAs();
        break;
    default:
        break;
    }
}

void CMessageListPart::OnTimer(int id)
{
    if (id == kPlayPositionTimer)
        m_player.OnPositionTimer();
}

LRESULT CMessageListPart::OnMessage(const WindowMessage& msg)
{
    switch (msg.id) {
    case WM_MESSAGES_CHANGED:
        return EventNewMessage(msg);
    case WM_ACCOUNT_CHANGED:
        return OnAccountChanged(msg);
    case WM_FORWARD_RESULT:
        return OnForwardResult(msg);
    case WM_HSCROLL:
    case WM_VSCROLL:
        return OnScroll(msg);
    default:
        return 0;
    }
}

void CMessageListPart::Attach(const IMessageSource* source, const MessageItems* messages)
{
    m_source = source;
    if (messages)
        m_messages = *messages;
    // What the source has fetched so far counts as taken; EventNewMessage appends only items after
    // this point.
    if (m_source)
        m_newItemsTaken = static_cast<int>(m_source->NewItems().size());
    FormatMessageTimes(true);
}

NameLookup CMessageListPart::Names() const
{
    // The lookup holds this, so it must not outlive the part; here it is used up while the lines
    // are built.
    return [this](const QByteArray& number) { return m_face.NameForNumber(number); };
}

void CMessageListPart::FormatMessageTimes(bool shortenLengths)
{
    // Without the namespace the call would find this method itself, not the free function.
    zelto::FormatMessageTimes(m_messages, shortenLengths);
}

void CMessageListPart::BuildMessageLines()
{
    m_unreadCount = zelto::BuildMessageLines(m_messages, Names());
    // Zero in lParam means that nothing arrived: EventNewMessage then appends nothing but still
    // refreshes the tray.
    m_face.PostToPhone(WM_MESSAGES_CHANGED, 0, 0);
}

void CMessageListPart::NewDay()
{
    // Lengths have been dealt with before; only the dates are due, since a message shown as
    // "Today" now needs its date.
    FormatMessageTimes(false);
    BuildMessageLines();
    if (m_face.GetMode() == MessageList)
        m_face.RefreshLcd();
}

void CMessageListPart::BeginAccountChange()
{
    // The window has already left the list mode.
    m_messages.clear();
    // With a count of 0 the selection becomes 0 too, so Selected() gives null until messages are
    // back.
    m_view.SetCount(0);
    m_unreadCount = 0;
    // Until OnAccountChanged clears this, OnCheckMessages does not open the list and arriving
    // messages are only counted.
    m_accountChanging = true;
}

const MessageListItem* CMessageListPart::Selected() const
{
    const int index = m_view.selected - 1;
    // The pointer leads into m_messages and is good only until the list changes. No selection
    // gives index -1 and so null.
    return index >= 0 && index < m_messages.size() ? &m_messages[index] : nullptr;
}

int CMessageListPart::IndexOfId(int messageId) const
{
    for (int i = 0; i < m_messages.size(); ++i)
        if (m_messages[i].messageId == messageId)
            return i;
    return -1;
}

QString CMessageListPart::MessagePath(const MessageListItem& item) const
{
    // The file name is the account directly followed by the id: account "555" and id 12 give
    // "55512.wav". Without an identity it is the id alone.
    const QByteArray account = m_face.Ident() ? m_face.Ident()->Primary : QByteArray();
    return MManager::MessageFolder() +
           QString::fromLocal8Bit(FormatText("%s%d.wav", account.constData(), item.messageId));
}

// ---- the screen ---------------------------------------------------------------

void CMessageListPart::ShowMessageList()
{
    CLcdScreen& lcd = m_face.Lcd();
    const int count = static_cast<int>(m_messages.size());
    // The list may have shrunk or grown since the last drawing; this brings firstVisible and
    // selected within it before rows are picked.
    m_view.SetCount(count);
    for (QByteArray& tip : m_rowTips)
        tip.clear();
    if (count > 0) {
        lcd.SetLine(1, kListHeader);
        lcd.SetColumnsLine(1, false, true);
        for (int i = 0; i < MessageListView::kMessageRows && m_view.firstVisible + i < count; ++i) {
            const MessageListItem& item = m_messages[m_view.firstVisible + i];
            lcd.SetLine(i + 2, item.listLine);
            lcd.SetColumnsLine(i + 2, m_view.firstVisible + i + 1 == m_view.selected, item.isNew != 0);
            m_rowTips[i] = item.tipText;
        }
    } else {
        lcd.SetText(LoadString(IDS_LCD_NO_MESSAGES));
    }
    // Rows below the last message are empty.
    for (int row = qMax(count, 0); row < MessageListView::kMessageRows; ++row)
        if (count > 0)
            lcd.SetLine(row + 2, QByteArray());
}

bool CMessageListPart::ShowScreen(int mode)
{
    if (mode != MessageList)
        return false;
    ShowMessageList();
    // Each change in the list starts the way back to idle again; not while
    // a message plays.
    if (!m_player.Playing())
        m_face.SetTimer(kIdleTimer, kListIdleMs);
    return m_view.Scrolls();
}

void CMessageListPart::LeaveMode(int mode, int)
{
    if (mode == MessageList)
        LeaveMessageList();
}

void CMessageListPart::RestoreScreen(int mode)
{
    // The list's picture, arrows and scroll bar come back with its lines.
    if (mode == MessageList && !m_messages.isEmpty())
        ShowMessageControls(true, true);
}

QString CMessageListPart::TipAt(const QPoint& point, QRect* rect) const
{
    if (m_face.GetMode() != MessageList || !kScreenRect.contains(point))
        return {};
    // Whole rows of 16 pixels: y = 130 gives 34 / 16 = 2, the second message. A point above the
    // list gives 0 or less and gets no tip.
    const int h = kListHeight / MessageListView::kVisibleRows;
    const int row = (point.y() - kListTop) / h; // 0 is the header
    if (row < 1 || row > MessageListView::kMessageRows || m_rowTips[row - 1].isEmpty())
        return {};
    // The rectangle stays just inside the row, 129 to 142 for row 2, so the tip's area does not
    // reach into a neighbouring row.
    if (rect)
        *rect = QRect(QPoint(12, kListTop + row * h + 1), QPoint(299, kListTop + (row + 1) * h - 2));
    return QString::fromLocal8Bit(m_rowTips[row - 1]);
}

void CMessageListPart::OnCheckMessages()
{
    // Nothing while the account changes, nor over a call's screen.
    const int mode = m_face.GetMode();
    if (m_accountChanging || mode == Ringing || mode == InCall || mode == Connecting)
        return;
    const int state = m_face.GetSessionState();
    if (state == NoAccount || state == InvalidLogin) {
        m_face.SetStatusText(LoadString(state == NoAccount ? IDS_LCD_NO_ACCOUNT : IDS_LCD_INVALID_LOGIN));
        m_face.EnterMode(Idle);
    } else if (m_face.GetMode() == MessageList) {
        m_face.EnterMode(Idle);
    } else {
        EnterMessageList();
    }
}

void CMessageListPart::EnterMessageList()
{
    // The lines and the view first: entering the mode draws them.
    m_face.Lcd().SetLineCount(MessageListView::kVisibleRows);
    // The view starts from scratch at each opening: the newest message is selected, wherever the
    // selection was before.
    m_view.Enter(static_cast<int>(m_messages.size()));
    m_face.EnterMode(MessageList);
    if (SkinButton* messages = m_face.Button(kCmdMessages))
        messages->SelectImageSet(1);
    if (SkinSlider* bar = m_face.PositionBar())
        bar->setValue(0);
    if (!m_messages.isEmpty())
        ShowMessageControls(true, true);
}

void CMessageListPart::LeaveMessageList()
{
    // Leaving the list stops the message: the next Play starts afresh.
    OnStopVoice();
    m_face.KillTimer(kPlayPositionTimer);
    // The list had raised the line count to ten for its header and nine messages.
    m_face.Lcd().SetLineCount(9);
    // The list may have narrowed the clip region; the next screen needs all of it.
    m_face.Lcd().SetClipRegion(ScreenRegions::Screen());
    for (QByteArray& tip : m_rowTips)
        tip.clear();
    if (SkinButton* messages = m_face.Button(kCmdMessages))
        messages->SelectDefaultImageSet();
    ShowMessageControls(false, false);
}

void CMessageListPart::ShowMessageControls(bool on, bool withPicture)
{
    SkinButton* play = m_face.Button(kCmdPlay);
    if (on) {
        // Showing the controls also puts a button left in its stop state back to Play, picture and
        // tooltip together.
        if (play && play->ImageSetId() == 1) {
            play->SelectDefaultImageSet();
            play->setToolTip(QString::fromLatin1(StringText(IDS_TIP_PLAY)));
        }
        ShowButton(play, true);
        ShowButton(m_face.Button(kCmdDeleteMessage), true);
        if (SkinSlider* bar = m_face.PositionBar())
            bar->show();
        if (withPicture) {
            CLcdScreen& lcd = m_face.Lcd();
            // The picture is drawn with the whole screen open; then the region narrows so that the
            // lines drawn by the refresh stay within the list's area.
            lcd.SetClipRegion(ScreenRegions::Screen());
            SkinBitmap picture;
            picture.Load(182);
            if (picture.IsLoaded())
                lcd.DrawPicture(picture);
            lcd.SetClipRegion(ScreenRegions::List());
            m_face.RefreshLcd();
        }
        // Only a list that scrolls is kept to the narrower region; a shorter one may use the whole
        // screen.
        m_face.Lcd().SetClipRegion(m_view.Scrolls() ? ScreenRegions::List() : ScreenRegions::Screen());
        UpdateListScrollBar(withPicture);
    } else {
        ShowButton(play, false);
        ShowButton(m_face.Button(kCmdDeleteMessage), false);
        if (SkinSlider* bar = m_face.PositionBar())
            bar->hide();
        if (SkinSlider* scroll = m_face.ScrollSlider())
            scroll->hide();
        ShowButton(m_face.Button(kCmdArrowUp), false);
        ShowButton(m_face.Button(kCmdArrowDown), false);
    }
}

void CMessageListPart::UpdateListScrollBar(bool redraw)
{
    SkinSlider* scroll = m_face.ScrollSlider();
    const bool show = m_face.GetMode() == MessageList && m_view.Scrolls();
    // The arrows are set before the null check, so they work without a scroll slider.
    ShowButton(m_face.Button(kCmdArrowUp), show);
    ShowButton(m_face.Button(kCmdArrowDown), show);
    if (!scroll)
        return;
    scroll->setVisible(show);
    if (show) {
        scroll->setValue(m_view.SliderPosition(scroll->maximum()));
        if (redraw)
            scroll->repaint();
    }
}

// ---- selection ----------------------------------------------------------------

void CMessageListPart::OnNextMsg(bool ctrl)
{
    m_face.Trace("OnNextMsg\n");
    // The view's count must match the list, or Next would stop at an old end.
    m_view.SetCount(static_cast<int>(m_messages.size()));
    m_view.Next(ctrl);
    SelectionMoved();
}

void CMessageListPart::OnPreviousMsg(bool ctrl)
{
    m_face.Trace("OnPreviousMsg\n");
    m_view.SetCount(static_cast<int>(m_messages.size()));
    m_view.Previous(ctrl);
    SelectionMoved();
}

// Another message is selected: what played stops and the bar starts over.
void CMessageListPart::SelectionMoved()
{
    if (m_player.Playing())
        OnStopVoice();
    if (SkinSlider* bar = m_face.PositionBar())
        bar->setValue(0);
    m_face.RefreshLcd();
    // No repaint is forced here, and a list that fits has no scroll bar to move.
    if (m_view.Scrolls())
        UpdateListScrollBar(false);
}

LRESULT CMessageListPart::OnScroll(const WindowMessage& msg)
{
    if (m_face.GetMode() != MessageList)
        return 0;
    // The low 16 bits of wParam hold the scroll code; lParam names the slider by its id.
    const int code = static_cast<int>(msg.wParam & 0xFFFF);
    SkinSlider* scroll = m_face.ScrollSlider();
    SkinSlider* bar = m_face.PositionBar();
    // The slider's own value, never the 16 bits of the notification: a
    // position in milliseconds passes 65535 after 65 seconds.
    if (msg.id == WM_VSCROLL && scroll && static_cast<int>(msg.lParam) == scroll->Id()) {
        const int range = scroll->maximum() - scroll->minimum();
        if (range > 0) {
            int position = scroll->value();
            // The codes for the two ends settle the position themselves, whatever the slider's
            // value is by then.
            if (code == SB_TOP)
                position = scroll->minimum();
            else if (code == SB_BOTTOM)
                position = scroll->maximum();
            m_view.SetCount(static_cast<int>(m_messages.size()));
            m_view.FromSlider(position - scroll->minimum(), range);
            m_face.RefreshLcd();
        }
    } else if (msg.id == WM_HSCROLL && bar && static_cast<int>(msg.lParam) == bar->Id()) {
        // The list runs oldest to newest downwards: line-down means previous.
        if (code == SB_LINEDOWN) {
            OnPreviousMsg(false);
        } else if (code == SB_LINEUP) {
            OnNextMsg(false);
        } else if (code != SB_ENDSCROLL) {
            // Other moves of the position bar seek within the message; the end of a scroll is
            // ignored.
            m_player.Seek(bar->value());
        }
    }
    return 0;
}

int CMessageListPart::RowAt(const QPoint& point) const
{
    // The same geometry as in TipAt, in one step: y = 130 gives 34 * 10 / 160 = 2. The header and
    // the points just above it give 0.
    return (point.y() - kListTop) * MessageListView::kVisibleRows / kListHeight;
}

bool CMessageListPart::OnMousePress(const QPoint& point, Qt::MouseButton button, const QPoint& global)
{
    if (m_face.GetMode() != MessageList)
        return false;
    if (button == Qt::LeftButton) {
        // In list mode a left click stops playback wherever it lands, also outside the screen, so
        // this precedes the area test.
        if (m_player.Playing())
            OnStopVoice();
        if (!kScreenRect.contains(point))
            return false;
        m_pressRow = RowAt(point);
        m_view.SetCount(static_cast<int>(m_messages.size()));
        if (m_pressRow > 0)
            m_view.SelectRow(m_pressRow);
        m_face.RefreshLcd();
        if (SkinSlider* bar = m_face.PositionBar())
            bar->setValue(0);
        // This has to follow the refresh, which starts the timer again through ShowScreen. The
        // list does not time out while the button is held; OnMouseRelease starts the timer.
        m_face.KillTimer(kIdleTimer);
        return true;
    }
    if (button == Qt::RightButton && kScreenRect.contains(point) && !m_messages.isEmpty()) {
        const int row = RowAt(point);
        if (m_player.Playing())
            OnStopVoice();
        m_view.SetCount(static_cast<int>(m_messages.size()));
        if (row > 0)
            m_view.SelectRow(row);
        m_face.RefreshLcd();
        // The header and rows beyond the number of messages open no menu: with 3 messages, row 4
        // gives none.
        if (row + 1 > 1 && row + 1 <= m_messages.size() + 1 && m_hooks.showMenu)
            m_hooks.showMenu(global);
        return true;
    }
    return false;
}

void CMessageListPart::OnMouseRelease()
{
    if (m_face.GetMode() == MessageList && !m_player.Playing())
        m_face.SetTimer(kIdleTimer, kListIdleMs);
    m_pressRow = -1;
}

bool CMessageListPart::OnDoubleClick(const QPoint& point)
{
    if (m_face.GetMode() != MessageList || !kScreenRect.contains(point) || m_messages.isEmpty())
        return false;
    m_face.Trace("OnLButtonDblClk\n");
    // OnPlayVoice takes the selection, which the first press of the double click has set through
    // OnMousePress. On the header nothing plays.
    if (RowAt(point) + 1 > 1)
        OnPlayVoice();
    return true;
}

bool CMessageListPart::OnKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Keys are consumed only while the list shows; false leaves them to others.
    if (m_face.GetMode() != MessageList)
        return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_N:
        OnNextMsg(ctrl);
        return true;
    case Qt::Key_Up:
    case Qt::Key_B:
        OnPreviousMsg(ctrl);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_D:
        OnMenuDeleteCurrentMsg(ctrl);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
    case Qt::Key_P:
        OnPlayVoice();
        return true;
    case Qt::Key_Left:
    case Qt::Key_S:
        OnStopVoice();
        return true;
    default:
        return false;
    }
}

// ---- playback -----------------------------------------------------------------

void CMessageListPart::OnPlayVoice()
{
    m_face.Trace("OnPlayVoice\n");
    // The selection is 1-based, so a list of 5 allows 1 to 5. A message already playing goes on.
    if (m_player.Playing() || m_view.selected == 0 || m_messages.size() < m_view.selected)
        return;
    const int index = m_view.selected - 1;
    const CMessagePlayer::Result played = m_player.Play(MessagePath(m_messages[index]));
    const bool unreadable = played == CMessagePlayer::Result::Unreadable;
    // Read once tried, even when the file is missing. The message may have
    // gone while a box was open: look it up by its id.
    const int id = m_messages.value(index).messageId;
    const int at = IndexOfId(id);
    if (!unreadable && at >= 0 && m_messages[at].isNew) {
        // The controller is told by id, and the copy is changed at once so that the line and the
        // unread count do not wait for an answer.
        m_face.PostToController(WM_MARK_READ, static_cast<WPARAM>(id), at);
        m_messages[at].isNew = 0;
        BuildMessageLines();
        m_face.RefreshLcd();
        // The refresh restarts the way back to idle; not while playing.
        if (m_player.Playing())
            m_face.KillTimer(kIdleTimer);
    }
}

void CMessageListPart::OnStopVoice()
{
    m_player.Stop();
}

// ---- delete -------------------------------------------------------------------

void CMessageListPart::RemoveAt(int index)
{
    if (m_messages[index].isNew) {
        // The count is kept by hand, since the lines of the other messages need no rebuilding.
        --m_unreadCount;
        m_face.PostToPhone(WM_MESSAGES_CHANGED, 0, 0);
    }
    m_messages.removeAt(index);
    // The view lowers its own count here. Calling SetCount between the two lines would make it
    // count the removal twice.
    m_view.Removed(index);
}

void CMessageListPart::OnMenuDeleteCurrentMsg(bool ctrl)
{
    m_face.Trace("OnMenuDeleteCurrentMsg\n");
    if (ctrl) {
        OnMenuDeleteAllMsg();
        return;
    }
    const MessageListItem* item = Selected();
    IUserPrompt* prompt = m_face.Prompt();
    if (item && prompt) {
        if (m_player.Playing())
            OnStopVoice();
        // The id is taken before the question opens: item points into m_messages and may no longer
        // be valid after it.
        const int id = item->messageId;
        QByteArray name = m_face.NameForNumber(item->callerId);
        if (name.isEmpty())
            name = DisplayForm(item->callerId);
        const QByteArray question = FormatText(StringText(IDS_ASK_DELETE_MESSAGE), item->dateText.constData(),
                                               item->timeText.constData(), name.constData());
        // The list may change while the question is open (a new message):
        // the answer deletes the message asked about, if it is still there.
        const bool yes = prompt->AskYesNo(question);
        const int index = IndexOfId(id);
        if (yes && index >= 0) {
            m_face.PostToController(WM_DELETE_MESSAGE, static_cast<WPARAM>(id), index);
            RemoveAt(index);
            if (m_face.GetMode() == MessageList) {
                // The picture is not redrawn while messages remain; the list just closes up. With
                // the last one gone the controls go too.
                if (!m_messages.isEmpty())
                    ShowMessageControls(true, false);
                else
                    ShowMessageControls(false, false);
            }
            if (SkinSlider* bar = m_face.PositionBar())
                bar->setValue(0);
        }
    }
    m_face.RefreshLcd();
}

void CMessageListPart::OnMenuDeleteAllMsg()
{
    m_face.Trace("OnMenuDeleteAllMsg\n");
    IUserPrompt* prompt = m_face.Prompt();
    if (!prompt)
        return;
    if (m_player.Playing())
        OnStopVoice();
    // These are the ids on the list before the question, in order; a message that arrives or goes
    // meanwhile makes the comparison fail.
    QList<int> seen;
    for (const MessageListItem& item : m_messages)
        seen << item.messageId;
    const bool yes = prompt->AskYesNo(LoadString(IDS_ASK_DELETE_ALL_MESSAGES));
    QList<int> now;
    for (const MessageListItem& item : m_messages)
        now << item.messageId;
    // Dropped when the list changed while the question was open.
    if (yes && now == seen && !seen.isEmpty()) {
        // The controller deletes up to the newest message the user saw, so
        // that one fetched meanwhile stays.
        m_face.PostToController(WM_DELETE_ALL_MESSAGES, static_cast<WPARAM>(seen.last()), seen.size());
        m_messages.clear();
        // This clears the selection as well, before the refresh below draws the empty list.
        m_view.SetCount(0);
        m_unreadCount = 0;
        m_face.PostToPhone(WM_MESSAGES_CHANGED, 0, 0);
        if (SkinSlider* bar = m_face.PositionBar())
            bar->setValue(0);
        ShowMessageControls(false, false);
    }
    m_face.RefreshLcd();
}

// ---- forward, call back, add the caller, save -----------------------------------

void CMessageListPart::OnMenuForwardMsg()
{
    m_face.Trace("OnMenuForwardMsg\n");
    const MessageListItem* item = Selected();
    if (!item)
        return;
    const int state = m_face.GetSessionState();
    // Message id 0 names no message on the service.
    if (item->messageId > 0 && (state == Ready || state == ServiceUnavailable)) {
        if (m_player.Playing())
            OnStopVoice();
        // The dialog is opened for one id and passes an id back to ForwardMessage, so a selection
        // that moves meanwhile has no effect. Without a phone book it gets null.
        CForwardDlg dlg(item->messageId, m_hooks.phoneBook ? m_hooks.phoneBook() : nullptr,
                        [this](int id, const QByteArray& addresses, const QByteArray& text, int copy) {
                            return ForwardMessage(id, addresses, text, copy);
                        });
        // The hook, when set, runs the dialog in place of exec().
        if (m_hooks.runDialog)
            m_hooks.runDialog(dlg);
        else
            dlg.exec();
        return;
    }
    m_face.EnterMode(Idle);
}

bool CMessageListPart::ForwardMessage(int messageId, const QByteArray& addresses, const QByteArray& text,
                                      int copyFlag)
{
    // An empty request means id 0 or addresses too long for the limit; false tells the dialog that
    // nothing was sent.
    const QByteArray request = BuildForwardText(messageId, addresses, text, copyFlag, kAtomBufferDefault - 1);
    if (request.isEmpty())
        return false;
    return m_face.PostTextToController(WM_FORWARD_MESSAGE, request, 0, request.size());
}

LRESULT CMessageListPart::OnForwardResult(const WindowMessage& msg)
{
    const int mode = m_face.GetMode();
    // In other modes, a call's screens among them, the result is dropped so that the notice does
    // not cover them.
    if (mode != Idle && mode != Notice && mode != MessageList)
        return 0;
    const QByteArray text = msg.ReadText(kAtomBufferDefault);
    if (!text.isEmpty())
        m_face.ShowNotice(text + "<N>");
    return 0;
}

void CMessageListPart::CannotCallBack()
{
    m_face.ShowNotice(LoadString(IDS_LCD_INVALID_NUMBER));
}

void CMessageListPart::OnMakeCallBack()
{
    m_face.Trace("OnMakeCallBack\n");
    if (m_face.GetSessionState() != Ready) {
        m_face.EnterMode(Idle);
        return;
    }
    // Not while a message plays: the caller would be called over it.
    const MessageListItem* item = m_player.Playing() ? nullptr : Selected();
    if (!item || !IsPhoneNumber(item->callerId)) {
        CannotCallBack();
        return;
    }
    // The number is copied before EnterMode, which ends the list mode; item is not used after this
    // line.
    const QByteArray number = StripNumber(item->callerId);
    m_face.EnterMode(Idle);
    if (!m_hooks.dial || !m_hooks.dial(number))
        CannotCallBack();
}

void CMessageListPart::OnMenuAddAddress()
{
    m_face.Trace("OnMenuAddAddress\n");
    const MessageListItem* item = Selected();
    if (m_player.Playing() || !item)
        return;
    if (CPhoneBookWnd* book = m_hooks.phoneBook ? m_hooks.phoneBook() : nullptr)
        book->AddCaller(item->callerId);
    // The caller may have a name now, which belongs in the lines and tips of every message from
    // that number.
    BuildMessageLines();
    m_face.RefreshLcd();
}

void CMessageListPart::OnMenuSaveAs()
{
    m_face.Trace("OnMenuSaveAs\n");
    const MessageListItem* item = Selected();
    if (!item || !m_hooks.askSavePath)
        return;
    // The id and the path are fixed before the file dialog opens, since the list may change behind
    // it.
    const int id = item->messageId;
    const QString source = MessagePath(*item);
    const QString target = m_hooks.askSavePath(QStringLiteral("Voice message %1.wav").arg(id));
    if (target.isEmpty())
        return;
    QString error;
    // Two readers are tried: DecodeSoundFile first and, when that gives no usable sound, the RIFF
    // reader. Whichever succeeds, the target is written as PCM WAV.
    PcmSound pcm = DecodeSoundFile(source, &error);
    if (!pcm.IsValid())
        pcm = ReadRiffWaveFile(source).sound;
    IUserPrompt* prompt = m_face.Prompt();
    if (!pcm.IsValid()) {
        if (prompt)
            prompt->ShowMessage(LoadString(IDS_MSG_NOT_RECORDED));
        return;
    }
    if (!WriteFileAtomically(target, EncodePcmWav(pcm)) && prompt)
        prompt->ShowMessage("The message could not be saved to " + target.toLocal8Bit() + ".");
}

void CMessageListPart::UpdateMenu(QMenu* menu) const
{
    const MessageListItem* item = Selected();
    const int state = m_face.GetSessionState();
    const bool any = !m_messages.isEmpty();
    for (QAction* action : menu->actions()) {
        // Actions are told apart by the command id in their data. Those not named here stay
        // enabled.
        switch (action->data().toInt()) {
        case kCmdMenuAddCaller:
            // Only a phone number that the phone book has no name for can be added.
            action->setEnabled(item && IsPhoneNumber(item->callerId) &&
                               m_face.NameForNumber(item->callerId).isEmpty());
            break;
        case kCmdMenuForward:
            action->setEnabled(any && (state == Ready || state == ServiceUnavailable));
            break;
        case kCmdMenuCallBack:
            action->setEnabled(any && state == Ready);
            break;
        case kCmdMenuSaveAs:
            action->setEnabled(item != nullptr);
            break;
        default:
            action->setEnabled(true);
            break;
        }
    }
}

// ---- news from the controller ---------------------------------------------------

LRESULT CMessageListPart::OnAccountChanged(const WindowMessage&)
{
    // The controller reloaded the list for the new account.
    if (m_source) {
        // DisplayList replaces the copy whole, and the new items fetched so far count as taken, or
        // EventNewMessage would append them a second time.
        m_messages = m_source->DisplayList();
        m_newItemsTaken = static_cast<int>(m_source->NewItems().size());
    }
    FormatMessageTimes(true);
    BuildMessageLines();
    // What was tallied during the change is announced now. The post is handled after
    // m_accountChanging is false again, so it is not tallied once more, and as the items fetched
    // so far count as taken, they are not appended again.
    m_face.PostToPhone(WM_MESSAGES_CHANGED, 0, m_pendingNew);
    m_pendingNew = 0;
    m_view.SetCount(static_cast<int>(m_messages.size()));
    m_accountChanging = false;
    return 0;
}

LRESULT CMessageListPart::OnPhoneBookChanged()
{
    // During an account change the list is empty, and OnAccountChanged builds the lines anyway.
    if (!m_accountChanging)
        BuildMessageLines();
    return 0;
}

QString CMessageListPart::NewestUnreadSummary() const
{
    // New messages go to the end, so the first unread one from the back is the newest.
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (!it->isNew)
            continue;
        QString text = QStringLiteral("from ") + CallerForNotice(it->callerId);
        if (!it->length.isEmpty())
            text += QStringLiteral(" (") + QString::fromLatin1(it->length) + QLatin1Char(')');
        return text;
    }
    return {};
}

LRESULT CMessageListPart::EventNewMessage(const WindowMessage& msg)
{
    m_face.Trace("EventNewMessage\n");
    if (m_accountChanging) {
        // Nothing is appended to a list about to be replaced; OnAccountChanged passes the tally
        // on.
        ++m_pendingNew;
        return 0;
    }
    const int count = static_cast<int>(msg.lParam);
    if (count != 0) {
        // The newly fetched items, in order, to the end of the list.
        MessageItems arrived;
        if (m_source) {
            // With 3 taken and 5 in the source, items 3 and 4 are added. The source's list
            // decides, not count: if two notices come for the same items, the second finds none.
            const MessageItems& fresh = m_source->NewItems();
            for (int i = m_newItemsTaken; i < fresh.size(); ++i)
                arrived << fresh[i];
            m_newItemsTaken = static_cast<int>(fresh.size());
        }
        // Only the arrivals need formatting; the lines of the whole list are built next.
        zelto::FormatMessageTimes(arrived, true);
        m_messages << arrived;
        // The free function is called because the method of the same name would post
        // WM_MESSAGES_CHANGED again.
        const int unread = zelto::BuildMessageLines(m_messages, Names());
        // Without a controller (a window alone) only the count is known.
        m_unreadCount = m_source ? unread : m_unreadCount + count;
        if (m_face.WindowHidden()) {
            const QString summary = count == 1 ? QStringLiteral("New voice message")
                                               : QStringLiteral("%1 new voice messages").arg(count);
            QString body;
            if (!arrived.isEmpty()) {
                const MessageListItem& last = arrived.last();
                body = QStringLiteral("From ") + CallerForNotice(last.callerId);
                if (!last.length.isEmpty())
                    body += QStringLiteral(", ") + QString::fromLatin1(last.length);
            }
            m_face.Notify(summary, body);
        }
        // An open list is closed; reopening it through EnterMessageList selects the newest
        // message.
        if (m_face.GetMode() == MessageList)
            m_face.EnterMode(Idle);
        m_view.SetCount(static_cast<int>(m_messages.size()));
        const Preferences* prefs = m_face.Prefs();
        if (prefs && prefs->MsgBeep && m_face.Sound())
            m_face.Sound()->PlayNewMessageSound(prefs->WaveNewMsg);
    }
    if (m_unreadCount != 0)
        m_face.ActivatePhone();
    m_face.SetNotifyBlink(m_face.GetMode() == Ringing);
    // This is reached for a count of 0 too, so the tray follows when a message is read or deleted.
    m_face.RefreshTray();
    return 0;
}

} // namespace zelto
