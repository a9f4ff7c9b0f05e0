#pragma once

#include "app/SettingsRecords.h"
#include "app/SettingsStore.h"
#include "app/Utility.h"
#include "platform/MessageWindow.h"
#include "session/SessionState.h"

#include <functional>
#include <memory>

namespace zelto {

// The hidden controller: owns the settings records, the trace, and (as the
// client grows) the server link, the message store and the call engine; it
// creates the phone window and is the target of every user message of the
// other windows. It never touches a widget: the phone window is made by a
// factory the application installs.
//
// This is the controller's start-up and shutdown path; the session itself
// (boot, login, heartbeat, event dispatch) joins it later.
class CMainWnd : public CMessageWindow {
public:
    using PhoneWindowFactory = std::function<std::unique_ptr<CMessageWindow>(CMainWnd&)>;

    explicit CMainWnd(PhoneWindowFactory phoneFactory = {});
    ~CMainWnd() override;

    // The controller's close routine: save the message store and the
    // settings, close the server socket; never sends anything.
    void CloseZelto();

    Identity& GetIdentity() { return m_identity; }
    Preferences& GetPreferences() { return m_prefs; }
    ServerInfo& GetServerInfo() { return m_serverInfo; }
    SessionState State() const { return m_state; }
    CUtility& Util() { return m_util; }
    const CSettingsStore& SettingsStore() const { return m_settingsStore; }
    WindowHandle PhoneWindow() const { return m_phone ? m_phone->Handle() : 0; }

    // Called once the controller's window is gone: the application ends
    // its message loop.
    void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

    static constexpr int kExitTimer = 105;
    static constexpr int kExitWaitMs = 1000;

protected:
    void OnTimer(int id) override;

private:
    void CloseWindow();
    LRESULT OnExit(const UserMessage&);
    LRESULT OnClose(const UserMessage&);
    LRESULT OnQueryEndSession(const UserMessage&);
    LRESULT OnActivatePhone(const UserMessage&);

    CUtility m_util;
    CSettingsStore m_settingsStore{&m_util};
    Identity m_identity;
    Preferences m_prefs;
    ServerInfo m_serverInfo;
    SessionState m_state = Activating;
    std::unique_ptr<CMessageWindow> m_phone;
    std::function<void()> m_onClosed;
    bool m_closed = false;
};

} // namespace zelto
