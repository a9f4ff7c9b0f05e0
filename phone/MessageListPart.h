#pragma once

#include "messages/MessageRecords.h"
#include "phone/PhonePart.h"

namespace zelto {

class CMainWnd;

// The voice messages as the phone window shows them: the list of the
// account's messages, the count of unread ones, and what the window does
// when new ones arrive (chime, blink, notification). The list lines,
// selection and playback join it with the message list.
class CMessageListPart : public CPhonePart {
public:
    explicit CMessageListPart(IPhoneFace& face) : CPhonePart(face) {}

    QList<uint32_t> Messages() const override;
    LRESULT OnMessage(const WindowMessage& msg) override;

    // The controller (for the items it fetched) and the list it loaded.
    void Attach(CMainWnd* controller, const MessageItems* messages);

    const MessageItems& Items() const { return m_messages; }
    int UnreadCount() const { return m_unreadCount; }

    void BuildMessageLines();
    // The user is changing the account: the list is emptied, and news that
    // arrive before the controller reloads it are counted for later.
    void BeginAccountChange();

    LRESULT EventNewMessage(const WindowMessage& msg);
    LRESULT OnAccountChanged(const WindowMessage& msg);

private:
    CMainWnd* m_controller = nullptr;
    MessageItems m_messages;
    int m_newItemsTaken = 0;
    int m_unreadCount = 0;
    int m_pendingNew = 0;
    bool m_accountChanging = false;
};

} // namespace zelto
