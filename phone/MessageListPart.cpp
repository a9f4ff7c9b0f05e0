#include "phone/MessageListPart.h"

#include "base/SettingsRecords.h"
#include "messages/SoundPlayer.h"
#include "phone/GuiWnd.h"
#include "platform/UserMessages.h"
#include "session/MainWnd.h"

namespace zelto {

QList<uint32_t> CMessageListPart::Messages() const
{
    return {WM_MESSAGES_CHANGED, WM_ACCOUNT_CHANGED};
}

LRESULT CMessageListPart::OnMessage(const WindowMessage& msg)
{
    switch (msg.id) {
    case WM_MESSAGES_CHANGED:
        return EventNewMessage(msg);
    case WM_ACCOUNT_CHANGED:
        return OnAccountChanged(msg);
    default:
        return 0;
    }
}

void CMessageListPart::Attach(CMainWnd* controller, const MessageItems* messages)
{
    m_controller = controller;
    if (messages)
        m_messages = *messages;
}

void CMessageListPart::BuildMessageLines()
{
    // The list lines and tips are built with the message list; here the
    // count of unread messages.
    m_unreadCount = 0;
    for (const MessageListItem& item : m_messages)
        if (item.isNew)
            ++m_unreadCount;
    m_face.PostToPhone(WM_MESSAGES_CHANGED, 0, 0);
}

void CMessageListPart::BeginAccountChange()
{
    m_messages.clear();
    m_unreadCount = 0;
    m_accountChanging = true;
}

LRESULT CMessageListPart::OnAccountChanged(const WindowMessage&)
{
    // The controller reloaded the list for the new account.
    if (m_controller) {
        m_messages = m_controller->DisplayList();
        m_newItemsTaken = static_cast<int>(m_controller->NewItems().size());
    }
    BuildMessageLines();
    m_face.PostToPhone(WM_MESSAGES_CHANGED, 0, m_pendingNew);
    m_pendingNew = 0;
    m_accountChanging = false;
    return 0;
}

LRESULT CMessageListPart::EventNewMessage(const WindowMessage& msg)
{
    m_face.Trace("EventNewMessage\n");
    if (m_accountChanging) {
        ++m_pendingNew;
        return 0;
    }
    const int count = static_cast<int>(msg.lParam);
    if (count != 0) {
        m_unreadCount += count;
        // The newly fetched items, in order, to the end of the list.
        QList<MessageListItem> arrived;
        if (m_controller) {
            const MessageItems& fresh = m_controller->NewItems();
            for (int i = m_newItemsTaken; i < fresh.size(); ++i)
                arrived << fresh[i];
            m_newItemsTaken = static_cast<int>(fresh.size());
        }
        m_messages << arrived;
        if (m_face.WindowHidden()) {
            const QString from = arrived.isEmpty() ? QString() : CallerForNotice(arrived.last().callerId);
            const QString summary = count == 1 ? QStringLiteral("New voice message")
                                               : QStringLiteral("%1 new voice messages").arg(count);
            m_face.Notify(summary, from.isEmpty() ? QString() : QStringLiteral("From ") + from);
        }
        if (m_face.GetMode() == CGuiWnd::MessageList)
            m_face.SetMode(CGuiWnd::Idle); // the list opens again with the newest selected
        const Preferences* prefs = m_face.Prefs();
        if (prefs && prefs->MsgBeep)
            m_face.Sound()->PlayNewMessageSound(prefs->WaveNewMsg);
    }
    if (m_unreadCount != 0)
        m_face.ActivatePhone();
    m_face.SetNotifyBlink(m_face.GetMode() == CGuiWnd::Ringing);
    m_face.RefreshTray();
    return 0;
}

} // namespace zelto
