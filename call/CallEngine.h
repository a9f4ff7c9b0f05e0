#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

namespace zelto {

// The voice engine behind CConfManager: one manager that places and takes
// calls, call objects while a call is being set up, and a conference object
// once a call is connected. Every notification arrives on the GUI thread.
// Two implementations: CLinphoneEngine (real SIP calls) and CScriptedEngine
// (tests drive the notifications by hand).

// Call states the engine reports for a call object.
enum class EngineCallState : int {
    Ringing = 2,  // an incoming call rings here, or an outgoing one at the far end
    Accepted = 5, // the call was answered
    Rejected = 6, // the call was refused
    Canceled = 7, // the call was abandoned before it was answered
};

// Conference states.
enum class EngineConfState : int {
    Idle = 0,   // the conference is over
    Active = 3, // voice flows
};

// User-information properties and the build version, by the ids the
// conference manager names in its traces.
enum EngineProperty : int {
    kPropEmailName = 1,
    kPropFirstName = 4,
    kPropLastName = 5,
    kPropUserName = 6,
    kPropVersion = 200,
};

// Results: 0 success, negative failure (E_FAIL for a generic one).
constexpr int kEngineOk = 0;
constexpr int kEngineFail = static_cast<int>(0x80004005);

class IEngineCall {
public:
    virtual ~IEngineCall() = default;
    virtual int Accept() = 0;
    virtual int Reject() = 0;
    // Refuses the call as busy (SIP 486) where the engine can say so.
    virtual int RejectBusy() { return Reject(); }
    virtual int Cancel() = 0;
    virtual bool IsIncoming() const = 0;
    // The network address the call came from (for an incoming call), as
    // text ("127.0.0.1"); empty when unknown.
    virtual QByteArray SourceAddress() const = 0;
    // The number an incoming call asks for (the user part of its target).
    virtual QByteArray DialledNumber() const { return {}; }
    // Why the far end refused the call, once it has (before Rejected is
    // reported): the SIP status (486 busy, 603 declined, ...) and its reason
    // phrase; 0 and empty when it gave none.
    virtual int RefusalStatus() const { return 0; }
    virtual QByteArray RefusalPhrase() const { return {}; }
};

class IEngineConference {
public:
    virtual ~IEngineConference() = default;
    virtual int Leave() = 0;
};

// What the engine tells its owner. A call or conference is named by the
// object the engine handed out; the receiver compares pointers.
class IEngineSink {
public:
    virtual ~IEngineSink() = default;
    // Manager notifications.
    virtual void ConferenceCreated(const std::shared_ptr<IEngineConference>& conf) = 0;
    virtual void CallCreated(const std::shared_ptr<IEngineCall>& call) = 0;
    // Call notifications.
    virtual void CallStateChanged(const std::shared_ptr<IEngineCall>& call, EngineCallState state) = 0;
    // Conference notifications.
    virtual void ConferenceStateChanged(const std::shared_ptr<IEngineConference>& conf,
                                        EngineConfState state) = 0;
    virtual void AudioChannelAdded(const std::shared_ptr<IEngineConference>& conf, bool incoming) = 0;
    // The far end pressed a key (a telephone event of the call's audio).
    virtual void DtmfReceived(const std::shared_ptr<IEngineCall>& /*call*/, char /*digit*/) {}
};

class ICallEngine {
public:
    virtual ~ICallEngine() = default;
    // Starts the engine; kEngineOk or a failure.
    virtual int Initialize() = 0;
    // Stops it; safe to call from anywhere (the real stop is deferred to
    // the event loop when called from inside a notification).
    virtual void Shutdown() = 0;
    virtual void SetSink(IEngineSink* sink) = 0;
    virtual int GetProperty(int id, QByteArray* value) = 0;
    virtual int SetProperty(int id, const QByteArray& value) = 0;
    // Places a call to an address ("gateway/number"); the engine turns it
    // into its own form.
    virtual int CreateCall(const QByteArray& address, std::shared_ptr<IEngineCall>* call) = 0;
    // A hint from the owner: a call is expected, under way or up (true),
    // or nothing is going on (false). Engines that poll use it to choose
    // how often.
    virtual void SetCallExpected(bool expected) = 0;
    // Mutes or unmutes the microphone in the engine's own capture, for the
    // calls of this process only: nothing system-wide is touched, so a
    // crash cannot leave the desktop's microphone muted.
    virtual void SetMicrophoneMuted(bool muted) = 0;
    // The network changed under the engine (resume from sleep, another
    // network): it drops what it bound to the old one and starts afresh.
    virtual void NetworkChanged() {}
    // Sends a key ("0" to "9", "*", "#") to the far end of the call that is
    // up, as a telephone event in its audio (RFC 4733); kEngineFail when no
    // call is up or the key is not one.
    virtual int SendDtmf(char digit) = 0;
    // Why Initialize failed, for the trace (empty when it says nothing).
    virtual QByteArray LastError() const { return {}; }
};

using CallEngineFactory = std::function<std::unique_ptr<ICallEngine>()>;

} // namespace zelto
