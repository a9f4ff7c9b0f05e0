#pragma once

#include "messages/MessageRecords.h"
#include "phone/MessageFormat.h"
#include "phone/MessagePlayer.h"
#include "phone/PhonePart.h"
#include "skin/PhoneIds.h"

#include <QPoint>
#include <QRect>

#include <array>
#include <functional>

class QDialog;
class QMenu;

namespace zelto {

class CPhoneBookWnd;
class IMessageSource;

// The voice messages as the phone window shows them: the list of the
// account's messages with its header, selection and scrolling, playback
// (its player, CMessagePlayer, with the position bar and timer 104), delete
// one or all, mark read, call
// back, add the caller to the phone book, forward by e-mail, save as a WAV
// file, and what the window does when new ones arrive (chime, blink,
// notification). The list holds its own copy of the items; every action on
// a message names it to the controller by its id. It draws the screen of
// the list mode.
class CMessageListPart : public CPhonePart {
public:
    // What the list needs of the window beyond its face.
    struct Hooks {
        // The phone book window (add the caller, pick forward addresses).
        std::function<CPhoneBookWnd*()> phoneBook;
        // Calls a number back; true when the call was asked for.
        std::function<bool(const QByteArray&)> dial;
        // Runs a dialog modally over the window and returns its result.
        std::function<int(QDialog&)> runDialog;
        // Asks where to save a message; empty when cancelled.
        std::function<QString(const QString& suggested)> askSavePath;
        // Shows the list's menu (283) at a global point.
        std::function<void(const QPoint&)> showMenu;
    };

    explicit CMessageListPart(IPhoneFace& face) : CPhonePart(face), m_player(face) {}

    QList<int> Commands() const override;
    QList<int> Timers() const override;
    QList<uint32_t> Messages() const override;
    QList<int> Modes() const override { return {PhoneIds::MessageList}; }
    void OnCommand(int command) override;
    void OnTimer(int id) override;
    LRESULT OnMessage(const WindowMessage& msg) override;
    bool ShowScreen(int mode) override;
    void LeaveMode(int mode, int next) override;
    void RestoreScreen(int mode) override;

    // The controller's messages (the items it fetched since) and the list
    // it loaded.
    void Attach(const IMessageSource* source, const MessageItems* messages);
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    const MessageItems& Items() const { return m_messages; }
    int UnreadCount() const { return m_unreadCount; }
    const MessageListView& View() const { return m_view; }
    bool Playing() const { return m_player.Playing(); }
    bool Scrolls() const { return m_view.Scrolls(); }

    void FormatMessageTimes(bool shortenLengths);
    void BuildMessageLines();
    // A new day: "Today" moves on; lengths are not shortened again.
    void NewDay();
    // The user is changing the account: the list is emptied, and news that
    // arrive before the controller reloads it are counted for later.
    void BeginAccountChange();

    // The list's lines on the screen.
    void ShowMessageList();
    void EnterMessageList();
    // The list's leave step: the message stops, its controls go, the screen
    // gets its nine lines and the Messages button its own picture back.
    void LeaveMessageList();
    void ShowMessageControls(bool on, bool withPicture);
    void UpdateListScrollBar(bool redraw);

    // Handlers.
    void OnCheckMessages();
    void OnNextMsg(bool ctrl);
    void OnPreviousMsg(bool ctrl);
    void OnPlayVoice();
    void OnStopVoice();
    void OnMenuDeleteCurrentMsg(bool ctrl);
    void OnMenuDeleteAllMsg();
    void OnMenuForwardMsg();
    void OnMenuAddAddress();
    void OnMakeCallBack();
    void OnMenuSaveAs();
    // The forward dialog's Send; false when the request could not be made.
    bool ForwardMessage(int messageId, const QByteArray& addresses, const QByteArray& text, int copyFlag);
    // The enabled items of menu 283, as they are when it opens.
    void UpdateMenu(QMenu* menu) const;

    // Input on the window while the list shows; true when the list used it.
    bool OnKey(int key, Qt::KeyboardModifiers modifiers);
    bool OnMousePress(const QPoint& point, Qt::MouseButton button, const QPoint& global);
    void OnMouseRelease();
    bool OnDoubleClick(const QPoint& point);
    // The tooltip of the row under a point, with the row's rectangle.
    QString TipAt(const QPoint& point, QRect* rect) const;
    // For the tray: the newest unread message, "from NAME (LENGTH)".
    QString NewestUnreadSummary() const;

    LRESULT EventNewMessage(const WindowMessage& msg);
    LRESULT OnAccountChanged(const WindowMessage& msg);
    LRESULT OnForwardResult(const WindowMessage& msg);
    LRESULT OnScroll(const WindowMessage& msg);
    LRESULT OnPhoneBookChanged();

    // The message file of an item.
    QString MessagePath(const MessageListItem& item) const;

private:
    void SelectionMoved();
    NameLookup Names() const;
    const MessageListItem* Selected() const;
    int IndexOfId(int messageId) const;
    // Takes the item out of the list and the view.
    void RemoveAt(int index);
    int RowAt(const QPoint& point) const;
    // Leaves the list for a notice that the call back cannot call.
    void CannotCallBack();

    const IMessageSource* m_source = nullptr;
    Hooks m_hooks;
    MessageItems m_messages;
    MessageListView m_view;
    std::array<QByteArray, MessageListView::kMessageRows> m_rowTips;
    int m_newItemsTaken = 0;
    int m_unreadCount = 0;
    int m_pendingNew = 0;
    bool m_accountChanging = false;
    CMessagePlayer m_player;
    int m_pressRow = -1;
};

} // namespace zelto
