/*
 * Joins the notification server's call answers to a SIP engine on loopback and keeps a bounded
 * history of how each call went. Start() brings the engine up first and publishes its address and
 * the answer hook afterwards. From then on control comes from two sides: OnAnswer() places a call
 * to a client, and the sink methods sort incoming calls by dialled number and follow both kinds to
 * their end. There is one line: m_outCall or m_conf being set makes it busy. A client that refuses
 * or lets it ring too long ends in TakeVoiceMessage().
 */
#include "service/Gateway.h"

#include "call/LinphoneEngine.h"
#include "service/FarEndSoundCard.h"
#include "service/NotificationServer.h"
#include "service/ZeltoService.h"

#include <QDebug>

namespace zelto {

CGateway::CGateway(CZeltoService* service, GatewayConfig config, QObject* parent)
    : QObject(parent), m_service(service), m_config(std::move(config))
{
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        // The client let it ring: the caller goes to voice mail.
        const QByteArray account = m_outAccount;
        const QByteArray callerId = m_outCallerId;
        if (m_outCall) {
            // Closed before Cancel(), so a Canceled state reported for this call finds no open
            // record and cannot replace the reason.
            EndRecord(m_outCall.get(), "no answer, voice mail");
            m_outCall->Cancel();
        }
        m_outCall.reset();
        TakeVoiceMessage(account, callerId);
    });
}

CGateway::~CGateway()
{
    // The sink is detached before the shutdown so that calls ending with the engine do not report
    // into an object being destroyed.
    if (m_engine) {
        m_engine->SetSink(nullptr);
        m_engine->Shutdown();
    }
    // Another gateway may have taken the place since; only our own registration is withdrawn.
    if (m_service && m_service->Gateway() == this)
        m_service->SetGateway(nullptr);
    if (m_service && m_service->Notify()) {
        m_service->Notify()->SetCallAnswerHook({});
        m_service->Notify()->SetGatewayAddress({});
    }
}

// On failure the engine is discarded and neither the service nor the notification server hears of
// the gateway; SipPort() then gives 0.
bool CGateway::Start(QString* error)
{
    LinphoneSettings s;
    s.folder = m_config.folder;
    s.bindAddress = "127.0.0.1";
    s.sipPort = m_config.sipPort;
    // The far end is a sound card of its own: the engine's file mode can
    // only play the prompt, not echo the caller after it.
    CFarEndSoundCard::Options farEnd;
    farEnd.promptFile = m_config.promptFile;
    farEnd.recordFile = m_config.recordFile;
    farEnd.echoDelayMs = m_config.echoDelayMs;
    // The options are captured by value because the callback must not depend on the local farEnd.
    s.addSoundCards = [farEnd](void* msFactory) { return CFarEndSoundCard::Install(msFactory, farEnd); };
    s.incomingTimeoutSec = 3600; // the no-answer number rings on
    s.userAgent = "ZeltoGateway";
    // The far end echoes the caller on purpose and its card has no
    // speaker feeding a microphone: nothing for a canceller to remove.
    s.echoCancellation = false;
    // The gateway is a server: it keeps its engine turning.
    s.slowIterateMs = 20;
    m_engine = std::make_unique<CLinphoneEngine>(s);
    m_engine->SetProperty(kPropUserName, "gateway");
    m_engine->SetSink(this);
    if (m_engine->Initialize() != kEngineOk) {
        if (error)
            *error = QString::fromLatin1("gateway: " + m_engine->LastError());
        m_engine.reset();
        return false;
    }
    m_service->SetGateway(this);
    if (CNotificationServer* notify = m_service->Notify()) {
        // With sipPort 0 the real port is known only from the running engine, so the address is
        // read after Initialize().
        notify->SetGatewayAddress(Address());
        notify->SetCallAnswerHook([this](const ServiceCall& call) { OnAnswer(call); });
    }
    return true;
}

int CGateway::SipPort() const
{
    return m_engine ? m_engine->SipPort() : 0;
}

