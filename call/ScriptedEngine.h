#pragma once

#include "call/CallEngine.h"

#include <QByteArrayList>
#include <QHash>

namespace zelto {

// A voice engine without voice: it records what it is asked to do, and the
// test plays the engine's notifications by hand. For the conference
// manager's state machine and the controller's call actions.
class CScriptedEngine : public ICallEngine {
public:
    // One call object; its operations are logged on the engine.
    class Call : public IEngineCall {
    public:
        Call(CScriptedEngine* engine, bool incoming, QByteArray source)
            : m_engine(engine), m_incoming(incoming), m_source(std::move(source))
        {}
        int Accept() override;
        int Reject() override;
        int Cancel() override;
        bool IsIncoming() const override { return m_incoming; }
        QByteArray SourceAddress() const override { return m_source; }
        int RefusalStatus() const override { return m_refusalStatus; }
        QByteArray RefusalPhrase() const override { return m_refusalPhrase; }
        // The test's far end refuses with this status and phrase.
        void SetRefusal(int status, QByteArray phrase)
        {
            m_refusalStatus = status;
            m_refusalPhrase = std::move(phrase);
        }

    private:
        CScriptedEngine* m_engine;
        bool m_incoming;
        QByteArray m_source;
        int m_refusalStatus = 0;
        QByteArray m_refusalPhrase;
    };
    class Conference : public IEngineConference {
    public:
        explicit Conference(CScriptedEngine* engine) : m_engine(engine) {}
        int Leave() override;

    private:
        CScriptedEngine* m_engine;
    };

    // What the test wants the engine to answer.
    struct Script {
        QHash<int, QByteArray> properties{{kPropVersion, "4.4.3385"}};
        QList<int> failingGets; // property ids whose read fails
        QList<int> failingSets; // property ids whose write fails
        int initializeResult = kEngineOk;
        // A slow engine: Initialize takes this long (blocking, as a real
        // engine's start does).
        int initializeDelayMs = 0;
        int createCallResult = kEngineOk;
        // Keep the user name at this value whatever is written (an engine
        // that will not take our name).
        QByteArray stickyUserName;
    };

    explicit CScriptedEngine(Script* script, QByteArrayList* log);
    ~CScriptedEngine() override;

    int Initialize() override;
    void Shutdown() override;
    void SetSink(IEngineSink* sink) override { m_sink = sink; }
    int GetProperty(int id, QByteArray* value) override;
    int SetProperty(int id, const QByteArray& value) override;
    int CreateCall(const QByteArray& address, std::shared_ptr<IEngineCall>* call) override;
    void SetCallExpected(bool expected) override { m_expected = expected; }
    void SetMicrophoneMuted(bool muted) override { m_micMuted = muted; }
    void NetworkChanged() override { Log("NetworkChanged"); }
    int SendDtmf(char digit) override
    {
        Log("SendDtmf " + QByteArray(1, digit));
        return kEngineOk;
    }

    // The test's side.
    IEngineSink* Sink() const { return m_sink; }
    bool CallExpected() const { return m_expected; }
    bool MicrophoneMuted() const { return m_micMuted; }
    std::shared_ptr<Call> LastCall() const { return m_lastCall; }
    std::shared_ptr<Call> NewIncomingCall(const QByteArray& source);
    std::shared_ptr<Conference> NewConference();
    void Log(const QByteArray& line) { m_log->append(line); }

private:
    Script* m_script;
    QByteArrayList* m_log;
    IEngineSink* m_sink = nullptr;
    bool m_expected = false;
    bool m_micMuted = false;
    std::shared_ptr<Call> m_lastCall;
};

} // namespace zelto
