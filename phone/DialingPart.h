#pragma once

#include "contacts/CallHistory.h"
#include "phone/PhonePart.h"
#include "skin/PhoneIds.h"
#include "skin/SkinBitmap.h"

namespace zelto {

// Dialing and the call display of the phone window: the keypad and the
// keyboard, the dialing display, placing a call (with redial and the
// ring-back), the call and its timer, the end of a call, and the notices
// that follow. It keeps the record of the call under way, outgoing or (once
// the ringing part has begun it) incoming. The window routes the commands,
// timers, keys and messages named below to it; it draws the screens of
// dialing, connecting and a call.
class CDialingPart : public CPhonePart {
public:
    // The most characters a dial string holds: what the controller reads of
    // the number, so the number dialed is the number shown.
    static constexpr int kMaxDialLength = 39;
    // How long a tone of a sequence plays, and the pause after it; how long
    // the microphone stays muted for a digit during a call.
    static constexpr int kSequenceToneMs = 125;
    static constexpr int kSequencePauseMs = 10;
    static constexpr int kCallToneMs = 250;

    explicit CDialingPart(IPhoneFace& face);

    QList<int> Commands() const override;
    QList<int> Timers() const override;
    QList<uint32_t> Messages() const override;
    QList<int> Modes() const override;
    void OnCommand(int command) override;
    void OnTimer(int id) override;
    LRESULT OnMessage(const WindowMessage& msg) override;
    bool ShowScreen(int mode) override;
    void LeaveMode(int mode, int next) override;

    // Keys by the character they produce (so every layout dials the same)
    // and by key code for Enter, Backspace and Delete. True when the key
    // was taken.
    bool OnKeyDown(int key, const QString& text);
    bool OnKeyUp(int key, const QString& text, bool autoRepeat);

    void DialDigit(char c);
    void DialPound();
    void DialStar();
    void DialBackspace();
    void OnMakeCall();
    void OnHangUp();
    // Where each call is written down as it goes (may be null: none kept).
    void SetHistory(CCallHistory* history) { m_history = history; }
    CCallHistory* History() const { return m_history; }
    // The record of the call under way: begun when it rings or is placed,
    // ended once with how it went.
    void BeginRecord(CallDirection direction, const QByteArray& number, const QByteArray& name);
    void EndRecord(CallOutcome outcome, const QByteArray& reason = {});
    // The ringing call was answered: it shows as being connected.
    void ConnectAnswered(const QByteArray& number, const QByteArray& name);
    // Five indicator cells from (x, y) on the screen, the one given lit.
    void DrawIndicator(int x, int y, int lit);

    LRESULT EventCallEstablished(const WindowMessage& msg);
    LRESULT EventCalleeHangUp(const WindowMessage& msg);
    LRESULT EventCallRejected(const WindowMessage& msg);
    // A call asked for from the phone book window or the message list:
    // placed only for a phone number, while the session is Ready and no
    // call rings, is being connected or is up. The name shows while the call
    // connects (the phone book's name for the number when none is given).
    // Returns true when the call request went to the controller.
    bool DialFromPhoneBook(const QByteArray& number, const QByteArray& name = {});
    // A number from a link (tel:, callto:, the command line), already
    // cleaned: put in the dialing display for the user to call; it is never
    // dialled here. Before the phone stands by it waits for Ready; while a
    // call rings or is up, or while the user is typing a number (not one
    // an earlier link put there), it is dropped.
    void ShowLinkNumber(const QByteArray& number);
    void ShowWaitingLink();

    // The number posted with MAKECALL: a leading "1" in front of a number
    // of more than three characters that begins with neither "0", "1" nor
    // a star code's "*" or "#", as long as it fits the controller's reading.
    static QByteArray CallNumber(const QByteArray& dialString);
    // The keypad tone of a character (digits, letters by their key, "*",
    // "#"), 0 for none; and the keypad button's command.
    static int ToneFor(char c);
    static int KeyCommandFor(char c);
    // Elapsed time as "HH:MM:SS" (hours beyond a day keep counting).
    static QByteArray ElapsedText(int seconds);

    // State, for the window and tests.
    const QByteArray& DialString() const { return m_dialString; }
    const QByteArray& DialDisplay() const { return m_dialDisplay; }
    const QByteArray& LastDialString() const { return m_lastDialString; }
    // The other party of the call being connected or up: the phone book's
    // name, else the number as shown.
    QByteArray PartyText() const;
    int CallElapsed() const { return m_callElapsed; }
    bool IncomingCall() const { return m_incomingCall; }
    bool SoundFree() const { return m_soundFree; }
    // A tone sequence is playing before its call is placed.
    bool SequencePlaying() const { return !m_sequence.isEmpty() || m_sequenceStep != 0; }

private:
    void AppendToDial(char c);
    void ShowDialing();
    void ShowConnecting(bool incoming);
    // Tones of the number, one after another; then MAKECALL with it and the
    // ring-back, when a call is still being connected.
    void PlayDtmfSequence(const QByteArray& number);
    void SequenceStep();
    void StopSequence();
    void PostMakeCall(const QByteArray& number);
    void PostHangUp();
    void StartRingBack();
    void CallTimerTick();
    void ReleaseKey(char c);
    void PressKey(char c);
    void ClearDial();
    // How a call being connected or up ended when nothing said how.
    CallOutcome Unfinished() const;
    void SetCallButtonHangUp(bool hangUp);

    QByteArray m_dialString;
    QByteArray m_dialDisplay;
    QByteArray m_dialName;
    QByteArray m_lastDialString;
    QByteArray m_lastDialDisplay;
    QByteArray m_lastDialName;
    bool m_incomingCall = false;
    QByteArray m_peerNumber;
    QByteArray m_peerName;
    QByteArray m_connectingText;
    QByteArray m_inCallText;
    int m_callElapsed = 0;
    bool m_soundFree = true;

    // The tone sequence under way, and the number it places when done.
    QByteArray m_sequence;
    int m_sequenceStep = 0; // 0 idle, 1 a tone plays, 2 the pause after it
    QByteArray m_sequenceCall;

    SkinBitmap m_cellLit;   // 443
    SkinBitmap m_cellUnlit; // 454
    // A link's number that waits for the phone to stand by.
    QByteArray m_waitingLink;
    // The number on the dialing screen came from a link, untouched since.
    bool m_dialFromLink = false;
    CCallHistory* m_history = nullptr;
    qint64 m_recordId = 0;
};

} // namespace zelto
