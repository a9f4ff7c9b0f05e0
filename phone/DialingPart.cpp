/*
 * Collects a number from keys, buttons, the phone book or a link, and carries the call from
 * dialing through connecting to the running call. Requests go out as messages posted to the
 * controller; its answers come back through OnMessage and, like the timers, move the phone to its
 * next mode or notice. Leaving a mode runs LeaveMode, which does the shared cleanup, so a call's
 * outcome has to be recorded before the notice that ends it. The number being dialed lives in the
 * m_dial fields until ShowConnecting moves it to the m_peer and m_lastDial fields and clears it,
 * so callers copy the number first.
 */
#include "phone/DialingPart.h"

#include "base/PhoneNumber.h"
#include "base/SettingsRecords.h"
#include "messages/SoundPlayer.h"
#include "phone/LcdScreen.h"
#include "phone/ScreenRegions.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/SessionState.h"
#include "skin/SkinButton.h"

#include <QKeyEvent>

#include <utility>

namespace zelto {

using namespace PhoneIds;

namespace {

constexpr int kRingBack = 376;
constexpr int kUnansweredMs = 30000;
constexpr int kTickMs = 1000;
// Where the call timer's indicator stands on the screen.
constexpr QPoint kCallIndicator(4, 90);

// Modes in which keys must not edit a dial string. Ringing counts here but not in CallMode, so
// LeaveMode still finishes a call's record when the next mode is Ringing.
bool BusyMode(int mode)
{
    return mode == Ringing || mode == InCall || mode == Connecting;
}

// The modes of a call that is being connected or is up.
bool CallMode(int mode)
{
    return mode == InCall || mode == Connecting;
}

// Only capital letters are converted; OnKeyDown and OnKeyUp raise the typed character to upper
// case before it gets here.
char TelephoneDigit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return LettersToDigits(QByteArray(1, c)).at(0);
    return c;
}

} // namespace

CDialingPart::CDialingPart(IPhoneFace& face) : CPhonePart(face)
{
    m_cellLit.Load(443);
    m_cellUnlit.Load(454);
}

// The loop needs the digit commands to be consecutive, 1 to 9 and then 0. OnCommand and
// KeyCommandFor do arithmetic on the same order.
QList<int> CDialingPart::Commands() const
{
    QList<int> commands{kCmdCall, kCmdHangUp, kCmdPound, kCmdStar};
    for (int command = kCmdKey1; command <= kCmdKey0; ++command)
        commands << command;
    return commands;
}

QList<int> CDialingPart::Timers() const
{
    return {kCallTimer, kUnansweredTimer, kToneSequenceTimer, kCallToneTimer};
}

// Keep this list in step with the cases in OnMessage, which returns 0 for an id it has no case
// for.
QList<uint32_t> CDialingPart::Messages() const
{
    return {CALLEST_EVENT, HANGUP_EVENT, WM_CALL_REJECTED};
}

void CDialingPart::OnCommand(int command)
{
    if (command >= kCmdKey1 && command < kCmdKey0) {
        // The offset from kCmdKey1 gives the digit: kCmdKey1 + 4 becomes '5'. Key 0 comes after 9
        // in the commands but before 1 in the character set, so it has its own case below.
        DialDigit(static_cast<char>('1' + command - kCmdKey1));
        return;
    }
    switch (command) {
    case kCmdKey0:
        DialDigit('0');
        break;
    case kCmdPound:
        DialPound();
        break;
    case kCmdStar:
        DialStar();
        break;
    case kCmdCall:
        OnMakeCall();
        break;
    case kCmdHangUp:
        OnHangUp();
        break;
    default:
        break;
    }
}

