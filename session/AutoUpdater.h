#pragma once

#include "protocol/Url.h"
#include "session/SessionPart.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelto {

class CHandOver;
class CSingleInstance;

// The automatic update: the announcement and its prompt, the download, the
// checks of the package, the swap of the program file and the hand-over to
// the new program (WM_AUTO_UPDATE, timers 120 and 121, kUpdateRequest).
class CAutoUpdater : public CSessionPart {
public:
    enum Timer : int {
        // The installed update waits for an idle phone before restarting.
        kUpdateIdleTimer = 120,
        // The new copy has this long to say it is alive.
        kHandOverTimer = 121,
    };
    static constexpr int kUpdateIdleRetryMs = 2000;
    static constexpr int kHandOverWaitMs = 10000;
    // After a failed hand-over, how often and how far apart the lock is
    // asked for again (the new program that was killed lets it go).
    static constexpr int kLockBackTries = 60;
    static constexpr int kLockBackWaitMs = 50;

    explicit CAutoUpdater(ISessionHost& host);
    ~CAutoUpdater() override;

    QList<uint32_t> Messages() const override;
    QList<int> Timers() const override;
    QList<int> Requests() const override;
    LRESULT OnMessage(const WindowMessage& msg) override;
    void OnTimer(int id) override;
    const HttpRequest* RunningRequest(int requestId) const override;
    void OnRequestComplete(int requestId, int status) override;

    // The program file an update replaces: the running program's unless a
    // test points it elsewhere.
    void SetProgramPath(const QString& path) { m_programPath = path; }
    QString ProgramPath() const;
    // The key packages must be signed with: the one built in, unless a test
    // (built with its own key pair) gives its own.
    void SetPublisherKey(const QByteArray& key) { m_publisherKey = key; }
    // Whether the phone may restart now (no call, no ringing, no open
    // dialog); the GUI installs it. Without one: no call up.
    void SetIdleCheck(std::function<bool()> check) { m_idleCheck = std::move(check); }
    // Starts the new program with its arguments, in its folder; true when
    // it started. By default a detached process.
    using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
    void SetProgramStarter(ProgramStarter starter) { m_programStarter = std::move(starter); }
    // The lock that keeps one copy running: given up while a new program
    // takes over, taken back when it does not. None in tests of the
    // controller alone.
    void SetSingleInstance(CSingleInstance* instance) { m_instance = instance; }
    // The new copy gave its word: this one, logged out and saved already,
    // closes without writing anything.
    void HandOverConfirmed();
    bool UpdateRunning() const { return m_updateRequest != nullptr; }
    bool HandOverPending() const { return m_handOverPending; }

private:
    LRESULT OnAutoUpdate(const WindowMessage& msg);
    void OnUpdateComplete(int status);
    bool InstallUpdate(const QByteArray& package);
    bool UpdateBusy() const;
    // A prompt, notice, download or hand-over for `handledUrl` is over: an
    // announcement that came meanwhile is taken up.
    void UpdateStepDone(const QByteArray& handledUrl);
    void StartNewProgram();
    void OnHandOverTimeout();
    // No word from the new program: the lock, the previous program and
    // the session come back, and the user is told.
    void HandOverFailed();

    QString m_programPath;
    QByteArray m_publisherKey;
    std::function<bool()> m_idleCheck;
    ProgramStarter m_programStarter;
    CUrl m_updateUrl;
    std::shared_ptr<HttpRequest> m_updateRequest;
    bool m_updatePromptOpen = false;
    bool m_updateNoticeOpen = false;
    bool m_handOverPending = false;
    // An announcement came while another was being handled.
    bool m_announcedAgain = false;
    // The address the installed copy's notice was shown for.
    QByteArray m_noticedUrl;
    // The package being downloaded; the one installed and waiting for the
    // restart, with its version.
    QByteArray m_updatingUrl;
    QByteArray m_pendingUrl;
    QByteArray m_pendingVersion;
    CSingleInstance* m_instance = nullptr;
    std::unique_ptr<CHandOver> m_handOver;
    qint64 m_newProgramPid = 0;
    bool m_engineBeforeHandOver = false;
};

} // namespace zelto
