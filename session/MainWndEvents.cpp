// The controller's reading of server texts: replies by pending command,
// events by name, and the UPDPROP keys.
#include "session/MainWnd.h"

#include "platform/UserMessages.h"
#include "protocol/CommandText.h"
#include "protocol/ServerText.h"
#include "session/Periods.h"

namespace zelto {

namespace {

// A message id is 1 to 999999999 (nine digits). Anything else (thousands of
// digits, a word) could never be fetched and would hold up every message
// queued behind it.
bool IsMessageId(const QByteArray& id)
{
    if (id.isEmpty() || id.size() > 9)
        return false;
    for (char c : id)
        if (c < '0' || c > '9')
            return false;
    return CUtility::ReadNumber(id) > 0;
}

} // namespace

void CMainWnd::ParseText(const QByteArray& received)
{
    // Only the head of a long text is traced: a server sending megabytes
    // would otherwise fill the disk through the trace.
    if (received.size() <= kTraceTextMax)
        m_util.Trace("ParseText:" + received + "\n");
    else
        m_util.TraceF("ParseText:%s... (%lld bytes)\n", received.left(kTraceTextMax).constData(),
                      static_cast<long long>(received.size()));
    const ServerText text(received);
    switch (text.Kind()) {
    case ServerTextKind::Positive:
    case ServerTextKind::Negative: {
        // The server answers in order: a reply belongs to the oldest command
        // still unanswered, not to the last one sent (CALL pressed right
        // after the login must not take GETINFO's reply for its own).
        if (m_outstanding.isEmpty()) {
            m_util.Trace("Reply without a command waiting for it dropped\n");
            return;
        }
        const PendingCommand answered = m_outstanding.takeFirst();
        if (text.Kind() == ServerTextKind::Positive)
            OnPositiveReply(text, answered);
        else
            OnNegativeReply(text, answered);
        return;
    }
    case ServerTextKind::Event:
        break;
    default:
        return;
    }
    const QByteArray& name = text.Name();
    if (name == kEventCallEst) {
        StoreCallInfo(text, true);
    } else if (name == kEventDisconnect) {
        PostToSelf(WM_LOGOUT);
        SetState(ServiceUnavailable);
        PostToPhone(WM_STATE_TRANSITION, 0, ServiceUnavailable);
    } else if (name == kEventException) {
        UserMessage(text.Value(kKeyReasonStr), text.Value(kKeyReasonUrl));
    } else if (name == kEventHangup) {
        StoreCallInfo(text, false);
        PostToSelf(HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::Server));
    } else if (name == kEventHeartbeat) {
        SendCommand(NtfyCommand(kEventAlive, text.Value(kKeyFrm)), PendingNtfy);
    } else if (name == kEventIncoming) {
        StoreCallInfo(text, true);
        if (m_restartPending)
            PostToSelf(WM_TAKE_MESSAGE);
        else
            PostToSelf(WM_INCOMING_CALL);
    } else if (name == kEventNewMessage) {
        const QByteArray id = text.Value(kKeyMsgId);
        if (!IsMessageId(id)) {
            m_util.Trace("NEWMESSAGE with an id that is not one ignored\n");
            return;
        }
        // An id named again is kept once; past the bound a new one waits on
        // the server, which lists it again until it is fetched.
        const QList<QByteArray> waiting = m_pendingIds.split(',');
        if (!waiting.contains(id) && !IsStored(CUtility::ReadNumber(id)) && waiting.size() < kMaxWaitingIds)
            m_pendingIds = m_pendingIds.isEmpty() ? id : m_pendingIds + ',' + id;
        PostToSelf(WM_NEW_MESSAGE, 0, 2);
    } else if (name == kEventRestart) {
        m_restartPending = true;
        if (m_callUp) {
            SetTimer(kRestartTimer, kRestartWaitMs);
        } else {
            PostToSelf(WM_LOGOUT);
            RestartAfterWait(Restart::Boot, "RESTART");
        }
    } else if (name == kEventUpdProp) {
        ApplyUpdProp(text);
    }
}

void CMainWnd::StoreCallInfo(const ServerText& text, bool withFrm)
{
    m_callInfo.SRCIP = text.Value(kKeySrcIp);
    m_callInfo.CONFHD = text.Value(kKeyConfHd);
    m_callInfo.CALLHD = text.Value(kKeyCallHd);
    m_callInfo.CALLERID = text.Value(kKeyCallerId);
    m_callInfo.DNIS = text.Value(kKeyDnis);
    if (withFrm)
        m_callInfo.FRM = text.Value(kKeyFrm);
}

LRESULT CMainWnd::OnIncomingCall(const WindowMessage&)
{
    PostTextToPhone(WM_INCOMING_CALL, m_callInfo.CALLERID, 0, m_serverInfo.UserResponseTimeout);
    return 0;
}