QByteArray CGateway::Address() const
{
    return "127.0.0.1:" + QByteArray::number(SipPort());
}

void CGateway::HangUp()
{
    // Set before Leave(), because ConferenceStateChanged() reads it to tell which side ended the
    // call.
    m_hangingUp = true;
    if (m_conf)
        m_conf->Leave();
    if (m_outCall)
        m_outCall->Cancel();
}

void CGateway::OnAnswer(const ServiceCall& call)
{
    if (call.answer == "FWDVM") {
        TakeVoiceMessage(call.account, call.callerId);
        return;
    }
    if (!m_engine || m_outCall || m_conf) {
        TakeVoiceMessage(call.account, call.callerId); // our one line is busy
        return;
    }
    const QByteArray target = m_config.clientAddress.value(call.account, m_config.defaultClientAddress);
    const QByteArray address = target.contains('/') ? target : target + "/" + call.account;
    std::shared_ptr<IEngineCall> out;
    if (m_engine->CreateCall(address, &out) != kEngineOk) {
        TakeVoiceMessage(call.account, call.callerId);
        return;
    }
    ++m_callsOut;
    GatewayCallRecord record;
    record.number = call.account;
    record.outgoing = false;
    AddRecord(out.get(), record);
    m_outCall = out;
    m_outAccount = call.account;
    m_outCallerId = call.callerId;
    m_answerTimer.start(m_config.clientAnswerTimeoutMs);
}

// Runs the service's own "message" command as if typed on the control interface. Without a
// configured file it does nothing, and only a stored message is counted.
void CGateway::TakeVoiceMessage(const QByteArray& account, const QByteArray& callerId)
{
    if (m_config.voiceMessageFile.isEmpty() || !m_service)
        return;
    const auto result = m_service->Control({QStringLiteral("--account"), QString::fromLatin1(account),
                                            QStringLiteral("message"), m_config.voiceMessageFile,
                                            QString::fromLatin1(callerId)});
    if (result.ok)
        ++m_voiceMessages;
    else
        qWarning().noquote() << "gateway: voice message not stored:" << result.text;
}

void CGateway::ConferenceCreated(const std::shared_ptr<IEngineConference>& conf)
{
    m_conf = conf;
    // The conference arrives without its call, so the call accepted last is taken as its owner;
    // this relies on Accepted being reported first.
    m_confCall = m_lastAccepted;
    m_hangingUp = false;
}

void CGateway::CallCreated(const std::shared_ptr<IEngineCall>& call)
{
    // Calls to clients already got their record in OnAnswer().
    if (!call->IsIncoming())
        return;
    const QByteArray number = call->DialledNumber();
    GatewayCallRecord record;
    // The record keeps the number as dialled; only the comparisons use the short form.
    // "12125550111" is listed whole but matches busyNumber "2125550111".
    record.number = number;
    AddRecord(call.get(), record);
    // A North American number may come with its leading "1".
    const QByteArray plain = number.size() == 11 && number.startsWith('1') ? number.mid(1) : number;
    if (m_conf || m_outCall || plain == m_config.busyNumber) {
        ++m_refused;
        // The reason is written before the rejection, so the Rejected state that follows cannot
        // change it.
        EndRecord(call.get(), "busy");
        call->RejectBusy();
        return;
    }
    if (plain == m_config.declineNumber) {
        ++m_refused;
        EndRecord(call.get(), "declined");
        call->Reject();
        return;
    }
    // The record stays "ringing" until Canceled turns it into "caller gave up". The line does not
    // count as busy meanwhile.
    if (plain == m_config.noAnswerNumber)
        return; // rings until the caller gives up
    ++m_answered;
    call->Accept();
}

