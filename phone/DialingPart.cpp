#include "phone/DialingPart.h"

#include "base/PhoneNumber.h"
#include "base/SettingsRecords.h"
#include "messages/SoundPlayer.h"
#include "phone/GuiWnd.h"
#include "phone/LcdScreen.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/Periods.h"
#include "session/SessionState.h"
#include "skin/SkinButton.h"

namespace zelto {

QList<int> CDialingPart::Commands() const
{
    return {CGuiWnd::kCmdAnswer, CGuiWnd::kCmdVoiceMail};
}

QList<int> CDialingPart::Timers() const
{
    return {CGuiWnd::kCountdownTimer, CGuiWnd::kCallTimer, CGuiWnd::kUnansweredTimer};
}

QList<uint32_t> CDialingPart::Messages() const
{
    return {WM_INCOMING_CALL, HANGUP_EVENT};
}

void CDialingPart::OnCommand(int command)
{
    if (m_face.GetMode() != CGuiWnd::Ringing)
        return;
    if (command == CGuiWnd::kCmdAnswer)
        m_face.PostToController(WM_ACCEPT_CALL);
    else if (command == CGuiWnd::kCmdVoiceMail)
        m_face.PostToController(WM_TAKE_MESSAGE);
}

void CDialingPart::OnTimer(int id)
{
    m_face.KillTimer(id);
    if (id == CGuiWnd::kCountdownTimer)
        EndRinging(); // the response time is up
}

LRESULT CDialingPart::OnMessage(const WindowMessage& msg)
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

void CDialingPart::ShowNotice(const QByteArray& markup)
{
    if (m_face.GetMode() == CGuiWnd::Connecting)
        m_face.Sound()->StopSounds();
    m_face.KillTimer(CGuiWnd::kUnansweredTimer);
    m_face.SetMode(CGuiWnd::Notice);
    if (SkinButton* messages = m_face.Button(CGuiWnd::kCmdMessages))
        messages->Enable();
    if (SkinButton* call = m_face.Button(CGuiWnd::kCmdCall)) {
        call->SelectDefaultImageSet();
        if (call->toolTip() == QLatin1String(StringText(IDS_TIP_HANGUP)))
            call->setToolTip(QString::fromLatin1(StringText(IDS_TIP_CALL)));
    }
    m_face.SetStatusText(markup);
    m_face.Lcd().SetText(markup);
    m_face.Lcd().Paint(false);
    m_face.SetTimer(CGuiWnd::kIdleTimer, 5000);
}

LRESULT CDialingPart::EventIncomingCall(const WindowMessage& msg)
{
    const QByteArray caller = msg.ReadText(kAtomBufferDefault);
    if (CGuiWnd::ModeRank(m_face.GetMode()) >= 4) {
        m_face.Trace("EventIncomingCall ignored\n");
        m_face.PostToController(WM_TAKE_MESSAGE);
        return 0;
    }
    m_face.Trace("EventIncomingCall\n");
    const QString who = CallerForNotice(caller);
    if (m_face.WindowHidden())
        m_face.Notify(QStringLiteral("Incoming call"), QStringLiteral("From ") + who);
    m_face.SetMode(CGuiWnd::Ringing);
    const QByteArray name = m_face.NameForNumber(caller);
    const QByteArray number = caller.isEmpty() ? LoadString(IDS_UNKNOWN) : DisplayForm(StripNumber(caller));
    CLcdScreen& lcd = m_face.Lcd();
    lcd.SetText(name.isEmpty()
                    ? FormatText(StringText(IDS_LCD_INCOMING), number.constData())
                    : FormatText(StringText(IDS_LCD_INCOMING_NAMED), name.constData(), number.constData()));
    const QRegion before = lcd.SetClipRegion(CGuiWnd::RingingRegion());
    lcd.ClearAtNextPaint(before.subtracted(CGuiWnd::RingingRegion()));
    m_face.Button(CGuiWnd::kCmdAnswer)->show();
    m_face.Button(CGuiWnd::kCmdVoiceMail)->show();
    m_face.RefreshLcd();
    m_face.SetNotifyBlink(true);
    m_face.ActivatePhone();
    const Preferences* prefs = m_face.Prefs();
    if (prefs && prefs->CallBeep)
        m_face.Sound()->Ring(prefs->WaveNewCall);
    // The ring ends when the response time is up.
    m_face.SetTimer(CGuiWnd::kCountdownTimer, ResponseTimePeriodMs(msg.lParam));
    return 0;
}

LRESULT CDialingPart::EventCalleeHangUp(const WindowMessage&)
{
    m_face.Trace("EventCalleeHangUp\n");
    if (m_face.GetMode() == CGuiWnd::Ringing)
        EndRinging(); // the caller gave up
    return 0;
}

bool CDialingPart::DialFromPhoneBook(const QByteArray& number)
{
    m_face.Trace("DialFromPhoneBook\n");
    if (!IsPhoneNumber(number) || m_face.GetSessionState() != Ready ||
        CGuiWnd::ModeRank(m_face.GetMode()) >= 4)
        return false;
    // The dial string: a seven-digit number gets the account's area code,
    // a number with an extension only its number part; a North American
    // number of more than three digits is dialled with its leading "1".
    QByteArray dial = StripNumber(number);
    if (IsNanpNumber(dial)) {
        const Identity* identity = m_face.Ident();
        if (dial.size() == 7 && identity)
            dial = identity->DID.left(3) + dial;
    } else if (IsExtensionNumber(dial)) {
        dial = SplitExtension(dial).number;
    }
    if (dial.size() > 3 && !dial.startsWith('0') && !dial.startsWith('1'))
        dial.prepend('1');
    return m_face.PostTextToController(WM_MAKE_CALL, dial);
}

void CDialingPart::EndRinging()
{
    m_face.KillTimer(CGuiWnd::kCountdownTimer);
    if (m_face.GetMode() != CGuiWnd::Ringing)
        return;
    m_face.Sound()->StopSounds();
    m_face.Button(CGuiWnd::kCmdAnswer)->hide();
    m_face.Button(CGuiWnd::kCmdVoiceMail)->hide();
    m_face.SetNotifyBlink(false);
    m_face.SetMode(CGuiWnd::Idle);
    m_face.Lcd().SetClipRegion(CGuiWnd::ScreenRegion());
    m_face.RefreshLcd();
}

} // namespace zelto