void CDialingPart::OnTimer(int id)
{
    switch (id) {
    case kCallTimer:
        CallTimerTick();
        break;
    case kUnansweredTimer:
        // No connection within 30 s.
        m_face.KillTimer(id);
        m_face.Sound()->StopSounds();
        StopSequence();
        // Recorded before ShowNotice: the notice leaves the Connecting mode, and LeaveMode would
        // otherwise enter an unanswered outgoing call as Failed instead of NoAnswer.
        EndRecord(m_incomingCall ? CallOutcome::Answered : CallOutcome::NoAnswer);
        m_face.ShowNotice(LoadString(m_incomingCall ? IDS_LCD_INCOMING_FAILED : IDS_LCD_OUTGOING_FAILED));
        PostHangUp();
        break;
    case kToneSequenceTimer:
        SequenceStep();
        break;
    case kCallToneTimer:
        // The tone sent into the call is over: the far end hears us again.
        m_face.KillTimer(id);
        // The closing half of the pair begun in DialDigit, which posts the same message with the
        // digit and 1.
        m_face.PostToController(WM_SEND_DTMF, 0, 0);
        break;
    default:
        // A timer without a case here is stopped, so that it does not keep firing.
        m_face.KillTimer(id);
        break;
    }
}

QList<int> CDialingPart::Modes() const
{
    return {Dialing, Connecting, InCall};
}

LRESULT CDialingPart::OnMessage(const WindowMessage& msg)
{
    switch (msg.id) {
    case CALLEST_EVENT:
        return EventCallEstablished(msg);
    case HANGUP_EVENT:
        return EventCalleeHangUp(msg);
    case WM_CALL_REJECTED:
        return EventCallRejected(msg);
    default:
        return 0;
    }
}

// ---- keys ----------------------------------------------------------------------

bool CDialingPart::OnKeyDown(int key, const QString& text)
{
    const int mode = m_face.GetMode();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_face.Trace("OnKeyDown \\n \n");
        // Enter works as the call button only while dialing and as hang-up during a call. In other
        // modes the key is left unused, so Enter on the idle screen does not redial.
        if (mode == Dialing) {
            OnMakeCall();
            return true;
        }
        if (mode == InCall || mode == Connecting) {
            OnHangUp();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // Only the number being dialed is edited; a call's display stays.
        if (mode != Dialing)
            return false;
        m_face.Trace(key == Qt::Key_Backspace ? "OnKeyDown \\b \n" : "OnKeyDown DEL \n");
        if (key == Qt::Key_Backspace) {
            DialBackspace();
        } else {
            ClearDial();
            m_face.RefreshLcd();
        }
        return true;
    }
    // Keys that give no single ASCII character, such as Shift alone, stop here, which also keeps
    // the cast to char below within range.
    if (text.size() != 1 || text.at(0).unicode() > 0x7F)
        return false;
    const char c = static_cast<char>(text.at(0).toUpper().unicode());
    m_face.Trace(FormatText("OnKeyDown %c \n", c).constData());
    if (c >= '0' && c <= '9') {
        // With fast typing the next key can go down before the last one is up, so the button of
        // the previous character is released first. This has to come before DialDigit, which makes
        // the new character the last one.
        if (!m_dialString.isEmpty())
            ReleaseKey(m_dialString.back());
        DialDigit(c);
        PressKey(c);
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        // A letter can only continue a number on the dialing screen, while a digit can also start
        // one from another mode.
        if (mode != Dialing)
            return false;
        if (!m_dialString.isEmpty())
            ReleaseKey(m_dialString.back());
        DialDigit(c);
        PressKey(c);
        return true;
    }
    if (c == '#') {
        DialPound();
        PressKey(c);
        return true;
    }
    if (c == '*') {
        DialStar();
        PressKey(c);
        return true;
    }
    return false;
}

bool CDialingPart::OnKeyUp(int, const QString& text, bool autoRepeat)
{
    // A key held down repeats its presses; the button stays lit until the
    // real release.
    if (autoRepeat || text.size() != 1 || text.at(0).unicode() > 0x7F)
        return false;
    // The character goes through the same mapping as in PressKey, so letting go of a letter key
    // releases the digit button that the letter had lit.
    const char c = static_cast<char>(text.at(0).toUpper().unicode());
    if (KeyCommandFor(c) == 0)
        return false;
    m_face.Trace(FormatText("OnKeyUp %c \n", c).constData());
    ReleaseKey(c);
    return true;
}

void CDialingPart::PressKey(char c)
{
    // A keypad switched off for a ringing call stays dark.
    SkinButton* button = m_face.Button(KeyCommandFor(c));
    if (button && button->isEnabled())
        button->Press();
}