void CMainWnd::ApplyUpdProp(const ServerText& text)
{
    auto set = [&](const char* key, QByteArray& field) {
        const QByteArray v = text.Value(key);
        if (!v.isEmpty())
            field = v;
    };
    set(kKeyPwd, m_identity.Password);
    set(kKeyNewDid, m_identity.DID);
    set(kKeyNewExt, m_identity.Ext);
    set(kKeyFirstName, m_identity.FirstName);
    set(kKeyLastName, m_identity.LastName);
    set(kKeyNewVersionUrl, m_serverInfo.NewVersionUrl);
    // Periods are read without wrapping; their ranges apply where a timer
    // takes them (session/Periods.h).
    auto setPeriod = [&](const char* key, int& field) {
        const QByteArray v = text.Value(key);
        if (!v.isEmpty())
            field = ReadPeriodSeconds(v);
    };
    setPeriod(kKeySknHeartbeat, m_serverInfo.Heartbeat);
    setPeriod(kKeyUserResponseTimeout, m_serverInfo.UserResponseTimeout);
    setPeriod(kKeySknConnectPause, m_serverInfo.ConnectPause);

    KillTimer(kHeartbeatTimer);
    if (const int period = HeartbeatPeriodMs(m_serverInfo.Heartbeat))
        SetTimer(kHeartbeatTimer, period);
    // Only a text that announces a version asks; the stored address alone
    // would ask again at every property update.
    if (!text.Value(kKeyNewVersionUrl).isEmpty() && !m_serverInfo.NewVersionUrl.isEmpty())
        PostToSelf(WM_AUTO_UPDATE, 0, 0);
}

void CMainWnd::OnPositiveReply(const ServerText& text, PendingCommand answered)
{
    switch (answered) {
    case PendingLogin:
        ReplyArrived();
        m_identity.DIDEXTID = text.Value(kKeyDidExtId);
        SetState(Ready);
        m_reconnect.Reset();
        PostStep(SessionStep::GetInfo);
        PostToPhone(WM_STATE_TRANSITION, 0, Ready);
        if (m_deferredRetrievingType && !m_pendingIds.isEmpty())
            PostToSelf(WM_NEW_MESSAGE, 0, m_deferredRetrievingType);
        break;
    case PendingLogout:
        if (m_state == Exiting) {
            KillTimer(kExitTimer);
            PostToSelf(WM_CLOSE);
        }
        break;
    case PendingGetInfo:
        ApplyUpdProp(text);
        PostStep(SessionStep::GetNewMsgList);
        break;
    case PendingGetNewMsgList: {
        // The server's list comes first; ids still waiting here (a download
        // cut short at the last exit) stay behind it rather than being lost.
        QList<QByteArray> ids;
        // Messages fetched but not stored here (a full disk) are the client's
        // own to ask for again: the server no longer lists them.
        QList<QByteArray> unstored;
        for (int32_t id : m_store.Unstored())
            unstored << QByteArray::number(id);
        for (const QByteArray& id : text.Value(kKeyMsgId).split(',') + m_pendingIds.split(',') + unstored)
            if (IsMessageId(id) && !ids.contains(id))
                ids << id;
        // The list may have been made before a download that has completed
        // here since: a message already stored is not fetched again.
        ids.removeIf([this](const QByteArray& id) { return IsStored(CUtility::ReadNumber(id)); });
        m_pendingIds = ids.join(',');
        PostToSelf(WM_NEW_MESSAGE, 0, 1);
        break;
    }
    case PendingRm:
        PostStep(SessionStep::Login);
        break;
    case PendingPing:
        ReplyArrived();
        break;
    case PendingMakeCall:
        OnMakeCallReply(text);
        break;
    case PendingNtfy:
    case PendingEndCall:
        break;
    }
}

void CMainWnd::OnNegativeReply(const ServerText& text, PendingCommand answered)
{
    switch (answered) {
    case PendingLogin: {
        ReplyArrived();
        SetState(Ready);
        const QByteArray reason = text.Value(kKeyReason);
        m_identity.DIDEXTID = text.Value(kKeyDidExtId);
        switch (reason.isEmpty() ? '\0' : reason.at(0)) {
        case 'A':
            PostToSelf(WM_ALREADY_LOGIN);
            break;
        case 'E':
        case 'I':
            PostToPhone(WM_STATE_TRANSITION, 0, InvalidLogin);
            break;
        case 'F':
            UserMessage(text.Value(kKeyReasonStr), text.Value(kKeyReasonUrl));
            break;
        default:
            break;
        }
        break;
    }
    case PendingLogout:
        if (m_state == Exiting) {
            KillTimer(kExitTimer);
            PostToSelf(WM_CLOSE);
        }
        break;
    case PendingRm:
        PostStep(SessionStep::Login);
        break;
    case PendingPing:
        ReplyArrived();
        break;
    case PendingMakeCall:
        OnMakeCallReply(text);
        break;
    default:
        break;
    }
}

} // namespace zelto
