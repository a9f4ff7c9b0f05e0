// The message actions the phone window asks for: delete, delete all,
// mark read, and forward by e-mail with its queue of one.
#include "session/MessageActions.h"

#include "base/SettingsRecords.h"
#include "base/Utility.h"
#include "messages/MManager.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "protocol/HttpClient.h"
#include "protocol/ProtocolTexts.h"
#include "resources/StringTable.h"
#include "session/ServiceDefaults.h"
#include "session/WebReplies.h"

namespace zelto {

namespace {

const char kForwardFailed[] = "404, Unexpected error";

} // namespace

CMessageActions::CMessageActions(ISessionHost& host) : CSessionPart(host)
{}

CMessageActions::~CMessageActions()
{
    // A forward still running is abandoned; its worker holds its own
    // reference and ends by itself.
    CancelForward();
}

QList<uint32_t> CMessageActions::Messages() const
{
    return {WM_DELETE_MESSAGE, WM_DELETE_ALL_MESSAGES, WM_MARK_READ, WM_FORWARD_MESSAGE};
}

QList<int> CMessageActions::Requests() const
{
    return {kForwardRequest};
}

LRESULT CMessageActions::OnMessage(const WindowMessage& msg)
{
    switch (msg.id) {
    case WM_DELETE_MESSAGE:
        return OnDeleteMessage(msg);
    case WM_DELETE_ALL_MESSAGES:
        return OnDeleteAllMessages(msg);
    case WM_MARK_READ:
        return OnMarkRead(msg);
    case WM_FORWARD_MESSAGE:
        return OnForwardMessage(msg);
    default:
        return 0;
    }
}

const HttpRequest* CMessageActions::RunningRequest(int requestId) const
{
    return requestId == kForwardRequest ? m_forwardRequest.get() : nullptr;
}

void CMessageActions::OnRequestComplete(int requestId, int status)
{
    if (requestId == kForwardRequest)
        OnForwardComplete(status);
}

void CMessageActions::CancelForward()
{
    if (m_forwardRequest)
        m_forwardRequest->cancel = 1;
}

LRESULT CMessageActions::OnDeleteMessage(const WindowMessage& msg)
{
    MManager& store = m_host.MessageStore();
    m_host.Util().Trace("ActionDeleteMessage\n");
    // The phone names the message by its id and where it saw it; a message
    // that is gone meanwhile is not replaced by its neighbour.
    const int index = store.IndexOf(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    if (index < 0) {
        m_host.Util().Trace("ActionDeleteMessage: no such message\n");
        return 0;
    }
    store.Delete(index);
    store.Save();
    return 0;
}

LRESULT CMessageActions::OnDeleteAllMessages(const WindowMessage& msg)
{
    MManager& store = m_host.MessageStore();
    m_host.Util().Trace("ActionDeleteAllMsg\n");
    // wParam: the newest message the user saw. Messages fetched after it
    // (not yet shown when the user said yes) stay.
    const int last = store.IndexOf(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam) - 1);
    if (last < 0) {
        m_host.Util().Trace("ActionDeleteAllMsg: no such message\n");
        return 0;
    }
    if (last == store.Count() - 1) {
        store.DeleteAll();
        return 0;
    }
    for (int i = 0; i <= last; ++i)
        store.Delete(0);
    store.Save();
    return 0;
}

LRESULT CMessageActions::OnMarkRead(const WindowMessage& msg)
{
    MManager& store = m_host.MessageStore();
    m_host.Util().Trace("ActionDeleteMessage\n");
    const int index = store.IndexOf(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    if (index >= 0)
        store.SetRead(index, 1);
    return 0;
}

LRESULT CMessageActions::OnForwardMessage(const WindowMessage& msg)
{
    m_host.Util().Trace("OnMenuForwardMsg\n");
    const QByteArray text = msg.ReadText(kAtomBufferDefault);
    if (m_forwardRequest) {
        m_queuedForward = text; // replaces one queued before
        return 0;
    }
    auto value = [&](const char* key) { return CUtility::GetKeyValue(text, key, kServerTextSeparator); };
    const Identity& identity = m_host.Ident();
    auto request = m_host.NewRequest(kForwardRequest, &m_forwardUrl);
    const int32_t token = CUtility::MakeWebToken(identity.Password, identity.DIDEXTID);
    m_forwardUrl.SetUrl(FormatText(
        StringText(IDS_URL_FORWARD), DefaultWebBase().constData(), UrlValue(identity.DIDEXTID).constData(),
        token, UrlValue(value(kKeyMsgId)).constData(), UrlValue(value(kKeyAddresses)).constData(),
        UrlValue(value(kKeyCCopy)).constData(), UrlValue(value(kKeyOptText)).constData()));
    m_forwardRequest = request;
    m_host.StartRequest(request);
    return 0;
}

void CMessageActions::OnForwardComplete(int status)
{
    if (!m_forwardRequest)
        return;
    m_forwardResult = status == 200
                          ? CUtility::GetKeyValue(m_forwardRequest->body, kWebKeyMessage, kWebReplySeparator)
                          : QByteArray(kForwardFailed);
    m_forwardRequest.reset();
    m_host.PostTextToPhone(WM_FORWARD_RESULT, m_forwardResult);
    if (m_queuedForward) {
        m_host.PostTextToController(WM_FORWARD_MESSAGE, *m_queuedForward, 0, m_queuedForward->size());
        m_queuedForward.reset();
    }
}

} // namespace zelto
