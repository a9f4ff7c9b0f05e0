/*
 * Decides whether the voice engine may start, by looking for another holder of its SIP port. The
 * host half matches socket inodes from the kernel's network tables against the open descriptors of
 * running processes; it can also end a process or ask for a restart. The check half combines that
 * with two stored values, the boot time of the last run and a mark that stays 1 until a clean end.
 * The check has to come before RecordStart, which sets both values for the current run and would
 * make it look like a leftover.
 */
#include "call/EngineCheck.h"

#include "base/UserPrompt.h"
#include "base/Utility.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace zelto {

namespace {

QString KeyPath()
{
    return QString::fromLatin1(LoadString(IDS_REG_IPL));
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc report size 0, so the read is bounded by a fixed 1 MiB instead of the
    // file's size.
    return f.read(1 << 20);
}

QByteArray CommandName(pid_t pid)
{
    return ReadSmallFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
}

} // namespace

// ---- the real host ---------------------------------------------------------

QList<quint64> CSystemEngineHost::InodesOnPort(const QByteArray& table, quint16 port)
{
    // Lines: "sl local_address rem_address st ... uid timeout inode"; the
    // local address is hex "ADDR:PORT".
    QList<quint64> inodes;
    const QList<QByteArray> lines = table.split('\n');
    // Starts at 1 because the first line holds the column titles.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 10)
            continue;
        const int colon = f[1].lastIndexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        // The port is hexadecimal: "0100007F:13C4" gives 0x13C4, which is 5060.
        const uint localPort = f[1].mid(colon + 1).toUInt(&ok, 16);
        if (!ok || localPort != port)
            continue;
        const quint64 inode = f[9].toULongLong(&ok);
        // Inode 0 means that no process owns the socket any more, as with TCP connections in
        // TIME_WAIT, so it could not lead to a holder.
        if (ok && inode != 0)
            inodes << inode;
    }
    return inodes;
}

// Has three outcomes: nothing when no socket uses the port, a filled holder when a descriptor
// matches, and a holder with pid 0 and no name when the port is taken but no match was found.
std::optional<PortHolder> CSystemEngineHost::FindPortHolder(quint16 port)
{
    QList<quint64> inodes;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6", "/proc/net/tcp", "/proc/net/tcp6"})
        inodes += InodesOnPort(ReadSmallFile(QString::fromLatin1(table)), port);
    if (inodes.isEmpty())
        return std::nullopt;
    const pid_t self = getpid();
    const QByteArray ownName = CommandName(self);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == self)
            continue;
        // Only processes we may look into (our own user's) show their fds.
        const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
        // Socket links point to no real path, and Qt lists such dangling links under QDir::System.
        for (const QFileInfo& fd : fdDir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            char buf[64];
            const ssize_t n = readlink(QFile::encodeName(fd.filePath()).constData(), buf, sizeof(buf) - 1);
            if (n <= 0)
                continue;
            // readlink adds no terminating zero, so the length must be passed.
            const QByteArray raw(buf, n);
            if (!raw.startsWith("socket:["))
                continue;
            // Cuts the number out of "socket:[12345]": 8 characters before it and one after, so 14
            // - 9 leaves 5 digits.
            const quint64 inode = raw.mid(8, raw.size() - 9).toULongLong();
            if (inodes.contains(inode)) {
                PortHolder holder;
                holder.pid = pid;
                holder.name = CommandName(pid);
                holder.ours = !ownName.isEmpty() && holder.name == ownName;
                return holder;
            }
        }
    }
    // Bound, but by a process we cannot see (another user's).
    PortHolder unknown;
    return unknown;
}

