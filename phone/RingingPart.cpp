#include "phone/RingingPart.h"

#include "base/DoNotDisturb.h"
#include "base/PhoneNumber.h"
#include "base/SettingsRecords.h"
#include "contacts/CallHistory.h"
#include "messages/SoundPlayer.h"
#include "phone/DialingPart.h"
#include "phone/LcdScreen.h"
#include "phone/ScreenRegions.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/Periods.h"
#include "skin/SkinButton.h"

#include <algorithm>

namespace zelto {

using namespace PhoneIds;

namespace {

constexpr int kTickMs = 1000;
// Where the count-down's indicator stands on the screen.
constexpr QPoint kCountdownIndicator(164, 126);

// The buttons a ringing call turns off (window-disabled) and those it only
// greys (skin-disabled).
constexpr int kRingingOff[] = {kCmdVolumeDown, kCmdVolumeUp, kCmdMicUp, kCmdMicDown, kCmdCall, kCmdKey1,
                               kCmdKey2,       kCmdKey3,     kCmdKey4,  kCmdKey5,    kCmdKey6, kCmdKey7,
                               kCmdKey8,       kCmdKey9,     kCmdKey0,  kCmdPound,   kCmdStar};
constexpr int kRingingGrey[] = {kCmdMessages, kCmdAccount, kCmdPhoneBook, kCmdHelp, kCmdOptions};

// A call rings only while none rings, is being connected or is up.
bool BusyMode(int mode)
{
    return mode == Ringing || mode == InCall || mode == Connecting;
}

} // namespace

CRingingPart::CRingingPart(IPhoneFace& face, CDialingPart& dialing) : CPhonePart(face), m_dialing(dialing)
{}

QList<int> CRingingPart::Commands() const
{
    return {kCmdAnswer, kCmdVoiceMail};
}

QList<int> CRingingPart::Timers() const
{
    return {kCountdownTimer};
}

QList<uint32_t> CRingingPart::Messages() const
{
    // The far end's hang-up is the dialing part's too: each acts only in
    // its own modes.
    return {WM_INCOMING_CALL, HANGUP_EVENT};
}

QList<int> CRingingPart::Modes() const
{
    return {Ringing};
}

void CRingingPart::OnCommand(int command)
{
    if (command == kCmdAnswer)
        OnAnswerCall();
    else if (command == kCmdVoiceMail)
        OnTakeMessage();
}

void CRingingPart::OnTimer(int id)
{
    if (id == kCountdownTimer)
        CountdownTick();
    else
        m_face.KillTimer(id);
}

LRESULT CRingingPart::OnMessage(const WindowMessage& msg)
{
    switch (msg.id) {
    case WM_INCOMING_CALL:
        return EventIncomingCall(msg);
    case HANGUP_EVENT:
        return EventCalleeHangUp(msg);
    default:
        return 0;
    }
}

bool CRingingPart::ShowScreen(int mode)
{
    if (mode != Ringing)
        return false;
    CLcdScreen& lcd = m_face.Lcd();
    lcd.SetText(m_incomingText + "<N><N>");
    lcd.SetLine(7, LoadString(IDS_LCD_COUNTDOWN_INDENT) + m_countdownText);
    return false;
}

void CRingingPart::LeaveMode(int mode, int next)
{
    if (mode != Ringing)
        return;
    EndRinging();
    // Answered, the record goes on; a ring that ended some other way
    // (the phone went offline) is over.
    if (next != Connecting)
        m_dialing.EndRecord(CallOutcome::CallerGaveUp);
}

LRESULT CRingingPart::EventCalleeHangUp(const WindowMessage&)
{
    if (m_face.GetMode() != Ringing)
        return 0;
    // The caller gave up: the ring ends, and nothing goes to voice mail
    // (the dialing part traces the message).
    m_dialing.EndRecord(CallOutcome::CallerGaveUp);
    m_face.EnterMode(Idle);
    return 0;
}

int CRingingPart::ResponseSeconds(qint64 given)
{
    // No response time (or none that makes sense) would ring for ever.
    if (given <= 0)
        return kDefaultResponseSeconds;
    return ResponseTimePeriodMs(given) / 1000;
}

int CRingingPart::CountdownCell(int remaining, int responseTime)
{
    int c = remaining;
    if (responseTime > 5) {
        int step = responseTime / 5;
        if (step == 1)
            step = 2;
        c = remaining / step;
    }
    if (c == 5)
        c = 4;
    return std::clamp(5 - c, 1, 5);
}

void CRingingPart::SendStraightToVoiceMail(const QByteArray& caller, CallOutcome outcome)
{
    m_face.PostToController(WM_TAKE_MESSAGE);
    CCallHistory* history = m_dialing.History();
    if (!history)
        return;
    const QByteArray number = StripNumber(caller);
    const qint64 id = history->Begin(CallDirection::Incoming, number.isEmpty() ? caller : number,
                                     number.isEmpty() ? QByteArray() : m_face.NameForNumber(number));
    history->End(id, outcome);
}

LRESULT CRingingPart::EventIncomingCall(const WindowMessage& msg)
{
    // The text is read (and so let go) whatever happens to the call.
    const QByteArray caller = msg.ReadText(21);
    // The person asked for quiet: nothing rings, shows or comes forward,
    // whatever else goes on.
    if (m_dnd && m_dnd->IsOn()) {
        m_face.Trace("EventIncomingCall do not disturb\n");
        SendStraightToVoiceMail(caller, CallOutcome::VoiceMailDoNotDisturb);
        return 0;
    }
    if (BusyMode(m_face.GetMode())) {
        m_face.Trace("EventIncomingCall ignored\n");
        SendStraightToVoiceMail(caller, CallOutcome::VoiceMailOtherCall);
        return 0;
    }
    m_face.Trace("EventIncomingCall accepted\n");
    m_soundFree = m_face.Sound()->CountFreeWaveOutputs() > 0;
    const QByteArray stripped = StripNumber(caller);
    if (IsNanpNumber(stripped))
        m_callerNumber = DisplayForm(stripped);
    else if (IsPhoneNumber(caller))
        m_callerNumber = caller;
    else
        m_callerNumber = LoadString(IDS_UNKNOWN);
    m_callerName = stripped.isEmpty() ? QByteArray() : m_face.NameForNumber(stripped);

    m_responseTime = ResponseSeconds(static_cast<qint64>(msg.lParam));
    m_remaining = m_responseTime;
    m_countdownText = FormatText(StringText(IDS_LCD_COUNTDOWN), m_remaining);
    m_dialing.BeginRecord(CallDirection::Incoming, stripped.isEmpty() ? caller : stripped, m_callerName);
    m_incomingText = m_callerName.isEmpty()
                         ? FormatText(StringText(IDS_LCD_INCOMING), m_callerNumber.constData())
                         : FormatText(StringText(IDS_LCD_INCOMING_NAMED), m_callerName.constData(),
                                      m_callerNumber.constData());

    // Whatever showed is left first (a number being dialed is dropped, a
    // message that plays stops), so nothing it puts away ends the ring.
    CLcdScreen& lcd = m_face.Lcd();
    lcd.SetClipRegion(ScreenRegions::Screen());
    m_face.EnterMode(Ringing);
    m_ringing = true;
    m_face.SetNotifyBlink(true);
    m_face.ActivatePhone();
    for (int command : {kCmdAnswer, kCmdVoiceMail})
        if (SkinButton* button = m_face.Button(command))
            button->show();

    if (SkinButton* answer = m_face.Button(kCmdAnswer))
        m_soundFree ? answer->Enable() : answer->Disable();
    if (m_soundFree) {
        const Preferences* prefs = m_face.Prefs();
        if (!prefs || prefs->CallBeep)
            m_face.Sound()->Ring(prefs ? prefs->WaveNewCall : QByteArray());
    } else {
        m_face.DrawAlertLine(LoadString(IDS_ALERT_SOUND_BUSY));
    }

    // What the ringing region leaves of the earlier text is wiped.
    const QRegion before = lcd.SetClipRegion(ScreenRegions::Ringing());
    lcd.ClearAtNextPaint(before.subtracted(ScreenRegions::Ringing()));
    m_face.RefreshLcd();
    m_face.SetTimer(kCountdownTimer, kTickMs);
    SetRingingControls(true);

    if (m_face.WindowHidden())
        m_face.NotifyRinging(m_callerName.isEmpty()
                                 ? QString::fromLocal8Bit(m_callerNumber)
                                 : QString::fromLocal8Bit(m_callerName + " at " + m_callerNumber));
    return 0;
}

void CRingingPart::CountdownTick()
{
    if (m_face.GetMode() != Ringing) {
        m_face.KillTimer(kCountdownTimer);
        return;
    }
    --m_remaining;
    if (m_remaining > 0) {
        if (!m_soundFree) {
            m_soundFree = m_face.Sound()->CountFreeWaveOutputs() > 0;
            if (m_soundFree) {
                if (SkinButton* answer = m_face.Button(kCmdAnswer))
                    answer->Enable();
                m_face.DrawAlertLine(QByteArray());
            }
        }
        m_countdownText = FormatText(StringText(IDS_LCD_COUNTDOWN), m_remaining);
        m_face.RefreshLcd();
        m_dialing.DrawIndicator(kCountdownIndicator.x(), kCountdownIndicator.y(),
                                CountdownCell(m_remaining, m_responseTime));
        return;
    }
    // The response time is up (at 0, or below should a tick be late).
    TakeMessage(CallOutcome::VoiceMailByCountDown);
    m_face.DrawAlertLine(QByteArray());
}

void CRingingPart::OnAnswerCall()
{
    // Only a ringing call, and only while the answer button can be pressed
    // (the notification's action may come late, or while the sound device
    // is held by another program).
    if (m_face.GetMode() != Ringing || !m_soundFree)
        return;
    m_face.Trace("OnAnswerCall\n");
    m_face.PostToController(WM_ACCEPT_CALL);
    // Leaving the ringing screen ends the ring.
    m_dialing.ConnectAnswered(m_callerNumber, m_callerName);
}

void CRingingPart::OnTakeMessage()
{
    TakeMessage(CallOutcome::VoiceMailByPerson);
}

void CRingingPart::TakeMessage(CallOutcome outcome)
{
    if (m_face.GetMode() != Ringing)
        return;
    m_face.Trace("OnTakeMessage\n");
    m_dialing.EndRecord(outcome);
    m_face.PostToController(WM_TAKE_MESSAGE);
    m_face.ShowNotice(LoadString(IDS_LCD_SENT_TO_VOICEMAIL)); // the ring ends with the ringing screen
}

void CRingingPart::EndRinging()
{
    if (!m_ringing)
        return;
    m_ringing = false;
    m_face.KillTimer(kCountdownTimer);
    m_face.Sound()->StopSounds();
    m_face.DrawAlertLine(QByteArray());
    // Unread messages keep the blink.
    m_face.SetNotifyBlink(false);
    m_face.RefreshTray();
    m_face.CloseRingingNotice();
    for (int command : {kCmdAnswer, kCmdVoiceMail})
        if (SkinButton* button = m_face.Button(command))
            button->hide();
    SetRingingControls(false);
    m_face.Lcd().SetClipRegion(ScreenRegions::Screen());
}

void CRingingPart::SetRingingControls(bool ringing)
{
    for (int command : kRingingOff)
        if (SkinButton* button = m_face.Button(command))
            button->setEnabled(!ringing);
    for (int command : {kCmdMinimize, kCmdHide})
        if (!ringing)
            if (SkinButton* button = m_face.Button(command))
                button->setEnabled(true);
    for (int command : kRingingGrey)
        if (SkinButton* button = m_face.Button(command))
            ringing ? button->Disable() : button->Enable();
}

} // namespace zelto
