// The automatic update: the announcement and its prompt, the download, the
// checks of the package, the swap of the program file and the hand-over to
// the new program.

#include "session/AutoUpdater.h"

#include "base/UpdatePackage.h"
#include "base/UserPrompt.h"
#include "base/Utility.h"
#include "platform/AtomicFile.h"
#include "platform/HandOver.h"
#include "platform/ProgramSwap.h"
#include "platform/SingleInstance.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "protocol/HttpClient.h"
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace zelto {

CAutoUpdater::CAutoUpdater(ISessionHost& host) : CSessionPart(host)
{}

CAutoUpdater::~CAutoUpdater()
{
    // A download still running is abandoned; its worker holds its own
    // reference and ends by itself.
    if (m_updateRequest)
        m_updateRequest->cancel = 1;
}

QList<uint32_t> CAutoUpdater::Messages() const
{
    return {WM_AUTO_UPDATE};
}

QList<int> CAutoUpdater::Timers() const
{
    return {kUpdateIdleTimer, kHandOverTimer};
}

QList<int> CAutoUpdater::Requests() const
{
    return {kUpdateRequest};
}

LRESULT CAutoUpdater::OnMessage(const WindowMessage& msg)
{
    return msg.id == WM_AUTO_UPDATE ? OnAutoUpdate(msg) : 0;
}

void CAutoUpdater::OnTimer(int id)
{
    switch (id) {
    case kUpdateIdleTimer:
        m_host.KillTimer(kUpdateIdleTimer);
        StartNewProgram();
        break;
    case kHandOverTimer:
        m_host.KillTimer(kHandOverTimer);
        OnHandOverTimeout();
        break;
    default:
        break;
    }
}

const HttpRequest* CAutoUpdater::RunningRequest(int requestId) const
{
    return requestId == kUpdateRequest ? m_updateRequest.get() : nullptr;
}

void CAutoUpdater::OnRequestComplete(int requestId, int status)
{
    if (requestId == kUpdateRequest && m_updateRequest)
        OnUpdateComplete(status);
}

QString CAutoUpdater::ProgramPath() const
{
    return m_programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_programPath;
}

LRESULT CAutoUpdater::OnAutoUpdate(const WindowMessage& msg)
{
    m_host.Util().Trace("OnAutoUpdate\n");
    if (msg.lParam == 1) {
        StartNewProgram();
        return 0;
    }
    if (msg.lParam == 2 || msg.lParam == 3) {
        // The new program gave its word (3), or ended without it (2).
        if (msg.lParam == 3)
            HandOverConfirmed();
        else if (m_handOverPending)
            HandOverFailed();
        return 0;
    }
    const QByteArray url = m_host.NewVersionUrl();
    if (m_host.Closed() || url.isEmpty())
        return 0;
    // One prompt at a time, never one inside another's loop: an
    // announcement while a prompt or notice is open, the package is on its
    // way or the new copy is starting is remembered, and taken up once
    // that is over. The newest address is the one kept.
    if (UpdateBusy()) {
        m_announcedAgain = true;
        return 0;
    }
    // That package is installed and waits for its restart.
    if (url == m_pendingUrl)
        return 0;
    QString why;
    if (!CProgramSwap::MayReplace(ProgramPath(), &why)) {
        // Said once per version: a quiet server announces at every login.
        if (url == m_noticedUrl)
            return 0;
        m_noticedUrl = url;
        m_host.Util().Trace("Update not installed: " + why.toLocal8Bit() + "\n");
        m_updateNoticeOpen = true;
        m_host.Prompt().ShowMessage(LoadString(IDS_MSG_UPDATE_BY_PACKAGES));
        m_updateNoticeOpen = false;
        UpdateStepDone(url);
        return 0;
    }
    m_updatePromptOpen = true;
    const bool upgrade = m_host.Prompt().AskUpgrade();
    m_updatePromptOpen = false;
    if (!upgrade || m_host.Closed()) {
        UpdateStepDone(url);
        return 0;
    }

    m_updatingUrl = url;
    m_updateUrl.SetUrl(url);
    m_updateRequest = m_host.NewRequest(kUpdateRequest, &m_updateUrl);
    if (!m_host.StartRequest(m_updateRequest)) {
        // Not a scheme the client speaks: no completion will come.
        m_host.Util().Trace("Update address refused\n");
        m_updateRequest.reset();
        UpdateStepDone(url);
    }
    return 0;
}

bool CAutoUpdater::UpdateBusy() const
{
    return m_updatePromptOpen || m_updateNoticeOpen || m_updateRequest || m_handOverPending;
}

void CAutoUpdater::UpdateStepDone(const QByteArray& handledUrl)
{
    if (!m_announcedAgain || m_host.Closed())
        return;
    m_announcedAgain = false;
    // The same package announced again asks nothing more; another one is
    // taken up as a new announcement.
    if (m_host.NewVersionUrl() != handledUrl)
        m_host.PostToController(WM_AUTO_UPDATE, 0, 0);
}

void CAutoUpdater::OnUpdateComplete(int status)
{
    const QByteArray package = m_updateRequest->body;
    m_updateRequest.reset();
    const QByteArray url = m_updatingUrl;
    m_updatingUrl.clear();
    if (status != 200 || package.isEmpty()) {
        m_host.Util().TraceF("Update download failed, status %d\n", status);
        m_host.Prompt().ShowMessage(LoadString(IDS_MSG_UPDATE_FAILED));
        UpdateStepDone(url);
        return;
    }
    // The package as received, for a look after a failure.
    const QString packageFile = QDir::current().filePath(QStringLiteral("msg/zelto.cab"));
    if (!WriteFileAtomically(packageFile, package))
        m_host.Util().Trace("Update package not kept\n");
    if (!InstallUpdate(package)) {
        m_host.Prompt().ShowMessage(LoadString(IDS_MSG_UPDATE_FAILED));
        UpdateStepDone(url);
        return;
    }
    m_pendingUrl = url;
    m_host.PostToController(WM_AUTO_UPDATE, 0, 1);
    UpdateStepDone(url);
}

bool CAutoUpdater::InstallUpdate(const QByteArray& package)
{
    QString error;
    QByteArray envelope;
    if (!UpdatePackage::Expand(package, &envelope, &error)) {
        m_host.Util().Trace("Update package refused: " + error.toLocal8Bit() + "\n");
        return false;
    }
    const QByteArray key = m_publisherKey.isEmpty() ? BuiltInPublisherKey() : m_publisherKey;
    QByteArray program;
    QByteArray version;
    // A package must be newer than what would run next: the running
    // version, or the one installed and waiting for its restart.
    QByteArray floor = CUtility::VersionText4();
    if (!m_pendingVersion.isEmpty() && UpdatePackage::CompareVersions(m_pendingVersion, floor) > 0)
        floor = m_pendingVersion;
    if (!UpdatePackage::Open(envelope, key, floor, &program, &version, &error)) {
        m_host.Util().Trace("Update package refused: " + error.toLocal8Bit() + "\n");
        return false;
    }
    // The bytes just verified are the bytes written.
    const QString target = ProgramPath();
    // Over an update still waiting for its restart, the previous version
    // kept is the running program's, not the waiting one's.
    const bool keepPrevious = !m_pendingVersion.isEmpty();
    if (!CProgramSwap::MayReplace(target, &error) ||
        !CProgramSwap::Swap(target, program, &error, keepPrevious)) {
        m_host.Util().Trace("Update not installed: " + error.toLocal8Bit() + "\n");
        return false;
    }
    m_pendingVersion = version;
    m_host.Util().Trace("Update to version " + version + " installed\n");
    return true;
}

void CAutoUpdater::StartNewProgram()
{
    if (m_handOverPending || m_host.Closed())
        return;
    // Never in the middle of a call, a ringing call, an open dialog, or
    // while another package is asked about or on its way.
    const bool idle = m_idleCheck ? m_idleCheck() : !m_host.CallUp();
    if (!idle || m_updatePromptOpen || m_updateNoticeOpen || m_updateRequest) {
        m_host.SetTimer(kUpdateIdleTimer, kUpdateIdleRetryMs);
        return;
    }
    // The hand-over: never two copies logged in or writing the same files.
    // This copy saves, logs out and gives the lock up; the new one takes
    // it, comes up and only then gives its word; without it this copy
    // takes over again with the previous program.
    m_host.Util().Trace("Handing over to the new program\n");
    m_handOverPending = true;
    m_host.KillTimer(kUpdateIdleTimer);
    // Saved, logged out, the session and the call engine stopped.
    m_engineBeforeHandOver = m_host.LeaveForHandOver();
    if (m_instance)
        m_instance->Release();

    const QString program = ProgramPath();
    const QString folder = QFileInfo(program).absolutePath();
    m_handOver = std::make_unique<CHandOver>();
    if (!m_handOver->Open()) {
        m_host.Util().Trace("Hand-over: no pipe\n");
        HandOverFailed();
        return;
    }
    // Acted on from the queue: the pipe's object goes in either case.
    m_handOver->SetResultHandler(
        [this](bool said) { m_host.PostToController(WM_AUTO_UPDATE, 0, said ? 3 : 2); });
    const QStringList arguments{m_handOver->Argument()};
    bool started = false;
    int error = 0;
    m_newProgramPid = 0;
    if (m_programStarter) {
        started = m_programStarter(program, arguments);
    } else {
        started = QProcess::startDetached(program, arguments, folder, &m_newProgramPid);
        error = started ? 0 : errno;
    }
    m_handOver->Started();
    m_host.Util().TraceF("%s %s  hh= %d, jj = %d\n", program.toLocal8Bit().constData(),
                         folder.toLocal8Bit().constData(), started ? 1 : 0, error);
    if (!started) {
        HandOverFailed();
        return;
    }
    m_host.SetTimer(kHandOverTimer, kHandOverWaitMs);
}

void CAutoUpdater::HandOverConfirmed()
{
    if (!m_handOverPending)
        return;
    m_host.Util().Trace("New program is running\n");
    m_host.KillTimer(kHandOverTimer);
    m_handOverPending = false;
    m_handOver.reset();
    m_host.CloseHandedOver();
}

void CAutoUpdater::OnHandOverTimeout()
{
    if (!m_handOverPending)
        return;
    m_host.Util().Trace("New program gave no word in time\n");
    HandOverFailed();
}

void CAutoUpdater::HandOverFailed()
{
    m_host.KillTimer(kHandOverTimer);
    // A word that comes now finds nobody; a new program still starting
    // ends, so that the lock comes back.
    m_handOver.reset();
    if (m_newProgramPid > 0)
        ::kill(static_cast<pid_t>(m_newProgramPid), SIGKILL);
    m_newProgramPid = 0;
    m_handOverPending = false;
    m_pendingUrl.clear();
    m_pendingVersion.clear();

    QString error;
    if (CProgramSwap::Restore(ProgramPath(), &error))
        m_host.Util().Trace("New program did not start; previous program restored\n");
    else
        m_host.Util().Trace("New program did not start; restore failed: " + error.toLocal8Bit() + "\n");

    bool ours = !m_instance;
    for (int i = 0; m_instance && i < kLockBackTries; ++i) {
        if ((ours = m_instance->Reclaim()))
            break;
        QThread::msleep(kLockBackWaitMs);
    }
    if (!ours) {
        // Another copy took the lock meanwhile: it runs, this one leaves
        // without writing anything.
        m_host.Util().Trace("Hand-over: another copy holds the lock; leaving\n");
        m_host.CloseHandedOver();
        return;
    }
    m_host.ComeBackAfterHandOver(m_engineBeforeHandOver);
    m_host.Prompt().ShowMessage(LoadString(IDS_MSG_UPDATE_NOT_STARTED));
    UpdateStepDone(m_host.NewVersionUrl());
}

} // namespace zelto