void CDialingPart::ReleaseKey(char c)
{
    // Unlike PressKey this does not ask whether the button is enabled: one that was switched off
    // while lit must still be let go.
    if (SkinButton* button = m_face.Button(KeyCommandFor(c)))
        button->Release(false);
}

// ---- dialing -------------------------------------------------------------------

// ---- the screen ----------------------------------------------------------------

bool CDialingPart::ShowScreen(int mode)
{
    CLcdScreen& lcd = m_face.Lcd();
    switch (mode) {
    case Dialing:
        ShowDialing();
        break;
    case Connecting:
        // The text was composed by ShowConnecting before the mode change, so the screen can be
        // redrawn without the dial fields, which are empty by then.
        lcd.SetText(m_connectingText);
        break;
    case InCall:
        lcd.SetText(m_inCallText);
        if (m_callElapsed > 0)
            lcd.SetLine(5, ElapsedText(m_callElapsed));
        break;
    default:
        break;
    }
    return false;
}

// Undoes what the mode being left had set up, whichever way the call ended. Callers that know the
// exact outcome record it first; the EndRecord here then finds no open record and changes nothing.
void CDialingPart::LeaveMode(int mode, int next)
{
    switch (mode) {
    case Dialing:
        // A number being typed goes with the dialing screen.
        ClearDial();
        break;
    case Connecting:
    case InCall:
        if (mode == Connecting) {
            m_face.Sound()->StopSounds(); // the ring-back
            StopSequence();
            m_face.KillTimer(kUnansweredTimer);
        }
        // From Connecting to InCall it is still the same call: its record stays open, the call
        // button keeps its hang-up pictures and the messages button stays disabled.
        if (CallMode(next))
            break;
        // A call that ended without a word of how (the connection lost).
        EndRecord(mode == InCall ? CallOutcome::Answered : Unfinished());
        StopSequence();
        m_face.KillTimer(kCallTimer);
        m_face.KillTimer(kUnansweredTimer);
        SetCallButtonHangUp(false);
        if (SkinButton* messages = m_face.Button(kCmdMessages))
            messages->Enable();
        break;
    default:
        break;
    }
}

// The m_lastDial fields are left alone, since a redial needs them after the number has gone from
// the screen.
void CDialingPart::ClearDial()
{
    m_dialString.clear();
    m_dialDisplay.clear();
    m_dialName.clear();
    m_dialFromLink = false;
}

void CDialingPart::AppendToDial(char c)
{
    // Typing makes the number the person's own, so a later phone link no longer replaces it.
    m_dialFromLink = false;
    if (m_dialString.size() < kMaxDialLength)
        m_dialString.append(c);
    // Characters beyond kMaxDialLength are dropped, and the display is rebuilt from what was kept.
    // Both are set before the mode change, which shows them.
    m_dialDisplay = DialingForm(m_dialString);
    if (m_face.GetMode() != Dialing)
        m_face.EnterMode(Dialing);
}

void CDialingPart::ShowDialing()
{
    m_face.Lcd().SetText(FormatText(StringText(IDS_LCD_DIALING), m_dialDisplay.constData()));
}

void CDialingPart::DialDigit(char c)
{
    // Read once at the start, because AppendToDial may switch to Dialing. The tests below are
    // about the mode in which the key was pressed.
    const int mode = m_face.GetMode();
    const bool inCall = mode == InCall;
    if (!BusyMode(mode)) {
        if (m_face.GetSessionState() == Ready) {
            // Free sound outputs are counted only for the first digit of a number. When there is
            // none, the digit is not taken and a notice is shown instead.
            if (m_dialString.isEmpty()) {
                m_soundFree = m_face.Sound()->CountFreeWaveOutputs() > 0;
                if (!m_soundFree) {
                    m_face.ShowNotice(LoadString(IDS_LCD_SOUND_BUSY));
                    return;
                }
            }
            AppendToDial(c);
            m_face.RefreshLcd();
        } else {
            // Without a ready session no number can be started. The key still sounds, as the tone
            // is played further down.
            m_face.EnterMode(Idle);
        }
    }
    // The ring keeps its channel: a key pressed while a call rings is quiet.
    if (mode != Ringing) {
        if (inCall && c >= '0' && c <= '9') {
            // The far end gets the digit as a telephone event; our own
            // microphone is muted while the tone plays so it does not carry
            // the tone as well.
            m_face.PostToController(WM_SEND_DTMF, static_cast<WPARAM>(c), 1);
            m_face.SetTimer(kCallToneTimer, kCallToneMs);
        }
        m_face.Sound()->PlayResource(ToneFor(c));
    }
    m_face.TakeFocus();
}

