// The phone window's web-page and window commands, the phone book, the
// desktop notifications, and what it lends of the tray part (CTrayPart).

#include "phone/GuiWnd.h"

#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "phone/TrayPart.h"

#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "platform/WebOpener.h"
#include "resources/StringTable.h"

namespace zelto {

bool CGuiWnd::NotifyBlink() const
{
    return m_trayPart->NotifyBlink();
}

bool CGuiWnd::BlinkPhase() const
{
    return m_trayPart->BlinkPhase();
}

bool CGuiWnd::OfflineIcon() const
{
    return m_trayPart->OfflineIcon();
}

// SetStatusLine reads the do-not-disturb setting again and rebuilds the stored line, so it has to
// run before DrawStatusLine, which only paints what is stored.
void CGuiWnd::ShowDoNotDisturb()
{
    SetStatusLine();
    DrawStatusLine();
    m_trayPart->ShowDoNotDisturb();
}

void CGuiWnd::OnMenuShow()
{
    Trace("OnMenuShow\n");
    // The window has to be visible before it can be activated, so showNormal comes first.
    showNormal();
    raise();
    activateWindow();
    setFocus();
}

void CGuiWnd::OpenWebPage(int formatString)
{
    // A page that cannot be opened is not reported.
    OpenWebAddress(WebPageUrl(formatString));
}

void CGuiWnd::OnMenuHelp()
{
    Trace("OnMenuHelp\n");
    OpenWebPage(IDS_URL_HELP);
}

void CGuiWnd::OnMyZelto()
{
    Trace("OnMyZelto\n");
    OpenWebPage(IDS_URL_MY_ZELTO);
}

void CGuiWnd::OnMenuVisitZelto()
{
    Trace("OnMenuVisitZelto\n");
    OpenWebPage(IDS_URL_HOME);
}

// Works as a toggle: a minimized book is restored, an open one is closed through OnCancel and a
// hidden one is shown.
void CGuiWnd::OnPhoneBook()
{
    Trace("OnPhoneBook\n");
    CPhoneBookWnd* book = PhoneBookWindow();
    if (!book)
        return;
    // Qt counts a minimized window as visible, so this test must precede the next one, which would
    // otherwise close the book instead of restoring it.
    if (book->isVisible() && book->isMinimized()) {
        book->showNormal();
        return;
    }
    if (book->isVisible()) {
        book->OnCancel();
        return;
    }
    book->ShowBook();
    // Sets calling from the session state at this moment; later changes reach the book through
    // EventStateTransition.
    m_sessionState == Ready ? book->EnableCalling() : book->DisableCalling();
}

bool CGuiWnd::WindowHidden() const
{
    return !isVisible() || isMinimized();
}

void CGuiWnd::SetNotifyBlink(bool on)
{
    m_trayPart->SetNotifyBlink(on);
}

void CGuiWnd::RefreshTray()
{
    m_trayPart->RefreshTray();
}

void CGuiWnd::Notify(const QString& summary, const QString& body)
{
    m_services.notifier->Notify(summary, body);
}

void CGuiWnd::NotifyRinging(const QString& body)
{
    // The actions do what the window's buttons do.
    const WindowHandle self = Handle();
    // The callback holds the window's handle, not its pointer, and only posts a command, so the
    // call is handled from the message queue and not inside the notifier. An action with another
    // name is ignored.
    m_services.notifier->NotifyCall(QStringLiteral("Incoming call"), QStringLiteral("From ") + body,
                                    [self](const QString& action) {
                                        if (action == QLatin1String("answer"))
                                            PostMessage(self, WM_COMMAND, kCmdAnswer);
                                        else if (action == QLatin1String("voicemail"))
                                            PostMessage(self, WM_COMMAND, kCmdVoiceMail);
                                    });
}

void CGuiWnd::CloseRingingNotice()
{
    m_services.notifier->CloseCall();
}

// The supplied lookup has the last word: when it is set, its answer is returned even if empty, and
// the phone book is not asked.
QByteArray CGuiWnd::NameForNumber(const QByteArray& number) const
{
    if (m_services.nameForNumber)
        return m_services.nameForNumber(number);
    return m_phoneBook ? m_phoneBook->NameForNumber(number) : QByteArray();
}

} // namespace zelto
