/*
 * Replaces a program's executable in place and can put the former one back, working only with
 * names in the program's own folder. MayReplace tells whether this user may do so; Swap does not
 * ask it, so that check belongs to the caller. Swap writes a side file, hard-links the current
 * program to its backup name and renames the side file over the program. Restore goes the same way
 * from the backup. The one shared state is the test fault, which Swap consults at each of these
 * three stages.
 */
#include "platform/ProgramSwap.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto {

namespace {

// Swap does not clear it: a fault stays in force for the whole process until SetFaultForTest sets
// another.
CProgramSwap::Fault g_fault = CProgramSwap::Fault::None;

// Reads errno when called, so it has to run before any further system call; Swap and Restore build
// their error text first and unlink afterwards.
QString Errno(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A rename changes the folder, not the file, so syncing the new file alone would not bring the
// changed name to disk.
bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void CProgramSwap::SetFaultForTest(Fault fault)
{
    g_fault = fault;
}

// The side file shares the program's folder because link and rename work only within one file
// system. For /home/me/bin/zelto this gives /home/me/bin/newzelto.
QString CProgramSwap::NewPath(const QString& program)
{
    const QFileInfo info(program);
    return info.absolutePath() + QStringLiteral("/new") + info.fileName();
}

QString CProgramSwap::PreviousPath(const QString& program)
{
    return QFileInfo(program).absoluteFilePath() + QStringLiteral(".old");
}

bool CProgramSwap::MayReplace(const QString& program, QString* why)
{
    auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QFileInfo info(program);
    // Symbolic links are resolved first, so the prefix and ownership tests apply to the real file
    // and its real folder.
    const QString path = info.canonicalFilePath();
    if (path.isEmpty())
        return refuse(QStringLiteral("the program file is not there"));
    // Installed by the system: the package manager updates it.
    if (IsSystemInstalled(path))
        return refuse(QStringLiteral("%1 was installed by the system").arg(path));
    const QString folder = QFileInfo(path).absolutePath();
    struct stat fileStat {
    }, folderStat{};
    if (::stat(QFile::encodeName(path).constData(), &fileStat) != 0 ||
        ::stat(QFile::encodeName(folder).constData(), &folderStat) != 0)
        return refuse(Errno("stat"));
    const uid_t me = ::geteuid();
    // Write permission alone is not enough: root may write anywhere, but
    // replaces only a copy of its own.
    if (fileStat.st_uid != me || folderStat.st_uid != me)
        return refuse(QStringLiteral("%1 belongs to another user").arg(path));
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return refuse(QStringLiteral("%1 cannot be written").arg(folder));
    return true;
}

bool CProgramSwap::Swap(const QString& program, const QByteArray& bytes, QString* error, bool keepPrevious)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("no program to write"));
    const QString target = QFileInfo(program).absoluteFilePath();
    const QString fresh = NewPath(target);
    const QString previous = PreviousPath(target);
    const QByteArray freshName = QFile::encodeName(fresh);

    // 1. The new file beside the program, whole and on disk.
    ::unlink(freshName.constData());
    // O_EXCL demands an unused name, hence the unlink just before, which clears a side file left
    // by an interrupted run.
    const int fd = ::open(freshName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0)
        return fail(Errno("create"));
    qint64 written = 0;
    bool ok = g_fault != Fault::Write;
    while (ok && written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    // A program that cannot be executed is no program: 0755, not the 0600
    // of other files we write.
    ok = ok && written == bytes.size() && ::fsync(fd) == 0 && ::fchmod(fd, 0755) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        const QString text =
            g_fault == Fault::Write ? QStringLiteral("write: injected failure") : Errno("write");
        ::unlink(freshName.constData());
        return fail(text);
    }

    // 2. The old program stays reachable as the previous version.
    const bool keep = keepPrevious && QFileInfo::exists(previous);
    // Say version 1 is running, 2 was written but not started, and 3 arrives: with keepPrevious,
    // .old stays at version 1 instead of becoming the untried 2. Without the flag, or without a
    // .old file, the current program is linked there. link refuses an existing name, so the old
    // one goes first.
    if (!keep)
        ::unlink(QFile::encodeName(previous).constData());
    if (!keep && (g_fault == Fault::Link || ::link(QFile::encodeName(target).constData(),
                                                   QFile::encodeName(previous).constData()) != 0)) {
        const QString text =
            g_fault == Fault::Link ? QStringLiteral("link: injected failure") : Errno("link");
        ::unlink(freshName.constData());
        return fail(text);
    }

    // 3. One rename: the program file is the old one or the new one, never
    // missing.
    if (g_fault == Fault::Rename ||
        ::rename(freshName.constData(), QFile::encodeName(target).constData()) != 0) {
        const QString text =
            g_fault == Fault::Rename ? QStringLiteral("rename: injected failure") : Errno("rename");
        ::unlink(freshName.constData());
        return fail(text);
    }
    // The new program is in place by now, so the result of the sync does not alter the answer.
    SyncFolder(QFileInfo(target).absolutePath());
    return true;
}

// The .old file keeps its name, so a restore can be repeated. Without a .old file the link fails
// and the program file is untouched.
bool CProgramSwap::Restore(const QString& program, QString* error)
{
    const QString target = QFileInfo(program).absoluteFilePath();
    const QByteArray previous = QFile::encodeName(PreviousPath(target));
    const QByteArray staging = QFile::encodeName(NewPath(target));
    // Through a second link, so the previous version keeps its own name
    // until the program file is whole again.
    ::unlink(staging.constData());
    if (::link(previous.constData(), staging.constData()) != 0 ||
        ::rename(staging.constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = Errno("restore");
        ::unlink(staging.constData());
        return false;
    }
    SyncFolder(QFileInfo(target).absolutePath());
    return true;
}

} // namespace zelto
