#pragma once

#include "contacts/CallHistory.h"
#include "phone/PhonePart.h"
#include "skin/PhoneIds.h"

namespace zelto {

class CDialingPart;
class CDoNotDisturb;

// The ringing screen of the phone window: an incoming call rings with its
// count-down, and the person answers it or sends it to voice mail (or the
// count-down does); a call that may not ring (do not disturb, another call
// up) goes to voice mail at once. An answered call is handed to the dialing
// part, which shows it being connected and up and keeps the call's record.
class CRingingPart : public CPhonePart {
public:
    // The response time of a call announced without one.
    static constexpr int kDefaultResponseSeconds = 30;

    CRingingPart(IPhoneFace& face, CDialingPart& dialing);

    QList<int> Commands() const override;
    QList<int> Timers() const override;
    QList<uint32_t> Messages() const override;
    QList<int> Modes() const override;
    void OnCommand(int command) override;
    void OnTimer(int id) override;
    LRESULT OnMessage(const WindowMessage& msg) override;
    bool ShowScreen(int mode) override;
    void LeaveMode(int mode, int next) override;

    void OnAnswerCall();
    // The person sends the ringing call to voice mail.
    void OnTakeMessage();
    // While it is on, a call goes to voice mail without ringing (may be
    // null: every call rings).
    void SetDoNotDisturb(const CDoNotDisturb* dnd) { m_dnd = dnd; }

    LRESULT EventIncomingCall(const WindowMessage& msg);
    // The caller gave up while the call rang.
    LRESULT EventCalleeHangUp(const WindowMessage& msg);
    // The ring is over (answered, sent to voice mail, or the caller left).
    void EndRinging();

    // The indicator cell the ring count-down lights (1 to 5).
    static int CountdownCell(int remaining, int responseTime);
    // The response time a call rings for, in seconds.
    static int ResponseSeconds(qint64 given);

    // State, for the window and tests.
    const QByteArray& CallerNumber() const { return m_callerNumber; }
    const QByteArray& CallerName() const { return m_callerName; }
    // The ringing caller: the phone book's name, else the number as shown.
    QByteArray PartyText() const { return m_callerName.isEmpty() ? m_callerNumber : m_callerName; }
    const QByteArray& CountdownText() const { return m_countdownText; }
    int Remaining() const { return m_remaining; }
    int ResponseTime() const { return m_responseTime; }
    bool SoundFree() const { return m_soundFree; }

private:
    void CountdownTick();
    void TakeMessage(CallOutcome outcome);
    // A call that never rings: to voice mail at once, written down ended.
    void SendStraightToVoiceMail(const QByteArray& caller, CallOutcome outcome);
    // The ringing call's window: the keypad and window buttons off or on.
    void SetRingingControls(bool ringing);

    CDialingPart& m_dialing;
    QByteArray m_callerNumber;
    QByteArray m_callerName;
    QByteArray m_incomingText;
    QByteArray m_countdownText;
    int m_remaining = 0;
    int m_responseTime = 0;
    bool m_soundFree = true;
    // The ring and its controls are up (until EndRinging).
    bool m_ringing = false;
    const CDoNotDisturb* m_dnd = nullptr;
};

} // namespace zelto