bool CSystemEngineHost::EndProcess(pid_t pid)
{
    // A pid of 0 or below would make kill signal whole process groups.
    if (pid <= 0 || kill(pid, SIGTERM) != 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        // Signal 0 delivers nothing and just tests whether the process still exists.
        if (kill(pid, 0) != 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool CSystemEngineHost::RestartSystem()
{
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!logind.isValid())
        return false;
    // Not interactive: logind's own policy decides whether we may.
    const QDBusMessage reply = logind.call(QStringLiteral("Reboot"), false);
    return reply.type() == QDBusMessage::ReplyMessage;
}

int64_t CSystemEngineHost::BootTime()
{
    const QList<QByteArray> lines = ReadSmallFile(QStringLiteral("/proc/stat")).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

// ---- the check ---------------------------------------------------------------

CEngineCheck::CEngineCheck(IEngineHost* host, IUserPrompt* prompt, CUtility* util)
    : m_host(host), m_prompt(prompt), m_util(util)
{}

int CEngineCheck::CheckEngine()
{
    if (!m_host || m_sipPort == 0)
        return 0;
    const std::optional<PortHolder> holder = m_host->FindPortHolder(m_sipPort);
    if (!holder)
        return 0;
    if (m_util)
        m_util->Trace("CheckEngine: SIP port " + QByteArray::number(m_sipPort) + " held by " + holder->name +
                      " (" + QByteArray::number(holder->pid) + ")\n");
    if (WasUncleanEnd()) {
        // Without a prompt the restart counts as declined.
        if (m_prompt && m_prompt->AskYesNo(LoadString(IDS_MSG_REBOOT_UNCLEAN_END)))
            return RestartSystem();
        return 1001;
    }
    // Asking the holder to close is only done for a leftover of our own
    // program; another program's process is not ours to end.
    if (holder->ours && holder->pid > 0 && m_host->EndProcess(holder->pid) &&
        !m_host->FindPortHolder(m_sipPort))
        return 0;
    if (m_prompt && m_prompt->AskYesNo(LoadString(IDS_MSG_REBOOT_NETMEETING_BUSY)))
        return RestartSystem();
    return 1004;
}

int CEngineCheck::RestartSystem()
{
    if (m_host && !m_host->RestartSystem() && m_util)
        m_util->Trace("RestartSystem: refused\n");
    // The result is the same when the host refuses; the refusal shows up in the trace alone.
    return 1002;
}

int CEngineCheck::RecordStart()
{
    CRegKey key;
    if (!key.Create(RegRoot::CurrentUser, KeyPath(), true))
        return 0;
    const int64_t boot = m_host ? m_host->BootTime() : 0;
    if (!key.SetDWord(QString::fromLatin1(LoadString(IDS_REG_STARTTIME)), static_cast<uint32_t>(boot)))
        return 0;
    // Written last, so a boot time that could not be stored is not followed by a fresh mark.
    if (!key.SetDWord(QString::fromLatin1(LoadString(IDS_REG_QUIT)), 1))
        return 0;
    return 1;
}

int CEngineCheck::RecordCleanEnd()
{
    CRegKey key;
    if (!key.Create(RegRoot::CurrentUser, KeyPath(), true))
        return 0;
    return key.SetDWord(QString::fromLatin1(LoadString(IDS_REG_QUIT)), 0) ? 1 : 0;
}

bool CEngineCheck::WasUncleanEnd()
{
    CRegKey key;
    if (!key.Open(RegRoot::CurrentUser, KeyPath()))
        return false;
    const std::optional<uint32_t> start = key.QueryDWord(QString::fromLatin1(LoadString(IDS_REG_STARTTIME)));
    const std::optional<uint32_t> quit = key.QueryDWord(QString::fromLatin1(LoadString(IDS_REG_QUIT)));
    // A missing value, as before the first recorded start, counts as a clean end.
    if (!start || !quit || *quit != 1)
        return false;
    const int64_t boot = m_host ? m_host->BootTime() : 0;
    const int64_t diff = static_cast<int64_t>(*start) - static_cast<uint32_t>(boot);
    // The kernel derives the boot time from the clock, so it can shift by a second within one
    // boot. Stored 1700000000 against 1700000001 gives -1, the same boot; a restart 600 seconds
    // later gives -600, and the old mark no longer matters.
    return diff >= -1 && diff <= 1;
}

} // namespace zelto
