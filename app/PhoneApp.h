#pragma once

#include "session/MainWnd.h"

#include <QString>

#include <QStringList>

#include <functional>
#include <memory>

namespace zelto {

class CSessionEnd;
class CSleepWatch;
class CSingleInstance;

// The application object: turns tracing on, makes sure one copy runs per
// user, creates the controller and ends the process when the controller's
// window is gone. main() owns the Qt application object and runs the loop.
class CPhoneApp {
public:
    // How many times a copy started by an update looks for the old one to
    // have left (a second apart).
    static constexpr int kHandOverAttempts = 15;
    explicit CPhoneApp(CMainWnd::PhoneWindowFactory phoneFactory = {});
    ~CPhoneApp();

    // false: end the process at once (another copy runs, or start-up
    // failed); the loop must not run.
    bool InitInstance();
    int ExitInstance();

    CMainWnd* MainWindow() const { return m_main.get(); }

    static constexpr int kSleepWatchDelayMs = 2000;

    // How long a second copy waits for a closing one; tests shorten it.
    void SetSingleInstanceWait(int attempts, int waitMs)
    {
        m_attempts = attempts;
        m_waitMs = waitMs;
    }

    // Files named on the command line (phone book cards): opened by this
    // copy once it runs, or handed to the copy already running.
    void SetFilesToOpen(const QStringList& files) { m_files = files; }
    // Opens one file; called on the GUI thread, after start-up, for this
    // copy's files and for those a second copy hands over.
    void SetOpenFileHandler(std::function<void(const QString&)> open) { m_open = std::move(open); }

    // A phone link or number from the command line ("tel:", "callto:" or
    // a bare number): handed to the copy already running, or shown by this
    // one once it runs. Never dialled by itself.
    void SetPhoneLink(const QString& argument) { m_link = argument; }
    // Puts a number in the dialing display; called on the GUI thread after
    // start-up, for this copy's link and for those a second copy hands over.
    void SetDialHandler(std::function<void(const QByteArray&)> dial) { m_dial = std::move(dial); }

    // How a notice reaches the user; without one it goes to standard error.
    void SetNoticeHandler(std::function<void(const QString&)> notice) { m_notice = std::move(notice); }

private:
    void ShowSecretStoreNotice();

    CMainWnd::PhoneWindowFactory m_phoneFactory;
    std::function<void(const QString&)> m_notice;
    std::function<void(const QString&)> m_open;
    QStringList m_files;
    QString m_link;
    std::function<void(const QByteArray&)> m_dial;
    std::unique_ptr<CSingleInstance> m_instance;
    std::unique_ptr<CSessionEnd> m_sessionEnd;
    std::unique_ptr<CSleepWatch> m_sleepWatch;
    std::unique_ptr<CMainWnd> m_main;
    // The pipe to give the old copy the word on, after an update; -1 none.
    int m_handOverChannel = -1;
    int m_attempts = 5;
    int m_waitMs = 1000;
};

} // namespace zelto
