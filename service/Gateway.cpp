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
        if (m_outCall)
            m_outCall->Cancel();
        m_outCall.reset();
        TakeVoiceMessage(account, callerId);
    });
}

CGateway::~CGateway()
{
    if (m_engine) {
        m_engine->SetSink(nullptr);
        m_engine->Shutdown();
    }
    if (m_service && m_service->Notify()) {
        m_service->Notify()->SetCallAnswerHook({});
        m_service->Notify()->SetGatewayAddress({});
    }
}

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
    s.addSoundCards = [farEnd](void* msFactory) { return CFarEndSoundCard::Install(msFactory, farEnd); };
    s.incomingTimeoutSec = 3600; // the no-answer number rings on
    s.userAgent = "ZeltoGateway";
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
    if (CNotificationServer* notify = m_service->Notify()) {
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
    m_outCall = out;
    m_outAccount = call.account;
    m_outCallerId = call.callerId;
    m_answerTimer.start(m_config.clientAnswerTimeoutMs);
}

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
}

void CGateway::CallCreated(const std::shared_ptr<IEngineCall>& call)
{
    if (!call->IsIncoming())
        return;
    const QByteArray number = call->DialledNumber();
    if (m_conf || m_outCall || number == m_config.busyNumber) {
        ++m_refused;
        call->Reject();
        return;
    }
    if (number == m_config.noAnswerNumber)
        return; // rings until the caller gives up
    ++m_answered;
    call->Accept();
}

void CGateway::CallStateChanged(const std::shared_ptr<IEngineCall>& call, EngineCallState state)
{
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
    if (state == EngineConfState::Idle && conf == m_conf)
        m_conf.reset();
}

} // namespace zelto