// Follows DialDigit, but without the check for a free sound output. In a session that is not ready
// the phone goes to Idle, unless a call rings or is up.
void CDialingPart::DialPound()
{
    const int mode = m_face.GetMode();
    if (m_face.GetSessionState() == Ready) {
        if (!BusyMode(mode)) {
            AppendToDial('#');
            m_face.RefreshLcd();
        }
    } else if (!BusyMode(mode)) {
        m_face.EnterMode(Idle);
    }
    if (mode != Ringing)
        m_face.Sound()->PlayResource(ToneFor('#'));
    m_face.TakeFocus();
}

void CDialingPart::DialStar()
{
    const int mode = m_face.GetMode();
    if (m_face.GetSessionState() == Ready) {
        if (!BusyMode(mode)) {
            AppendToDial('*');
            m_face.RefreshLcd();
        }
    } else if (!BusyMode(mode)) {
        m_face.EnterMode(Idle);
    }
    if (mode != Ringing)
        m_face.Sound()->PlayResource(ToneFor('*'));
    m_face.TakeFocus();
}

void CDialingPart::DialBackspace()
{
    // Even a deletion counts as editing, so a number shortened by hand is kept when another link
    // arrives. Deleting the last character leaves the dialing screen open with an empty number.
    m_dialFromLink = false;
    if (!m_dialString.isEmpty()) {
        m_dialString.chop(1);
        m_dialDisplay = DialingForm(m_dialString);
    }
    m_face.RefreshLcd();
}

// The call button's meaning depends on the mode: hang up during a call, call back from the message
// list, nothing while ringing. Otherwise it calls the typed number or, with nothing typed, the
// last one dialed.
void CDialingPart::OnMakeCall()
{
    m_face.Trace("OnMakeCall\n");
    const int mode = m_face.GetMode();
    if (mode == InCall || mode == Connecting) {
        OnHangUp(); // the call button shows its hang-up pictures
        return;
    }
    if (mode == Ringing)
        return;
    if (mode == MessageList) {
        // The message list calls its selected caller back.
        m_face.PostToPhone(WM_COMMAND, kCmdMenuCallBack);
        return;
    }
    if (m_face.GetSessionState() != Ready)
        return;
    if (m_dialString.isEmpty() && !m_lastDialString.isEmpty()) {
        // Redial.
        m_dialString = m_lastDialString;
        // The last call is put back into the dial fields because ShowConnecting takes the number,
        // display and name from there.
        m_dialDisplay = m_lastDialDisplay;
        m_dialName = m_lastDialName;
        const QByteArray number = m_dialString;
        ShowConnecting(false);
        PlayDtmfSequence(number);
        return;
    }
    // Seven characters count as a local number: 5550123 with area code 425 becomes 4255550123, and
    // CallNumber later adds the leading 1.
    if (m_dialString.size() == 7) {
        const Identity* identity = m_face.Ident();
        m_dialString.prepend(AreaCode(identity ? identity->DID : QByteArray()));
        m_dialDisplay = DisplayForm(m_dialString);
    }
    if (m_dialString.isEmpty()) {
        // Nothing to call: the empty prompt.
        if (mode != Dialing)
            m_face.EnterMode(Dialing);
        else
            m_face.RefreshLcd();
        return;
    }
    // Letters become digits before the name lookup and the call, so both work with the number as
    // it is dialed.
    m_dialString = LettersToDigits(m_dialString);
    m_dialName = m_face.NameForNumber(m_dialString);
    // Copied because ShowConnecting clears m_dialString. Here the call is posted at once, whereas
    // a redial or a phone book number first plays its tones.
    const QByteArray number = m_dialString;
    PostMakeCall(number);
    ShowConnecting(false);
    StartRingBack();
}

