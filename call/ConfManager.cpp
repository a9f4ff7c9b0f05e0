/*
 * Drives one voice call at a time through a call engine: it starts and stops the engine, places,
 * answers, refuses and ends calls, and tells the owner's window how each ended. Initialize builds
 * the engine from the factory, and the operations then act on m_state, which runs from NO_CALL up
 * to CONF_ACTIVE. The engine answers through the sink methods, which move the state on and count
 * only for the call or conference held in m_callSinkTarget and m_confSinkTarget. Hanging up may
 * take two steps: HangUp sets flags, and ConferenceActive or RemoteHungup finishes the work when
 * the engine reports back.
 */
#include "call/ConfManager.h"

#include "base/UserPrompt.h"
#include "call/EngineCheck.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"

#include <QDebug>

namespace zelto {

namespace {

// Indexed by the call state itself, so the order must follow the state constants. HangUp brings
// the state into range before it looks a name up here.
const char* const kStateNames[] = {"NO_CALL",   "CALL_INITIALIZED", "CALL_CREATED",
                                   "CALL_RING", "CALL_ACCEPTED",    "CONF_ACTIVE"};

// Pairs a property id with the name used for it in traces; the engine is only ever given the id.
struct PropertyName {
    int id;
    const char* name;
};
// The order in which user information is read and written.
const PropertyName kUserProperties[] = {
    {kPropEmailName, "NM_SYSPROP_EMAIL_NAME"},
    {kPropFirstName, "NM_SYSPROP_FIRST_NAME"},
    {kPropLastName, "NM_SYSPROP_LAST_NAME"},
    {kPropUserName, "NM_SYSPROP_USER_NAME"},
};

} // namespace

// Makes no engine yet: Initialize does that through the factory. The prompt and the check may both
// be null, as each use tests them first.
CConfManager::CConfManager(CallEngineFactory factory, IUserPrompt* prompt, CEngineCheck* check)
    : m_factory(std::move(factory)), m_prompt(prompt), m_check(check)
{
    // Trace texts carry their own line end and qDebug adds another, hence the trimming.
    m_debugOut = [](const QByteArray& text) { qDebug().noquote() << text.trimmed(); };
}

// The sink is taken off before Shutdown, because the engine may put off its real stop and must not
// notify an object that is gone by then.
CConfManager::~CConfManager()
{
    m_callSinkTarget.reset();
    m_confSinkTarget.reset();
    if (m_pINmMgr) {
        m_pINmMgr->SetSink(nullptr);
        m_pINmMgr->Shutdown();
    }
}

void CConfManager::TraceDebug(const QByteArray& text)
{
    if (m_debugOut)
        m_debugOut(text);
}

void CConfManager::TraceLog(const QByteArray& text)
{
    m_util.Trace(text);
}

void CConfManager::TraceBoth(const QByteArray& text)
{
    TraceDebug(text);
    TraceLog(text);
}

// The caption goes to the log only; the prompt is given the text alone.
void CConfManager::Message(int textId, int captionId)
{
    TraceLog(LoadString(captionId) + ": " + LoadString(textId) + "\n");
    if (m_prompt)
        m_prompt->ShowMessage(LoadString(textId));
}

// ---- start and end -----------------------------------------------------

bool CConfManager::CreateEngine()
{
    // m_pINmSysInfo is a second pointer to the same engine, not an object of its own, so it has to
    // be cleared whenever m_pINmMgr is reset. A missing factory counts as a failed creation.
    m_pINmMgr = m_factory ? m_factory() : nullptr;
    m_pINmSysInfo = m_pINmMgr.get();
    if (!m_pINmMgr)
        TraceBoth("Warning: Function Initialize, CoCreateInstance failed \n");
    return m_pINmMgr != nullptr;
}

// Needs an engine from CreateEngine. The sink is set before the engine starts, so that a
// notification sent during its Initialize is not lost. After a failure the engine object stays in
// place until the next Initialize or Uninitialize drops it.
bool CConfManager::StartEngine(const char* failureTrace)
{
    m_pINmMgr->SetSink(this);
    m_managerSinkConnected = true;
    if (m_pINmMgr->Initialize() >= 0)
        return true;
    TraceBoth(failureTrace);
    Message(IDS_MSG_CONF_INIT_FAILED, IDS_CAPTION_SYSTEM_ERROR);
    return false;
}

// Does nothing without an engine, so it can be called at any time. It leaves the call, the
// conference and m_state alone; Uninitialize deals with those first.
void CConfManager::DropEngine()
{
    if (!m_pINmMgr)
        return;
    m_pINmMgr->SetSink(nullptr);
    m_managerSinkConnected = false;
    // The engine may be inside one of its own notifications here; its
    // Shutdown defers the real stop.
    m_pINmMgr->Shutdown();
    m_pINmMgr.reset();
    m_pINmSysInfo = nullptr;
}

// Returns 1 on success, not 0. Otherwise 101 means an empty account name, 1005 no engine, 1006 a
// version that is unreadable or too low, 1007 user information that could not be set and 1008 an
// engine that did not start. Any other non-zero result of CheckEngine is passed on as it is.
int CConfManager::Initialize(WindowHandle window, const QByteArray& accountName, bool check)
{
    m_hwnd = window;
    if (accountName.isEmpty())
        return 101;
    m_accountName = accountName;
    if (check && m_check) {
        const int result = m_check->CheckEngine();
        if (result != 0)
            return result;
    }
    // Started before and not ended: begin afresh.
    DropEngine();
    if (!CreateEngine())
        return 1005;

    // The version and the user information are handled before StartEngine, so an engine has to
    // serve GetProperty and SetProperty before it is started.
    QByteArray version;
    if (m_pINmSysInfo->GetProperty(kPropVersion, &version) < 0) {
        TraceBoth("Warning: Function Initialize, Version failed \n");
        Message(IDS_MSG_NETMEETING_VERSION, IDS_CAPTION_WRONG_VERSION);
        return 1006;
    }
    TraceDebug(version + "\n");
    // Plain text comparison, byte by byte, as the version was always checked.
    if (version < LoadString(IDS_NETMEETING_MIN_VERSION)) {
        Message(IDS_MSG_NETMEETING_TOO_OLD, IDS_CAPTION_NETMEETING_TOO_OLD);
        TraceBoth("Warning: Function Initialize, Minimum Netmeeting failed \n");
        return 1006;
    }

    // Keeps the stored names and email but puts the account name in as the user name. A failure
    // here does not end the start: the name is read back once the engine runs.
    QByteArray first, last, user, email;
    if (GetUserInfo(&first, &last, &user, &email) != 0)
        TraceDebug("Warning: Function Initialize, SetUserInfo1 failed \n");
    else
        SetUserInfo(first, last, accountName, email);

    // Zero here means that a property could not be read or filled in. All four are then
    // overwritten with defaults, the user name too; the comparison after the start notices that
    // and restarts the engine under the account name.
    if (IsWizardsafe(true) == 0) {
        if (SetUserInfo(LoadString(IDS_NM_FIRSTNAME), LoadString(IDS_NM_LASTNAME),
                        LoadString(IDS_NM_USERNAME), LoadString(IDS_NM_EMAIL)) != 0) {
            TraceDebug("Warning: Function Initialize, SetUserInfo2 failed \n");
            TraceLog("Warning: Function SetUserInfo, Version failed \n");
            return 1007;
        }
        TraceBoth("Info: Function Initialize, SetUserInfo\n");
    }

    if (!StartEngine("Warning: Function Initialize, Initialize failed\n"))
        return 1008;

    // Reads back what the running engine really uses. If the read fails, that is only traced and
    // the start still counts as good.
    if (GetUserInfo(&first, &last, &user, &email) != 0) {
        TraceDebug("Warning: Function Initialize, GetUserInfo2 failed \n");
    } else if (user != accountName) {
        // The engine kept another name: start it a second time under ours.
        TraceDebug("Info: Function Initialize, Unintialize m_pINmMgr\n");
        TraceLog("Info: Initialize, Unintialize, m_pINmMgr\n");
        DropEngine();
        // The new engine is given the names just read from the old one, with the account name as
        // user, and again before it starts.
        if (!CreateEngine())
            return 1005;
        SetUserInfo(first, last, accountName, email);
        if (!StartEngine("Warning: Function Initialize, Initialize2 failed\n"))
            return 1008;
        // There is no third attempt: whatever this read shows, Initialize goes on to succeed.
        if (GetUserInfo(&first, &last, &user, &email) != 0) {
            TraceBoth("Warning: Function Initialize, GetUserInfo3 failed \n");
        } else if (user != accountName) {
            TraceBoth("Warning: Function Initialize, set DID failed \n");
        } else {
            TraceDebug("Info: Function Initialize, set DID failed \n");
            TraceLog("Info: Function Initialize, set DID \n");
        }
    } else {
        TraceDebug("Info: Function Initialize, set DID\n");
        TraceLog("Info: Function Initialize, set DID \n");
    }

    TraceBoth("Info: Function Initialize, S_OK\n");
    // Reached only when the engine has started. RecordStart has its counterpart in Uninitialize's
    // RecordCleanEnd.
    m_initialized = 1;
    if (m_check)
        m_check->RecordStart();
    return 1;
}

// Ends everything at once, without waiting for the engine's reports. HangUp alone is not enough:
// for a ringing or accepted call it mostly sets flags, and for an active conference it only asks
// to leave. Whatever is still held afterwards is released here, the engine last, since the calls
// above still need it.
int CConfManager::Uninitialize()
{
    HangUp();
    if (m_pINmConf) {
        if (m_state == CONF_ACTIVE) {
            TraceBoth("Info: Function Uninitialize, CONF_ACTIVE\n");
            m_pINmConf->Leave();
        } else {
            TraceBoth("Info: Function Uninitialize, m_pINmConf\n");
        }
        ReleaseConference();
    }
    if (m_pINmCall) {
        // Below CALL_RING, a Canceled report for this call goes to HangUp and not to RemoteHungup,
        // so the window is sent no HANGUP_EVENT for it.
        m_state = CALL_INITIALIZED;
        TraceBoth("Info: Function Uninitialize, CALL_INITIALIZED\n");
        m_pINmCall->Cancel();
        TraceBoth("Info: Function Uninitialize, m_pINmCall\n");
        ReleaseCall(false);
    }
    if (m_pINmMgr) {
        TraceBoth("Info: Function Uninitialize, m_pINmMgr\n");
        DropEngine();
    }
    TraceBoth("Info: Function Uninitialize, S_OK\n");
    m_initialized = 0;
    m_state = NO_CALL;
    m_direction = -1;
    if (m_check)
        m_check->RecordCleanEnd();
    return 0;
}

// ---- user information ----------------------------------------------------

int CConfManager::GetUserInfo(QByteArray* first, QByteArray* last, QByteArray* user, QByteArray* email)
{
    if (!m_pINmSysInfo)
        return kEngineFail;
    // Same order as kUserProperties (email, first, last, user), which is not the order of the
    // parameters. Change one and the other must follow, or values land in the wrong fields. On
    // failure the outputs before the failing one are already filled.
    QByteArray* out[] = {email, first, last, user};
    for (int i = 0; i < 4; ++i) {
        if (m_pINmSysInfo->GetProperty(kUserProperties[i].id, out[i]) < 0) {
            TraceBoth(QByteArray("Warning: Function GetUserInfo, GetProperty ") + kUserProperties[i].name +
                      " failed\n");
            return kEngineFail;
        }
    }
    return 0;
}

int CConfManager::SetUserInfo(const QByteArray& first, const QByteArray& last, const QByteArray& user,
                              const QByteArray& email)
{
    if (!m_pINmSysInfo)
        return kEngineFail;
    // In the order of kUserProperties, as in GetUserInfo. When a write fails, the properties
    // before it keep their new values.
    const QByteArray* in[] = {&email, &first, &last, &user};
    for (int i = 0; i < 4; ++i) {
        if (m_pINmSysInfo->SetProperty(kUserProperties[i].id, *in[i]) < 0) {
            TraceBoth(QByteArray("Warning: Function SetUserInfo, ") + kUserProperties[i].name + "\n");
            return kEngineFail;
        }
    }
    return 0;
}

// Returns 1 when all four properties have a value. With repair set, empty ones are filled in on
// the way, and 0 then means that a read or a write failed; without it the first empty one gives 0.
int CConfManager::IsWizardsafe(bool repair)
{
    if (!m_pINmSysInfo)
        return 0;
    for (const PropertyName& p : kUserProperties) {
        QByteArray value;
        if (m_pINmSysInfo->GetProperty(p.id, &value) < 0) {
            TraceBoth(QByteArray("Warning: Function IsWizardsafe, GetProperty ") + p.name + " failed\n");
            return 0;
        }
        if (!value.isEmpty())
            continue;
        if (!repair) {
            TraceBoth(QByteArray("Info: Function IsWizardsafe, SetProperty ") + p.name + " empty\n");
            return 0;
        }
        // The same text fills any empty property, the email included: the test above asks only
        // that a value is not empty.
        if (m_pINmSysInfo->SetProperty(p.id, LoadString(IDS_NM_FIRSTNAME)) < 0) {
            TraceBoth(QByteArray("Warning: Function IsWizardsafe, SetProperty ") + p.name + " failed\n");
            return 0;
        }
    }
    return 1;
}

// ---- operations -----------------------------------------------------------

int CConfManager::Call(const QByteArray& gatekeeper, const QByteArray& number)
{
    // The engine's "gateway/number" form: "gw" and "123" become "gw/123".
    const QByteArray address = gatekeeper + "/" + number;
    // One call at a time: a call object still held blocks a new call even if the state is back at
    // NO_CALL.
    if (m_pINmCall || m_state != NO_CALL) {
        TraceBoth("Warning: Function Call, not NO_CALL state \n gatekeeper:" + gatekeeper +
                  "\n Phone number:" + number + "\n");
        return kEngineFail;
    }
    TraceBoth("Info: Function Call, NO_CALL state \n gatekeeper:" + gatekeeper + "\n Phone number:" + number +
              "\n");
    // Set before CreateCall, because the engine may report CallCreated from inside it, and that is
    // taken as our outgoing call only with direction 0 and state CALL_INITIALIZED.
    m_state = CALL_INITIALIZED;
    m_direction = 0;
    m_refusalStatus = 0;
    m_refusalPhrase.clear();
    UpdateExpected();
    std::shared_ptr<IEngineCall> call;
    const int result = m_pINmMgr ? m_pINmMgr->CreateCall(address, &call) : kEngineFail;
    // Success without a call object is a failure too, and is returned as kEngineFail so that the
    // caller never sees 0 for it.
    if (result < 0 || !call) {
        TraceBoth("Warning: Function Call, CreateCall Failed \n");
        m_state = NO_CALL;
        m_direction = -1;
        ReleaseCall(false);
        UpdateExpected();
        return result < 0 ? result : kEngineFail;
    }
    m_pINmCall = call;
    // From here on CallStateChanged listens to this call.
    m_callSinkTarget = call;
    return 0;
}

// Only arms the manager: the state stays NO_CALL until CallCreated sees a call from this address
// within the window. A second announcement before that replaces the address and restarts the
// window.
void CConfManager::AcceptNextCall(const QByteArray& sourceAddress)
{
    if (m_state != NO_CALL) {
        TraceBoth("Warning: Function AcceptNextCall, State != NO_CALL \n");
        return;
    }
    m_acceptNext = 1;
    m_direction = 1;
    m_refusalStatus = 0;
    m_refusalPhrase.clear();
    m_announcedSource = sourceAddress;
    m_announcedAt.start();
    TraceBoth("Info: Function AcceptNextCall, State = NO_CALL \n");
    UpdateExpected();
}

// Gives the engine's result, but also 0 when there is no call to answer; only the trace tells the
// two apart.
int CConfManager::AcceptCall()
{
    if (m_pINmCall) {
        TraceBoth("Info: Function AcceptCall, m_pINmCall != NULL \n");
        return m_pINmCall->Accept();
    }
    TraceBoth("Warning: Function AcceptCall, m_pINmCall = NULL \n");
    return 0;
}

int CConfManager::RejectCall()
{
    if (m_pINmCall) {
        // Set before Reject, so that CallRejected knows the refusal as ours and sends the window
        // no WM_CALL_REJECTED, even if the report comes from inside Reject.
        m_localReject = 1;
        TraceBoth("Info: Function RejectCall, m_pINmCall != NULL \n");
        return m_pINmCall->Reject();
    }
    TraceBoth("Warning: Function RejectCall, m_pINmCall = NULL \n");
    return 0;
}

int CConfManager::SendDtmf(char digit)
{
    if (!m_pINmMgr || m_state != CONF_ACTIVE)
        return kEngineFail;
    // The key goes to the debug output only, not to the log.
    TraceDebug(QByteArray("Info: Function SendDtmf ") + digit + " \n");
    return m_pINmMgr->SendDtmf(digit);
}

void CConfManager::MuteMicrophoneForTone(bool muted)
{
    if (m_pINmMgr)
        m_pINmMgr->SetMicrophoneMuted(muted);
}

int CConfManager::HangUp()
{
    // A state outside the known range is treated as NO_CALL; used as it is, it would read beyond
    // kStateNames.
    const int state = (m_state >= NO_CALL && m_state <= CONF_ACTIVE) ? m_state : NO_CALL;
    TraceBoth(QByteArray("Info: Function HangUp, State = ") + kStateNames[state] + " \n");
    switch (state) {
    case NO_CALL:
        // Withdraws an announcement: with the flag at 0, CallCreated refuses the call when it
        // comes.
        m_acceptNext = 0;
        m_direction = -1;
        break;
    case CALL_INITIALIZED:
        if (m_pINmCall)
            m_pINmCall->Cancel();
        // Already cancelled above, so it is released without a second Cancel.
        ReleaseCall(false);
        m_direction = -1;
        m_state = NO_CALL;
        break;
    case CALL_CREATED:
        if (m_pINmCall)
            ReleaseCall(true);
        m_direction = -1;
        m_state = NO_CALL;
        break;
    case CALL_RING:
    case CALL_ACCEPTED:
        // The state stays as it is, for the engine has yet to report the end. leaveconf makes
        // ConferenceActive leave at once if the call still connects, and m_localHangup makes
        // RemoteHungup name the end as ours.
        m_localHangup = 1;
        leaveconf = 1;
        // An outgoing call still ringing at the far end is abandoned now:
        // a number that never answers would otherwise ring on. Should the
        // answer cross the cancel, the conference is left as it starts.
        if (m_pINmCall && m_direction == 0)
            m_pINmCall->Cancel();
        break;
    case CONF_ACTIVE:
        // Leave only asks: the state remains CONF_ACTIVE until the Idle report brings
        // RemoteHungup, which resets it and tells the window.
        m_localHangup = 1;
        if (m_pINmCall) {
            TraceBoth("Warning: Function HangUp, Call not released \n");
            ReleaseCall(true);
        }
        if (m_pINmConf)
            m_pINmConf->Leave();
        else
            TraceBoth("Warning: Function HangUp, no Conf \n");
        break;
    }
    UpdateExpected();
    return 0;
}

// The target is cleared first, so that a Canceled report caused by this Cancel is ignored. Callers
// pass false when the call is already cancelled, refused or over, or when it was answered and must
// go on as a conference.
void CConfManager::ReleaseCall(bool cancel)
{
    m_callSinkTarget.reset();
    if (m_pINmCall && cancel)
        m_pINmCall->Cancel();
    m_pINmCall.reset();
}

// Lets go of the conference without leaving it; a caller that still has voice flowing calls Leave
// first.
void CConfManager::ReleaseConference()
{
    m_confSinkTarget.reset();
    m_pINmConf.reset();
}

void CConfManager::UpdateExpected()
{
    // An announced call counts as expected while the state is still NO_CALL. Callers change the
    // state and flags first and then come here, or the engine would get the old answer.
    if (m_pINmMgr)
        m_pINmMgr->SetCallExpected(m_state != NO_CALL || m_acceptNext || m_pINmCall);
}

// ---- manager notifications -------------------------------------------------

void CConfManager::ConferenceCreated(const std::shared_ptr<IEngineConference>& conf)
{
    if (!m_managerSinkConnected)
        return;
    if (m_state == CONF_ACTIVE)
        TraceBoth("Warning: Function ConferenceCreated, Conf Active \n");
    else
        TraceBoth("Info: Function ConferenceCreated, Conf not active \n");
    // A conference left over from an earlier call is replaced, while an active one is kept and the
    // new one ignored.
    if (m_pINmConf && m_state != CONF_ACTIVE) {
        ReleaseConference();
        TraceBoth("Info: Function ConferenceCreated, release previous Conf \n");
    } else {
        TraceBoth("Info: Function ConferenceCreated, no previous conf \n");
    }
    if (m_state == CONF_ACTIVE)
        return;
    m_pINmConf = conf;
    m_confSinkTarget = conf;
    TraceBoth("Info: Function ConferenceCreated, handle new conf \n");
}

void CConfManager::CallCreated(const std::shared_ptr<IEngineCall>& call)
{
    if (!m_managerSinkConnected || !call)
        return;
    // Only the state moves on here; the object of an outgoing call is stored by Call, from what
    // CreateCall hands back.
    if (m_direction == 0 && m_state == CALL_INITIALIZED && !call->IsIncoming()) {
        TraceBoth("Info: Function CallCreated, OUTGOING_CALL \n");
        m_state = CALL_CREATED;
        return;
    }
    // Only the call the service announced is taken: from the address it
    // named, within the announced window. An announcement that names no
    // address lets nobody in.
    const bool announced = !m_announcedSource.isEmpty() && call->SourceAddress() == m_announcedSource;
    // The validity test comes first because elapsed() is undefined on a timer that was never
    // started.
    const bool inWindow = m_announcedAt.isValid() && m_announcedAt.elapsed() <= m_announcedWindowMs;
    // m_acceptNext stays set here, as CallRinging needs it to choose between answering and
    // refusing. A second incoming call fails this test, since the state has left NO_CALL.
    if (call->IsIncoming() && m_acceptNext == 1 && m_state == NO_CALL && !m_pINmCall && announced &&
        inWindow) {
        TraceBoth("Info: Function CallCreated, INCOMING_CALL \n");
        m_pINmCall = call;
        m_callSinkTarget = call;
        m_state = CALL_CREATED;
        UpdateExpected();
        return;
    }
    TraceBoth("Warning: Function CallCreated \n");
    if (call->IsIncoming()) {
        // Nobody here listens to it; refuse it at once rather than let it
        // ring unanswered.
        TraceLog("Warning: Function CallCreated, unannounced call from " + call->SourceAddress() +
                 " rejected \n");
        call->Reject();
    }
}

// ---- call notifications -----------------------------------------------------

void CConfManager::CallStateChanged(const std::shared_ptr<IEngineCall>& call, EngineCallState state)
{
    // Late reports of a call already released or replaced end here, so they cannot disturb the
    // next one.
    if (!call || call != m_callSinkTarget)
        return;
    switch (state) {
    case EngineCallState::Ringing:
        CallRinging();
        break;
    case EngineCallState::Accepted:
        CallAccepted();
        break;
    case EngineCallState::Rejected:
        // Copied before CallRejected, which passes the status on to the window and the phrase to
        // the log.
        m_refusalStatus = call->RefusalStatus();
        m_refusalPhrase = call->RefusalPhrase();
        CallRejected();
        break;
    case EngineCallState::Canceled:
        // A call abandoned after it rang ends like a conference that went
        // idle: reported to the controller once, as ours or the other
        // party's. Before that it is taken back as a hang-up.
        if (m_state >= CALL_RING)
            RemoteHungup();
        else
            HangUp();
        break;
    }
}

void CConfManager::CallRinging()
{
    m_state = CALL_RING;
    if (m_direction == 0) {
        // Our own call rings at the far end: nothing to answer here.
        TraceBoth("Info: Function CallRinging, OUTGOING_CALL \n");
        return;
    }
    if (m_acceptNext == 1) {
        TraceBoth("Info: Function CallRinging, AcceptCall \n");
        // Cleared before answering, so that one announcement lets in one call only.
        m_acceptNext = 0;
        AcceptCall();
    } else {
        TraceBoth("Info: Function CallRinging, RejectCall \n");
        RejectCall();
    }
}

// The call object is dropped without Cancel, which would end the call just answered; from here on
// the conference stands for it.
void CConfManager::CallAccepted()
{
    if (m_pINmCall) {
        ReleaseCall(false);
        TraceBoth("Info: Function CallAccepted, release call \n");
    } else {
        TraceBoth("Warning: Function CallAccepted, Call already released \n");
    }
    // ConferenceActive may have come first; the state must not fall back from CONF_ACTIVE.
    if (m_state < CALL_ACCEPTED)
        m_state = CALL_ACCEPTED;
}

void CConfManager::CallRejected()
{
    if (m_pINmCall) {
        ReleaseCall(false);
        TraceBoth("Info: Function CallRejected, release call \n");
    } else {
        TraceBoth("Warning: Function CallRejected, Call already released \n");
    }
    // Nothing is sent without a window, or when the refusal was our own.
    if (!m_hwnd || m_localReject) {
        m_localReject = 0;
    } else {
        // The last argument is the far end's SIP status, such as 486 for busy, or 0 when it gave
        // none.
        CMessageWindow::SendMessage(m_hwnd, WM_CALL_REJECTED, 0, m_refusalStatus);
        TraceBoth("Info: Function CallRejected, Send Message WM_CALL_REJECTED \n");
        if (m_refusalStatus != 0)
            TraceLog("Info: Function CallRejected, far end said " + QByteArray::number(m_refusalStatus) +
                     " " + m_refusalPhrase + " \n");
    }
    m_localReject = 0;
    m_localHangup = 0;
    m_acceptNext = 0;
    leaveconf = 0;
    m_direction = -1;
    m_state = NO_CALL;
    UpdateExpected();
}

// ---- conference notifications ------------------------------------------------

void CConfManager::ConferenceStateChanged(const std::shared_ptr<IEngineConference>& conf,
                                          EngineConfState state)
{
    if (!conf || conf != m_confSinkTarget)
        return;
    if (state == EngineConfState::Active)
        ConferenceActive();
    else if (state == EngineConfState::Idle)
        RemoteHungup();
}

void CConfManager::ConferenceActive()
{
    // The user hung up before the conference started: it is left at once and the window gets no
    // CALLEST_EVENT. The state still becomes CONF_ACTIVE, and the Idle report that follows ends
    // the call as a local hang-up.
    if (leaveconf) {
        TraceBoth("Info: Function ConferenceActive, leaveconf = true \n");
        if (m_pINmConf)
            m_pINmConf->Leave();
        else
            TraceBoth("Warning: Function ConferenceActive, no conf \n");
    } else {
        if (m_hwnd)
            CMessageWindow::PostMessage(m_hwnd, CALLEST_EVENT, 0, 0);
        TraceBoth("Info: Function ConferenceActive, Send Message CALLEST_EVENT\n");
    }
    m_state = CONF_ACTIVE;
    leaveconf = 0;
}

// Local hang-ups end here as well, not just those of the far end. It runs when the conference goes
// idle or when a call is abandoned after it rang.
void CConfManager::RemoteHungup()
{
    m_state = NO_CALL;
    if (m_pINmCall) {
        ReleaseCall(false);
        TraceBoth("Warning: Function RemoteHungup, Call not already released \n");
    } else {
        TraceBoth("Info: Function RemoteHungup, Call already released \n");
    }
    // The conference object is kept after this; the next ConferenceCreated or Uninitialize lets go
    // of it.
    if (m_pINmConf)
        m_pINmConf->Leave();
    if (m_hwnd) {
        // After HangUp in CONF_ACTIVE, for instance, m_localHangup is 1 and the window gets
        // EngineAck; with 0 it gets OtherParty.
        if (m_localHangup) {
            CMessageWindow::PostMessage(m_hwnd, HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::EngineAck));
            TraceBoth("Info: Function RemoteHungup, Send Message HANGUP_EVENT->NETMEETING\n");
        } else {
            TraceBoth("Info: Function RemoteHungup, Send Message HANGUP_EVENT->OTHER_PARTY\n");
            CMessageWindow::PostMessage(m_hwnd, HANGUP_EVENT, 0,
                                        static_cast<LPARAM>(HangUpCause::OtherParty));
        }
    }
    // Reset only after the cause was chosen above, so that the next call starts with no flag of
    // this one.
    m_localHangup = 0;
    m_acceptNext = 0;
    leaveconf = 0;
    m_direction = -1;
    m_state = NO_CALL;
    UpdateExpected();
}

void CConfManager::AudioChannelAdded(const std::shared_ptr<IEngineConference>& conf, bool incoming)
{
    // The engine runs its audio at fixed settings (automatic gain, full
    // volume, full duplex); nothing is tuned per channel here.
    Q_UNUSED(conf);
    Q_UNUSED(incoming);
}

} // namespace zelto
