#pragma once

#include "call/CallEngine.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace zelto {

class CLinphoneEngine;
class CZeltoService;
struct ServiceCall;

// One call through the gateway, as `zelto-service ctl calls` lists it.
struct GatewayCallRecord {
    QByteArray number;    // the number dialed (outgoing) or the account called (incoming)
    bool outgoing = true; // placed by a client (true) or to a client (false)
    bool answered = false;
    qint64 durationMs = 0; // from the answer to the end
    QByteArray digits;     // keys the client sent during the call
    // "up" while it lasts; then "client hung up", "gateway hung up",
    // "busy", "caller gave up", "voice mail", "no answer, voice mail".
    QByteArray ended = "ringing";
    QElapsedTimer since; // from the answer
};

// How the service's gateway behaves.
struct GatewayConfig {
    // Private folder of its SIP engine.
    QString folder;
    // Loopback UDP port of its SIP side; 0 takes a free one.
    int sipPort = 0;
    // What the far end says: the recorded prompt every answered call hears
    // once; after it the far end echoes the caller, echoDelayMs later.
    QString promptFile;
    int echoDelayMs = 200;
    // Where the far end keeps what it heard of the last call (16-bit mono
    // WAV, replaced when a call ends).
    QString recordFile;
    // Numbers with special far ends; every other dialable number answers.
    QByteArray busyNumber = "2125550111";
    QByteArray noAnswerNumber = "2125550122";
    QByteArray declineNumber = "2125550133";
    // Where an account's client takes calls: "host:port/user" per DIDEXTID;
    // the default reaches a client on this machine's standard SIP port.
    QHash<QByteArray, QByteArray> clientAddress;
    QByteArray defaultClientAddress = "127.0.0.1:5060";
    // The voice message a caller sent to voice mail leaves.
    QString voiceMessageFile;
    // How long the client may let the announced call ring before it goes
    // to voice mail.
    int clientAnswerTimeoutMs = 30000;
};

// The service's call gateway on the SIP engine: it answers the client's
// outgoing calls as the far end (the prompt once, then an echo of the caller
// until hang-up, through CFarEndSoundCard, so no sound system is needed),
// refuses the busy number, lets the no-answer number ring; after
// NTFY ACCEPT it calls the client from the address INCOMING announced; after
// NTFY FWDVM, or when the client does not answer, it takes a voice message
// and announces it with NEWMESSAGE. Owned by whoever runs the service.
class CGateway : public QObject, public IEngineSink {
    Q_OBJECT
public:
    CGateway(CZeltoService* service, GatewayConfig config, QObject* parent = nullptr);
    ~CGateway() override;

    // Starts the SIP side and tells the notification server about it.
    bool Start(QString* error);
    // "127.0.0.1:PORT": what MAKECALL announces as "GKIP=".
    QByteArray Address() const;
    int SipPort() const;

    // What happened, for tests and the demo.
    int AnsweredCalls() const { return m_answered; }
    int RefusedCalls() const { return m_refused; }
    int CallsToClients() const { return m_callsOut; }
    int VoiceMessages() const { return m_voiceMessages; }
    bool CallUp() const { return m_conf != nullptr; }
    // Every call since the start, oldest first (the most recent
    // kCallListSize), and as the lines `ctl calls` prints.
    static constexpr int kCallListSize = 200;
    const QList<GatewayCallRecord>& Calls() const { return m_calls; }
    QStringList CallLines() const;
    // Where the account's client takes calls ("host:port/user").
    void SetClientAddress(const QByteArray& account, const QByteArray& address)
    {
        m_config.clientAddress.insert(account, address);
    }
    // Hangs up whatever call is up.
    void HangUp();

    void ConferenceCreated(const std::shared_ptr<IEngineConference>& conf) override;
    void CallCreated(const std::shared_ptr<IEngineCall>& call) override;
    void CallStateChanged(const std::shared_ptr<IEngineCall>& call, EngineCallState state) override;
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>& conf,
                                EngineConfState state) override;
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>&, bool) override {}
    void DtmfReceived(const std::shared_ptr<IEngineCall>& call, char digit) override;

private:
    void OnAnswer(const ServiceCall& call);
    void TakeVoiceMessage(const QByteArray& account, const QByteArray& callerId);
    // The record of a call object, or null.
    GatewayCallRecord* RecordOf(const IEngineCall* call);
    void AddRecord(const IEngineCall* call, GatewayCallRecord record);
    void EndRecord(const IEngineCall* call, const QByteArray& how);

    CZeltoService* m_service;
    GatewayConfig m_config;
    std::unique_ptr<CLinphoneEngine> m_engine;
    std::shared_ptr<IEngineCall> m_outCall; // our call to a client
    std::shared_ptr<IEngineConference> m_conf;
    QByteArray m_outAccount;
    QByteArray m_outCallerId;
    QTimer m_answerTimer;
    int m_answered = 0;
    int m_refused = 0;
    int m_callsOut = 0;
    int m_voiceMessages = 0;
    QList<GatewayCallRecord> m_calls;
    // Call objects to their records by serial (records may be dropped from
    // the front of the list).
    QHash<const IEngineCall*, qint64> m_callSerials;
    qint64 m_firstSerial = 0;
    const IEngineCall* m_confCall = nullptr; // the call whose conference is up
    const IEngineCall* m_lastAccepted = nullptr;
    bool m_hangingUp = false;
};

} // namespace zelto