// Returns false, with the dial fields untouched, when the text is not a phone number, the session
// is not ready or a call rings or is up. On true the connecting screen is up, but the call itself
// is posted only after the last tone.
bool CDialingPart::DialFromPhoneBook(const QByteArray& number, const QByteArray& name)
{
    m_face.Trace("DialFromPhoneBook\n");
    const QByteArray stripped = StripNumber(number);
    if (!IsPhoneNumber(stripped) || m_face.GetSessionState() != Ready || BusyMode(m_face.GetMode())) {
        m_face.Trace("DialFromPhoneBook: not now, or not a number\n");
        return false;
    }
    // A seven-digit number gets the account's area code, a number with an
    // extension only its number part.
    QByteArray dial = stripped;
    if (IsNanpNumber(dial)) {
        if (dial.size() == 7) {
            const Identity* identity = m_face.Ident();
            // Without an identity nothing is put in front, and the seven digits are dialed as they
            // are.
            dial.prepend(identity ? identity->DID.left(3) : QByteArray());
        }
    } else if (!IsInternational(dial) && IsExtensionNumber(dial)) {
        dial = SplitExtension(dial).number;
    }
    m_dialString = dial.left(kMaxDialLength);
    m_dialDisplay = DisplayForm(m_dialString);
    // A name given by the caller wins; the lookup is only for an empty one.
    m_dialName = name.isEmpty() ? m_face.NameForNumber(m_dialString) : name;
    const QByteArray toCall = m_dialString;
    ShowConnecting(false);
    PlayDtmfSequence(toCall);
    return true;
}

// Only puts the number on the dialing screen; the call starts when the person presses the call
// button. A link is dropped while a call rings or is up, or while a typed number is on the screen.
void CDialingPart::ShowLinkNumber(const QByteArray& number)
{
    if (number.isEmpty())
        return;
    if (BusyMode(m_face.GetMode())) {
        m_face.Trace("Phone link dropped: a call rings or is up\n");
        return;
    }
    // A number the person is typing stays; one an earlier link put there
    // gives way.
    if (m_face.GetMode() == Dialing && !m_dialString.isEmpty() && !m_dialFromLink) {
        m_face.Trace("Phone link dropped: a number is being typed\n");
        return;
    }
    if (m_face.GetSessionState() != Ready) {
        // Kept for ShowWaitingLink. There is room for one number, so a newer link replaces one
        // still waiting.
        m_waitingLink = number;
        return;
    }
    m_waitingLink.clear();
    // An extension is not dialled (as from the phone book): its number is.
    const qsizetype x = number.indexOf('x');
    // The number ends before the 'x': 4255550123x12 is shown as 4255550123.
    m_dialString = (x < 0 ? number : number.left(x)).left(kMaxDialLength);
    m_dialDisplay = DialingForm(m_dialString);
    m_dialFromLink = true;
    if (m_face.GetMode() != Dialing)
        m_face.EnterMode(Dialing);
    else
        m_face.RefreshLcd();
}

void CDialingPart::ShowWaitingLink()
{
    // A copy: showing it clears the member.
    const QByteArray number = std::exchange(m_waitingLink, {});
    // If the session is still not ready, ShowLinkNumber puts the number back into m_waitingLink,
    // so it is not lost.
    if (!number.isEmpty())
        ShowLinkNumber(number);
}

QByteArray CDialingPart::CallNumber(const QByteArray& dialString)
{
    // Adds the long-distance 1 where it is missing: 4255550123 becomes 14255550123. Numbers of up
    // to three characters, such as 911, stay as they are, as do those starting with 0, 1, * or #,
    // and those already at kMaxDialLength, where one more character would not fit.
    QByteArray number = dialString;
    if (number.size() > 3 && !number.startsWith('0') && !number.startsWith('1') && !number.startsWith('*') &&
        !number.startsWith('#') && number.size() < kMaxDialLength)
        number.prepend('1');
    return number;
}

void CDialingPart::PostMakeCall(const QByteArray& number)
{
    m_face.PostTextToController(WM_MAKE_CALL, CallNumber(number));
}

void CDialingPart::PostHangUp()
{
    m_face.PostToController(HANGUP_EVENT, 0, 2);
}

