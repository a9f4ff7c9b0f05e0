#pragma once

#include "protocol/Url.h"
#include "session/SessionPart.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace zelto {

// What the phone window asks of the stored voice messages: delete one,
// delete all that were seen, mark one read, and forward one by e-mail, one
// forward at a time with a queue of one (WM_DELETE_MESSAGE,
// WM_DELETE_ALL_MESSAGES, WM_MARK_READ, WM_FORWARD_MESSAGE, kForwardRequest).
class CMessageActions : public CSessionPart {
public:
    explicit CMessageActions(ISessionHost& host);
    ~CMessageActions() override;

    QList<uint32_t> Messages() const override;
    QList<int> Requests() const override;
    LRESULT OnMessage(const WindowMessage& msg) override;
    const HttpRequest* RunningRequest(int requestId) const override;
    void OnRequestComplete(int requestId, int status) override;

    // The program is ending: a forward still running is not waited for.
    void CancelForward();
    bool ForwardRunning() const { return m_forwardRequest != nullptr; }
    // What the last forward came to, as the phone window was told.
    const QByteArray& ForwardResult() const { return m_forwardResult; }

private:
    LRESULT OnDeleteMessage(const WindowMessage& msg);
    LRESULT OnDeleteAllMessages(const WindowMessage& msg);
    LRESULT OnMarkRead(const WindowMessage& msg);
    LRESULT OnForwardMessage(const WindowMessage& msg);
    void OnForwardComplete(int status);

    CUrl m_forwardUrl;
    std::shared_ptr<HttpRequest> m_forwardRequest;
    // A forward that arrived while another ran: its text, if any.
    std::optional<QByteArray> m_queuedForward;
    QByteArray m_forwardResult;
};

} // namespace zelto
