/*
 * Appends trace texts to one file per object with password and token values cut out, builds the
 * version texts and picks values out of key-value texts. TraceF formats and hands over to Trace,
 * which drops the text while the process-wide switch is off. An object with no trace path gets one
 * from StartTraceFile at its first traced text, and that method writes its header back through
 * Trace. The switch must be on before a trace file is started, or the header is lost.
 */
#include "base/Utility.h"

#include "Version.h"
#include "base/MachineInfo.h"
#include "platform/TextFormat.h"
#include "platform/TextNumber.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zelto {

namespace {
// Shared by all objects and off at first, so nothing is written until SetTraceEnabled(true).
std::atomic<bool> g_traceOn{false};

const char kTraceBaseName[] = "Brevant0";
const char kTraceSuffix[] = ".trk";

QString folderOrDot(const QString& folder)
{
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}
} // namespace

void CUtility::SetTraceEnabled(bool on)
{
    g_traceOn.store(on);
}

bool CUtility::TraceEnabled()
{
    return g_traceOn.load();
}

QByteArray CUtility::RedactSecrets(const QByteArray& text)
{
    // A password travels as "PWD=" up to ";"; the web token as "Tok=" up to
    // "&" (in a URL) or ";". Both are cut from the traced line.
    struct Rule {
        const char* key;
        const char* stops;
    };
    static const Rule rules[] = {{"PWD=", ";"}, {"Tok=", "&; \t\r\n"}};
    QByteArray out = text;
    for (const Rule& r : rules) {
        const QByteArray key(r.key);
        qsizetype from = 0;
        while ((from = out.indexOf(key, from)) >= 0) {
            const qsizetype start = from + key.size();
            qsizetype end = start;
            while (end < out.size() && !std::strchr(r.stops, out.at(end)))
                ++end;
            // Only the value goes: "PWD=987;A=1" becomes "PWD=;A=1". Without a stop character the
            // cut runs to the end of the text.
            out.remove(start, end - start);
            // The key stays in the text, so the search must resume behind it or it would find the
            // same one forever.
            from = start;
        }
    }
    return out;
}

void CUtility::Trace(const QByteArray& text, const QString& path, bool overwrite)
{
    if (!TraceEnabled())
        return;
    // The path sticks: later calls without one write to the same file.
    if (!path.isEmpty())
        m_tracePath = path;
    if (m_tracePath.isEmpty())
        StartTraceFile(QString(), false);
    if (m_tracePath.isEmpty())
        return;
    QFile f(m_tracePath);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (overwrite ? QIODevice::Truncate : QIODevice::Append);
    // Traces tell who called and when: private to the user, like the
    // phone book and the messages.
    if (!f.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    f.write(RedactSecrets(text));
    f.flush();
    f.close();
}

void CUtility::TraceF(const char* format, ...)
{
    if (!TraceEnabled())
        return;
    va_list ap;
    va_start(ap, format);
    // Formatting comes before redaction, so secrets passed as arguments are cut too.
    Trace(FormatTextV(format, ap));
    va_end(ap);
}

void CUtility::StartTraceFile(const QString& folder, bool fresh)
{
    const QString dirPath = folderOrDot(folder);
    QDir dir(dirPath);
    const QStringList existing =
        dir.entryList({QStringLiteral("*") + kTraceSuffix}, QDir::Files | QDir::Hidden | QDir::System);
    // Deleting and choosing the path happen even with tracing off; only the header depends on the
    // switch.
    if (fresh) {
        for (const QString& name : existing)
            dir.remove(name);
        m_tracePath = dirPath + QLatin1Char('/') + kTraceBaseName + QLatin1Char('0') + kTraceSuffix;
    } else if (existing.isEmpty()) {
        m_tracePath = dirPath + QLatin1Char('/') + kTraceBaseName + QLatin1Char('0') + kTraceSuffix;
    } else {
        // The count follows the base name's own 0: with two trace files present the next is
        // Brevant02.trk.
        m_tracePath =
            dirPath + QLatin1Char('/') + kTraceBaseName + QString::number(existing.size()) + kTraceSuffix;
    }

    // The path must be set by now, since Trace would otherwise call this method again without end.
    const MachineInfo info = MachineInfo::Read();
    TraceF("Computer Name = %s \n", info.computerName.constData());
    TraceF("Processor Type = %d, Level = %d, OnBoard = %d \n", info.processorType, info.processorLevel,
           info.processorCount);
    TraceF("OS: Ver = %d.%d Build %d PlatformID %d %s\n", info.osMajor, info.osMinor, info.osBuild,
           info.platformId, info.servicePack.constData());
    TraceF("Memory: Util = %d, Total Phys = %d, Avail Phys = %d, Total Vir = %d, Avail Vir = %d\n",
           info.memoryLoad, info.totalPhys, info.availPhys, info.totalVirtual, info.availVirtual);
    TraceF("Keyboard Type = %d\n", info.keyboardType);
    Trace("*************** End of header info ******************\n");
}

QByteArray CUtility::VersionText4()
{
    // Each number becomes text first, because an integer plus '.' would add the character's code.
    return QByteArray::number(ZELTO_VERSION_MAJOR) + '.' + QByteArray::number(ZELTO_VERSION_MINOR) + '.' +
           QByteArray::number(ZELTO_VERSION_PATCH) + '.' + QByteArray::number(ZELTO_VERSION_BUILD);
}

QByteArray CUtility::VersionText3()
{
    return QByteArray::number(ZELTO_VERSION_MAJOR) + '.' + QByteArray::number(ZELTO_VERSION_MINOR) + '.' +
           QByteArray::number(ZELTO_VERSION_PATCH);
}

QByteArray CUtility::VersionText2()
{
    return QByteArray::number(ZELTO_VERSION_MAJOR) + '.' + QByteArray::number(ZELTO_VERSION_MINOR);
}

QByteArray CUtility::VersionTextComma()
{
    return QByteArray::number(ZELTO_VERSION_MAJOR) + ',' + QByteArray::number(ZELTO_VERSION_MINOR) + ',' +
           QByteArray::number(ZELTO_VERSION_PATCH) + ',' + QByteArray::number(ZELTO_VERSION_BUILD);
}

QByteArray CUtility::GetKeyValue(const QByteArray& text, const QByteArray& key, char separator)
{
    const qsizetype at = text.indexOf(key);
    // An empty key would match at position 0, so it is refused explicitly.
    if (key.isEmpty() || at < 0)
        return {};
    const qsizetype start = at + key.size();
    // The separator wins even when a line feed comes earlier: "A=1\nB=2;" read for "A=" gives both
    // lines up to the semicolon.
    qsizetype end = text.indexOf(separator, start);
    if (end < 0)
        end = text.indexOf('\n', start);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

int32_t CUtility::ReadNumber(const QByteArray& text)
{
    return LeadingNumber(text);
}

} // namespace zelto