void CDialingPart::StartRingBack()
{
    m_face.Sound()->PlayResource(kRingBack, true);
}

void CDialingPart::PlayDtmfSequence(const QByteArray& number)
{
    // Played by timer steps: the window keeps answering meanwhile, and a
    // hang-up during the tones ends the sequence without placing the call.
    m_sequence = number;
    // m_sequence is used up tone by tone, while m_sequenceCall keeps the whole number for the call
    // at the end. ShowConnecting must have run before, because the last step places the call only
    // in the Connecting mode.
    m_sequenceCall = number;
    m_sequenceStep = 0;
    SequenceStep();
}

// Step 1 means a tone is playing; 0 and 2 both mean the next one is due. For "12" the calls run:
// tone 1, stop and pause, tone 2, stop and pause, then place the call and start the ring-back.
void CDialingPart::SequenceStep()
{
    if (m_sequenceStep == 1) {
        m_face.Sound()->StopSounds();
        m_sequenceStep = 2;
        m_face.SetTimer(kToneSequenceTimer, kSequencePauseMs);
        return;
    }
    if (!m_sequence.isEmpty()) {
        const char c = m_sequence.front();
        m_sequence.remove(0, 1);
        // A character that is not a digit plays the tone of 0.
        m_face.Sound()->PlayResource(ToneFor(c >= '0' && c <= '9' ? c : '0'));
        m_sequenceStep = 1;
        m_face.SetTimer(kToneSequenceTimer, kSequenceToneMs);
        return;
    }
    m_face.KillTimer(kToneSequenceTimer);
    m_sequenceStep = 0;
    const QByteArray number = m_sequenceCall;
    m_sequenceCall.clear();
    // The mode is checked again because the tones take time, and the person may have left the
    // connecting screen meanwhile.
    if (!number.isEmpty() && m_face.GetMode() == Connecting) {
        PostMakeCall(number);
        StartRingBack();
    }
}

void CDialingPart::StopSequence()
{
    m_face.KillTimer(kToneSequenceTimer);
    m_sequence.clear();
    // Emptying this is what keeps the call from being placed, should SequenceStep still run once
    // more.
    m_sequenceCall.clear();
    m_sequenceStep = 0;
}

// ---- the call ------------------------------------------------------------------

void CDialingPart::SetCallButtonHangUp(bool hangUp)
{
    SkinButton* call = m_face.Button(kCmdCall);
    if (!call)
        return;
    if (hangUp) {
        call->SelectImageSet(1);
        call->setToolTip(QString::fromLatin1(StringText(IDS_TIP_HANGUP)));
    } else {
        call->SelectDefaultImageSet();
        // The tip is changed back only if it is the hang-up one, so a different text set elsewhere
        // is not overwritten.
        if (call->toolTip() == QLatin1String(StringText(IDS_TIP_HANGUP)))
            call->setToolTip(QString::fromLatin1(StringText(IDS_TIP_CALL)));
    }
}

// For an incoming call the peer fields must already be set, as ConnectAnswered does; for an
// outgoing one the dial fields must be. The text has to be ready before EnterMode, since
// ShowScreen reads it.
void CDialingPart::ShowConnecting(bool incoming)
{
    m_incomingCall = incoming;
    QByteArray text;
    if (incoming) {
        text = m_peerName.isEmpty() ? FormatText(StringText(IDS_LCD_CONNECTING_IN), m_peerNumber.constData())
                                    : FormatText(StringText(IDS_LCD_CONNECTING_IN_NAMED),
                                                 m_peerName.constData(), m_peerNumber.constData());
    } else {
        // Saved for redial and for the in-call text before ClearDial empties the dial fields. The
        // record is begun here for outgoing calls only.
        m_lastDialString = m_dialString;
        m_lastDialDisplay = m_dialDisplay;
        m_lastDialName = m_dialName;
        m_peerNumber = m_dialDisplay;
        m_peerName = m_dialName;
        BeginRecord(CallDirection::Outgoing, m_dialString, m_dialName);
        text = m_peerName.isEmpty() ? FormatText(StringText(IDS_LCD_CONNECTING_OUT), m_peerNumber.constData())
                                    : FormatText(StringText(IDS_LCD_CONNECTING_OUT_NAMED),
                                                 m_peerName.constData(), m_peerNumber.constData());
    }
    ClearDial();
    m_connectingText = text;
    m_face.EnterMode(Connecting);
    SetCallButtonHangUp(true);
    if (SkinButton* messages = m_face.Button(kCmdMessages))
        messages->Disable();
    m_face.SetTimer(kUnansweredTimer, kUnansweredMs);
}