void CGateway::CallStateChanged(const std::shared_ptr<IEngineCall>& call, EngineCallState state)
{
    if (state == EngineCallState::Accepted) {
        if (GatewayCallRecord* record = RecordOf(call.get())) {
            record->answered = true;
            record->ended = "up";
            record->since.start();
        }
        // Kept only as a key for RecordOf() and never dereferenced, so it may outlive the call
        // object.
        m_lastAccepted = call.get();
    } else if (state == EngineCallState::Rejected || state == EngineCallState::Canceled) {
        // Must come before m_outCall is reset below, since the comparison picks the reason.
        EndRecord(call.get(), call == m_outCall ? "voice mail" : "caller gave up");
    }
    if (call != m_outCall)
        return;
    if (state == EngineCallState::Accepted) {
        m_answerTimer.stop();
        m_outCall.reset();
    } else if (state == EngineCallState::Rejected || state == EngineCallState::Canceled) {
        // The client refused or could not take it: voice mail.
        m_answerTimer.stop();
        m_outCall.reset();
        TakeVoiceMessage(m_outAccount, m_outCallerId);
    }
}

void CGateway::ConferenceStateChanged(const std::shared_ptr<IEngineConference>& conf, EngineConfState state)
{
    // An Idle from any conference but the current one is ignored; for the current one, the reset
    // frees the line.
    if (state == EngineConfState::Idle && conf == m_conf) {
        EndRecord(m_confCall, m_hangingUp ? "gateway hung up" : "client hung up");
        m_confCall = nullptr;
        m_hangingUp = false;
        m_conf.reset();
    }
}

void CGateway::DtmfReceived(const std::shared_ptr<IEngineCall>& call, char digit)
{
    GatewayCallRecord* record = RecordOf(call.get());
    // Digits may come with a call object that has no open record; they then go to the call whose
    // conference is up.
    if (!record)
        record = RecordOf(m_confCall);
    if (record && record->digits.size() < 1000)
        record->digits.append(digit);
}

GatewayCallRecord* CGateway::RecordOf(const IEngineCall* call)
{
    const auto it = m_callSerials.constFind(call);
    if (!call || it == m_callSerials.constEnd())
        return nullptr;
    // Serials keep counting while the list loses its front. After the 201st call m_firstSerial is
    // 1 and the new record has serial 200, so index 199; serial 0 now gives -1 and thus null.
    const qint64 index = it.value() - m_firstSerial;
    return index >= 0 && index < m_calls.size() ? &m_calls[index] : nullptr;
}

void CGateway::AddRecord(const IEngineCall* call, GatewayCallRecord record)
{
    if (m_calls.size() >= kCallListSize) {
        m_calls.removeFirst();
        ++m_firstSerial;
    }
    m_calls.append(std::move(record));
    // A new call object at a reused address replaces the old entry here.
    m_callSerials.insert(call, m_firstSerial + m_calls.size() - 1);
}

void CGateway::EndRecord(const IEngineCall* call, const QByteArray& how)
{
    GatewayCallRecord* record = RecordOf(call);
    // The first reason wins: a record already ended is left alone. Removing the pointer afterwards
    // keeps later events from finding it.
    if (!record || (record->ended != "ringing" && record->ended != "up"))
        return;
    record->ended = how;
    if (record->answered)
        record->durationMs = record->since.elapsed();
    m_callSerials.remove(call);
}

QStringList CGateway::CallLines() const
{
    QStringList lines;
    for (const GatewayCallRecord& c : m_calls) {
        // A call still up shows its running time; 12345 ms prints as "12.3".
        const qint64 ms = c.ended == "up" ? c.since.elapsed() : c.durationMs;
        lines << QStringLiteral("%1 number=%2 answered=%3 duration=%4 digits=%5 ended=%6")
                     .arg(c.outgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming"),
                          QString::fromLatin1(c.number),
                          c.answered ? QStringLiteral("yes") : QStringLiteral("no"),
                          QString::number(ms / 1000.0, 'f', 1), QString::fromLatin1(c.digits),
                          QString::fromLatin1(c.ended));
    }
    return lines;
}

} // namespace zelto
