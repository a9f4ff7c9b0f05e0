#include "app/PhoneApp.h"

#include "base/PhoneLink.h"
#include "base/Utility.h"
#include "platform/HandOver.h"
#include "platform/SessionEnd.h"
#include "platform/SingleInstance.h"
#include "platform/SleepWatch.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/AutoUpdater.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace zelto {

CPhoneApp::CPhoneApp(CMainWnd::PhoneWindowFactory phoneFactory) : m_phoneFactory(std::move(phoneFactory))
{}

CPhoneApp::~CPhoneApp()
{
    ExitInstance();
}

bool CPhoneApp::InitInstance()
{
    CUtility::SetTraceEnabled(true);

    const PhoneLink link = m_link.isEmpty() ? PhoneLink{} : ParsePhoneLink(m_link);
    m_instance = std::make_unique<CSingleInstance>(QString::fromLatin1(StringText(IDS_WINDOW_CLASS)));
    m_instance->SetHandOverNumber(link.number);
    // Started by an update: the old copy has saved, logged out and given
    // the lock up; this one takes it, comes up and then gives its word.
    // A program of an older version instead waits for "HANDOVER" on the
    // socket and then leaves by its normal exit.
    int attempts = m_attempts;
    const QStringList arguments = QCoreApplication::arguments();
    m_handOverChannel = CHandOver::ChannelOf(arguments);
    if (CHandOver::IsHandOver(arguments)) {
        if (m_handOverChannel < 0 && m_instance->SayHandOver())
            for (int look = 0; look < kHandOverAttempts && m_instance->OtherCopyRunning(); ++look)
                QThread::msleep(static_cast<unsigned long>(m_waitMs));
        attempts = std::max(attempts, kHandOverAttempts);
    }
    if (!m_instance->Acquire(attempts, m_waitMs, m_files)) {
        // The running copy keeps the trace; this one only says it here.
        if (!link.refusal.isEmpty())
            std::fprintf(stderr, "zelto: phone link refused: %s\n", link.refusal.constData());
        m_instance.reset();
        return false;
    }

    m_main = std::make_unique<CMainWnd>(m_phoneFactory);
    m_main->SetOnClosed([] { QCoreApplication::exit(0); });

    const WindowHandle controller = m_main->Handle();
    if (!m_instance->SocketRefusal().isEmpty())
        m_main->Util().Trace("Single-instance socket not used: " + m_instance->SocketRefusal().toLocal8Bit() +
                             "\n");
    m_instance->SetRefusedPeerHandler([this](long long uid) {
        if (m_main)
            m_main->Util().TraceF("Single-instance socket: a connection of uid %lld dropped\n", uid);
    });
    m_instance->SetActivationHandler(
        [controller] { CMessageWindow::PostMessage(controller, WM_ACTIVATE_PHONE); });
    m_main->Updater().SetSingleInstance(m_instance.get());
    if (m_handOverChannel >= 0) {
        // The word once the loop runs: the phone window made and shown,
        // the session controller started.
        QTimer::singleShot(0, m_instance.get(), [this] {
            const int channel = std::exchange(m_handOverChannel, -1);
            if (CHandOver::Confirm(channel)) {
                m_main->Util().Trace("Hand-over: word given\n");
                return;
            }
            // The old copy gave up waiting and takes over again: this one
            // leaves at once, having written nothing of its own.
            m_main->Util().Trace("Hand-over: the old copy no longer waits; leaving\n");
            ::_exit(0);
        });
    }
    // Opening may ask the user: never inside the socket's own handler.
    auto openLater = [this](const QString& file) {
        QTimer::singleShot(0, m_instance.get(), [this, file] {
            if (m_open)
                m_open(file);
        });
    };
    m_instance->SetOpenHandler(openLater);
    for (const QString& file : std::as_const(m_files))
        openLater(file);
    auto dialLater = [this](const QByteArray& number) {
        m_main->Util().TraceF("Phone link: %s\n", number.constData());
        QTimer::singleShot(0, m_instance.get(), [this, number] {
            if (m_dial)
                m_dial(number);
        });
    };
    m_instance->SetDialHandler(dialLater);
    if (!link.refusal.isEmpty())
        m_main->Util().TraceF("Phone link refused: %s\n", link.refusal.constData());
    else if (!link.number.isEmpty())
        dialLater(link.number);

    if (m_main->SettingsStore().SecretStoreUnavailable())
        ShowSecretStoreNotice();

    m_sessionEnd = std::make_unique<CSessionEnd>();
    QObject::connect(m_sessionEnd.get(), &CSessionEnd::sessionEnding,
                     [controller](int) { CMessageWindow::SendMessage(controller, WM_QUERYENDSESSION); });

    // Sleep and the network: a resume gets back in at once. Started once
    // the phone is up, so its bus and plugin cost nothing at start-up.
    m_sleepWatch = std::make_unique<CSleepWatch>();
    m_main->WatchSleep(m_sleepWatch.get());
    QTimer::singleShot(kSleepWatchDelayMs, m_sleepWatch.get(),
                       [watch = m_sleepWatch.get()] { watch->Start(); });
    return true;
}

void CPhoneApp::ShowSecretStoreNotice()
{
    const char text[] =
        "Zelto Phone: no secret service (such as GNOME Keyring or KWallet) answers on this desktop, "
        "so your password cannot be kept safely. It is used for this session only and is not "
        "written to disk; enter it again after the next start.\n";
    m_main->Util().Trace("Secret store unavailable\n");
    if (m_notice)
        m_notice(QString::fromLatin1(text).trimmed());
    else
        std::fputs(text, stderr);
}

int CPhoneApp::ExitInstance()
{
    m_sessionEnd.reset();
    m_sleepWatch.reset();
    // The controller goes before the instance socket, so a new copy that
    // finds the socket gone also finds the old copy's files saved.
    m_main.reset();
    m_instance.reset();
    return 0;
}

} // namespace zelto