LRESULT CDialingPart::EventCallEstablished(const WindowMessage&)
{
    m_face.Trace("EventCallEstablished\n");
    // An event that arrives after the person has hung up, or a repeated one, finds another mode
    // and is ignored.
    if (m_face.GetMode() != Connecting)
        return 0;
    // Reset before the mode change, or the new screen would open with the time of the call before.
    m_callElapsed = 0;
    if (m_history && m_recordId)
        m_history->MarkAnswered(m_recordId);
    if (m_peerNumber.isEmpty())
        m_inCallText = FormatText(StringText(IDS_LCD_IN_CALL), StringText(IDS_UNKNOWN));
    else if (m_peerName.isEmpty())
        m_inCallText = FormatText(StringText(IDS_LCD_IN_CALL), m_peerNumber.constData());
    else
        m_inCallText =
            FormatText(StringText(IDS_LCD_IN_CALL_NAMED), m_peerName.constData(), m_peerNumber.constData());
    m_face.Lcd().SetClipRegion(ScreenRegions::Screen());
    // Leaving the connecting screen stops the ring-back and the 30 s wait.
    m_face.EnterMode(InCall);
    if (SkinButton* messages = m_face.Button(kCmdMessages))
        messages->Disable();
    SetCallButtonHangUp(true);
    m_face.SetTimer(kCallTimer, kTickMs);
    return 0;
}

