#pragma once

#include "call/CallEngine.h"
#include "call/LinphoneSettings.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace linphone {
class Call;
class Config;
class Core;
class CoreListener;
} // namespace linphone

namespace zelto {

// The SIP engine on liblinphone, in process. A Qt timer on the GUI thread
// calls iterate(), so every notification arrives on that thread; the core
// is never stopped from inside one of its own callbacks. One call at a
// time, audio only, no NAT helpers. "gateway/number" becomes
// sip:number@gateway.
class CLinphoneEngine : public QObject, public ICallEngine {
    Q_OBJECT
public:
    explicit CLinphoneEngine(LinphoneSettings settings, QObject* parent = nullptr);
    ~CLinphoneEngine() override;

    int Initialize() override;
    void Shutdown() override;
    void SetSink(IEngineSink* sink) override { m_sink = sink; }
    int GetProperty(int id, QByteArray* value) override;
    int SetProperty(int id, const QByteArray& value) override;
    int CreateCall(const QByteArray& address, std::shared_ptr<IEngineCall>* call) override;
    void SetCallExpected(bool expected) override;
    void SetMicrophoneMuted(bool muted) override;
    void NetworkChanged() override;
    int SendDtmf(char digit) override;
    bool MicrophoneMuted() const;

    // The UDP port SIP actually listens on (0 before start or when busy).
    int SipPort() const;
    // Direct access for the service's gateway, which answers calls itself.
    std::shared_ptr<linphone::Core> Core() const { return m_core; }
    const LinphoneSettings& Settings() const { return m_settings; }
    // Why Initialize failed, for the trace.
    QByteArray LastError() const override { return m_lastError; }
    // Turns "gateway/number" into a SIP address.
    static QByteArray SipAddress(const QByteArray& address);
    int IterateInterval() const { return m_timer.interval(); }

    class Listener;
    class EngineCall;
    class EngineConference;

private:
    friend class Listener;
    friend class EngineCall;
    friend class EngineConference;
    void OnCallState(const std::shared_ptr<linphone::Call>& call, int state);
    void OnDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf);
    void Iterate();
    void UpdateInterval();
    void WatchSipSocket();
    void StopCore();
    // Puts the call (null: the next outgoing one) on the person's devices.
    void ApplySoundDevices(const std::shared_ptr<linphone::Call>& call);

    LinphoneSettings m_settings;
    std::shared_ptr<linphone::Config> m_config;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<Listener> m_listener;
    IEngineSink* m_sink = nullptr;
    QTimer m_timer;
    // The SIP socket's arrivals drive the engine while it idles.
    std::unique_ptr<QSocketNotifier> m_sipNotifier;
    bool m_expected = false;
    int m_inCallback = 0;
    bool m_creatingOutgoing = false;
    std::shared_ptr<EngineCall> m_newOutgoing;
    struct Entry {
        std::shared_ptr<EngineCall> call;
        std::shared_ptr<EngineConference> conf;
        bool rang = false;
        bool connected = false;
        bool active = false;
    };
    std::map<linphone::Call*, Entry> m_calls;
    QByteArray m_lastError;
    // The server's devices when the engine last read its cards.
    std::vector<ServerSoundDevice> m_cardsSinks;
    std::vector<ServerSoundDevice> m_cardsSources;
};

} // namespace zelto
