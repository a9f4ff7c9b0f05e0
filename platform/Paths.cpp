#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#ifndef ZELTO_INSTALL_PREFIX
#define ZELTO_INSTALL_PREFIX "/usr/local"
#endif

namespace zelto {

namespace {
QString envOr(const char* name, const QString& fallback)
{
    const QString v = qEnvironmentVariable(name);
    // XDG: relative values are invalid and must be ignored.
    return (!v.isEmpty() && QDir::isAbsolutePath(v)) ? v : fallback;
}
} // namespace

QString XdgConfigHome()
{
    return envOr("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}

QString XdgDataHome()
{
    return envOr("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

QString XdgRuntimeDir()
{
    const QString v = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return v;
    // A private folder of our own; one that another user planted (or a
    // symbolic link) is not used.
    const QString dir = QStringLiteral("/tmp/zelto-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
        ::chmod(native.constData(), 0700);
        return dir;
    }
    const QString own = QStringLiteral("/tmp/zelto-%1-%2").arg(::getuid()).arg(::getpid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return own;
}

bool IsPrivateFolder(const QString& dir, QString* why)
{
    struct stat st {};
    // The folder itself: a link to it is followed, what it leads to decides.
    if (dir.isEmpty() || ::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        *why = QStringLiteral("%1 is missing").arg(dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(dir);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = QStringLiteral("%1 belongs to uid %2").arg(dir).arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 has mode %2").arg(dir).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

bool IsSystemInstalled(const QString& canonicalPath)
{
    for (const char* prefix :
         {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/opt", "/snap", "/nix", "/etc", ZELTO_INSTALL_PREFIX}) {
        const QString p = QDir::cleanPath(QString::fromLocal8Bit(prefix));
        if (canonicalPath == p || canonicalPath.startsWith(p + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool IsUserProgramFolder(const QString& dir)
{
    // Root may write anywhere, so ownership and the system prefixes decide:
    // a packaged copy keeps its data in the user's data folder.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty() || IsSystemInstalled(canonical))
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
        return false;
    return ::access(QFile::encodeName(canonical).constData(), W_OK) == 0;
}

QString ProgramFolder()
{
    const QString home = qEnvironmentVariable("ZELTO_HOME");
    if (!home.isEmpty())
        return QDir(home).absolutePath();
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty() && IsUserProgramFolder(exeDir))
        return exeDir;
    return DataFolder();
}

QString DataFolder()
{
    const QString data = XdgDataHome() + QStringLiteral("/zelto");
    // Messages, the phone book and traces live here: a folder we make is
    // the user's alone (one the user made keeps its modes).
    if (!QFileInfo::exists(data) && QDir().mkpath(data))
        QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return data;
}

} // namespace zelto