QByteArray CDialingPart::ElapsedText(int seconds)
{
    // 3725 seconds give 01:02:05. The hours are not wrapped, so from 100 hours on they take three
    // digits.
    return FormatText("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void CDialingPart::CallTimerTick()
{
    if (m_face.GetMode() != InCall) {
        m_face.KillTimer(kCallTimer);
        return;
    }
    ++m_callElapsed;
    // A level shown just now keeps the screen until it ends; the time goes
    // on meanwhile.
    if (m_face.IsTimerActive(kLevelTimer))
        return;
    m_face.RefreshLcd();
    // The lit cell moves on with each second and starts over after five: 4 seconds light cell 4, 5
    // seconds give remainder 0 and so cell 5, 6 seconds cell 1. It is drawn after the refresh so
    // that it lies over the fresh text.
    const int cell = m_callElapsed % 5;
    DrawIndicator(kCallIndicator.x(), kCallIndicator.y(), cell == 0 ? 5 : cell);
}

void CDialingPart::DrawIndicator(int x, int y, int lit)
{
    CLcdScreen& lcd = m_face.Lcd();
    // The clip is opened to the whole screen for the drawing and put back afterwards, so that
    // other drawing keeps its limits. The five cells stand 20 pixels apart, from x = 4 at 4, 24,
    // 44, 64 and 84.
    const QRegion before = lcd.SetClipRegion(QRegion(lcd.Rect()));
    for (int n = 1; n <= 5; ++n)
        lcd.DrawBitmapAt(n == lit ? m_cellLit : m_cellUnlit, x + 20 * (n - 1), y);
    lcd.SetClipRegion(before);
}

void CDialingPart::OnHangUp()
{
    // A ringing call is answered or sent to voice mail with its own buttons.
    if (m_face.GetMode() == Ringing)
        return;
    m_face.Trace("OnHangUp\n");
    // The sounds and the tone sequence are stopped before the hang-up is posted, so a number whose
    // tones were still playing is not called afterwards.
    m_face.Sound()->StopSounds();
    StopSequence();
    m_face.KillTimer(kCallTimer);
    // Hung up before the far end answered: cancelled; an answered incoming
    // call still being connected counts as answered.
    EndRecord(m_face.GetMode() == Connecting && !m_incomingCall ? CallOutcome::Cancelled
                                                                : CallOutcome::Answered);
    // Posted after the record is closed. The outcome depends on the mode, so it must be worked out
    // before ShowNotice changes it.
    PostHangUp();
    m_face.ShowNotice(LoadString(IDS_LCD_CALL_ENDED));
}

LRESULT CDialingPart::EventCalleeHangUp(const WindowMessage&)
{
    m_face.Trace("EventCalleeHangUp\n");
    // A ringing caller who gives up is the ringing part's.
    switch (m_face.GetMode()) {
    case InCall:
    case Connecting:
        // The notice's mode change ends the call's record (the leave step).
        m_face.ShowNotice(LoadString(IDS_LCD_PEER_HUNG_UP));
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CDialingPart::EventCallRejected(const WindowMessage& msg)
{
    m_face.Trace("EventCallRejected\n");
    // A non-zero wParam means the message carries a reason as text, which goes both into the
    // record and onto the screen. An incoming call stays Answered even then.
    if (msg.wParam != 0) {
        const QByteArray reason = msg.ReadText(kAtomBufferDefault);
        EndRecord(m_incomingCall ? CallOutcome::Answered : CallOutcome::RejectedByService, reason);
        m_face.ShowNotice(reason + "<N>");
    } else {
        // The far end's SIP status, when it gave one, tells busy from
        // declined.
        const int status = static_cast<int>(msg.lParam);
        // A status of 0 means none was given, and an outgoing call then counts as Failed. For an
        // incoming call the status is not looked at, because the person had already answered.
        EndRecord(m_incomingCall || status == 0 ? Unfinished() : CCallHistory::OutcomeForSipStatus(status));
        m_face.ShowNotice(LoadString(m_incomingCall ? IDS_LCD_INCOMING_FAILED : IDS_LCD_OUTGOING_FAILED));
    }
    return 0;
}

void CDialingPart::ConnectAnswered(const QByteArray& number, const QByteArray& name)
{
    // The peer fields are set first, because ShowConnecting builds its incoming text from them.
    m_peerNumber = number;
    m_peerName = name;
    ShowConnecting(true);
}

QByteArray CDialingPart::PartyText() const
{
    return m_peerName.isEmpty() ? m_peerNumber : m_peerName;
}

void CDialingPart::BeginRecord(CallDirection direction, const QByteArray& number, const QByteArray& name)
{
    // Without a history no record is begun, and as long as m_recordId is 0 MarkAnswered and End
    // are skipped.
    if (m_history)
        m_recordId = m_history->Begin(direction, number, name);
}

CallOutcome CDialingPart::Unfinished() const
{
    // An incoming call the person answered stays answered, however its
    // connection ended; an outgoing one that never connected failed.
    return m_incomingCall ? CallOutcome::Answered : CallOutcome::Failed;
}

// The first outcome wins: the id is set to 0 here, so a second call for the same phone call, such
// as the one from LeaveMode, does nothing.
void CDialingPart::EndRecord(CallOutcome outcome, const QByteArray& reason)
{
    if (m_history && m_recordId)
        m_history->End(m_recordId, outcome, reason);
    m_recordId = 0;
}

// ---- tables --------------------------------------------------------------------

int CDialingPart::ToneFor(char c)
{
    // Indexed by the digit itself, starting at 0. The resource numbers do not run in step with the
    // digits: 7 plays 325, 8 plays 337 and 9 plays 327, so they cannot be calculated.
    static constexpr int kTones[] = {316, 318, 320, 321, 322, 323, 324, 325, 337, 327};
    c = TelephoneDigit(c);
    if (c >= '0' && c <= '9')
        return kTones[c - '0'];
    if (c == '*')
        return 326;
    if (c == '#')
        return 328;
    return 0;
}

// The command of the button that belongs to a character: '7' gives kCmdKey1 + 6, and a letter
// gives the button of its digit. 0 means there is no such button, and OnKeyUp uses that to pass
// the key on.
int CDialingPart::KeyCommandFor(char c)
{
    c = TelephoneDigit(c);
    if (c == '0')
        return kCmdKey0;
    if (c >= '1' && c <= '9')
        return kCmdKey1 + (c - '1');
    if (c == '*')
        return kCmdStar;
    if (c == '#')
        return kCmdPound;
    return 0;
}

} // namespace zelto
