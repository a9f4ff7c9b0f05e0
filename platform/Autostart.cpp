#include "platform/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zelto::Autostart {

namespace {

// The Exec key's quoting: a path with reserved characters goes in double
// quotes with '"', '`', '$' and '\' escaped; then the string value's own
// escape doubles every backslash. A '%' starts a field code (in a folder
// named "100%" the launcher would read "%/"), so every literal one is
// written "%%", quoted or not.
QString QuoteExec(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = false;
    for (QChar c : program)
        needs = needs || reserved.contains(c);
    if (!needs)
        return QString(program).replace(QLatin1Char('%'), QLatin1String("%%"));
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return quoted;
}

QString RunningProgram()
{
    const QString path = QCoreApplication::applicationFilePath();
    // An installed copy is started by its name, so that the entry still
    // works after the package moves it.
    if (path == QLatin1String("/usr/bin/zelto"))
        return QStringLiteral("zelto");
    return path;
}

} // namespace

QString EntryPath()
{
    return XdgConfigHome() + QStringLiteral("/autostart/com.zelto.Phone.desktop");
}

bool IsEnabled()
{
    QFile f(EntryPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // An entry another tool switched off stays off.
    return !f.readAll().contains("\nHidden=true");
}

QByteArray EntryText(const QString& program)
{
    for (QChar c : program)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    if (program.isEmpty())
        return {};
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Zelto Phone\n"
                             "Comment=Make and take calls and hear your voice messages\n"
                             "Icon=com.zelto.Phone\n") +
           "Exec=" + QuoteExec(program).toUtf8() + " " + kArgument + "\n" +
           QByteArrayLiteral("Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
}

bool SetEnabled(bool enabled)
{
    const QString path = EntryPath();
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    const QByteArray text = EntryText(RunningProgram());
    if (text.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return WriteFileAtomically(path, text);
}

} // namespace zelto::Autostart
