#include "session/MainWnd.h"

#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QDir>

namespace zelto {

CMainWnd::CMainWnd(PhoneWindowFactory phoneFactory)
{
    On(WM_EXIT, &CMainWnd::OnExit);
    On(WM_CLOSE, &CMainWnd::OnClose);
    On(WM_QUERYENDSESSION, &CMainWnd::OnQueryEndSession);
    On(WM_ACTIVATE_PHONE, &CMainWnd::OnActivatePhone);

    if (m_settingsStore.Load(m_identity, m_prefs) == 1) {
        m_state = Activating;
    } else {
        m_state = NoAccount;
        CSettingsStore::ApplyDefaults(m_prefs);
    }

    // A fresh trace per start, in the installation folder; without one, in
    // the program folder rather than wherever the program was started from.
    const QString programFolder = ProgramFolder();
    QDir().mkpath(programFolder);
    if (CUtility::TraceEnabled()) {
        const QString traceFolder =
            m_prefs.InstallDir.isEmpty() ? programFolder : QString::fromLocal8Bit(m_prefs.InstallDir);
        m_util.StartTraceFile(traceFolder, true);
    }

    QDir::setCurrent(programFolder);

    if (phoneFactory)
        m_phone = phoneFactory(*this);
}

CMainWnd::~CMainWnd()
{
    m_phone.reset();
}

void CMainWnd::CloseZelto()
{
    m_util.Trace("CloseZelto\n");
    m_settingsStore.Save(m_identity, m_prefs);
}

LRESULT CMainWnd::OnExit(const UserMessage&)
{
    m_util.Trace("OnExit\n");
    m_state = Exiting;
    // Not logged in yet: nothing to log out from; the wait still lets a
    // reply arrive once the session sends LOGOUT here.
    SetTimer(kExitTimer, kExitWaitMs);
    return 0;
}

void CMainWnd::OnTimer(int id)
{
    if (id == kExitTimer) {
        KillTimer(kExitTimer);
        PostMessage(WM_CLOSE);
    }
}

void CMainWnd::CloseWindow()
{
    // Both close paths save exactly once, however often they are asked.
    if (m_closed)
        return;
    m_closed = true;
    CloseZelto();
    m_phone.reset();
    if (m_onClosed)
        m_onClosed();
}

LRESULT CMainWnd::OnClose(const UserMessage&)
{
    CloseWindow();
    return 0;
}

LRESULT CMainWnd::OnQueryEndSession(const UserMessage&)
{
    // The desktop session is ending: no LOGOUT, just the saves.
    m_util.Trace("OnQueryEndSession\n");
    CloseWindow();
    return 1;
}

LRESULT CMainWnd::OnActivatePhone(const UserMessage&)
{
    m_util.Trace("OnActivatePhone\n");
    if (m_phone)
        PostMessage(m_phone->Handle(), WM_ACTIVATE_PHONE);
    return 0;
}

} // namespace zelto
