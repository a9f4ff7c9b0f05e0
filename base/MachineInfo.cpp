/*
 * Takes a snapshot of the host from uname, Qt's thread count and two /proc files. The sources are
 * independent: one that cannot be read leaves its own fields at their defaults and the rest are
 * still filled.
 */
#include "base/MachineInfo.h"

#include <QFile>
#include <QList>
#include <QThread>

#include <sys/utsname.h>

#include <algorithm>
#include <limits>

namespace zelto {

namespace {

// Values too large stop at the limit instead of wrapping: 8 GiB in bytes gives 2147483647.
int clampToInt(qint64 v)
{
    return static_cast<int>(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max()));
}

// The value of "Name:" in a /proc file of "Name: value" lines; -1 if absent.
qint64 procValue(const QByteArray& content, const QByteArray& name)
{
    for (const QByteArray& line : content.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The whole name must match, without the padding before the colon. The first match wins,
        // so for cpuinfo the first processor listed speaks for all.
        if (colon < 0 || line.left(colon).trimmed() != name)
            continue;
        bool ok = false;
        // Only the first word is the number: "16384 kB" gives 16384, the unit dropped.
        const qint64 v = line.mid(colon + 1).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? v : -1;
    }
    return -1;
}

QByteArray readProc(const char* path)
{
    QFile f(QString::fromLatin1(path));
    // /proc files report size 0: read until the end rather than by size.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

MachineInfo MachineInfo::Read()
{
    MachineInfo info;
    struct utsname u {};
    if (uname(&u) == 0) {
        info.computerName = QByteArray(u.nodename);
        info.servicePack = QByteArray(u.release);
        const QList<QByteArray> parts = QByteArray(u.release).split('.');
        info.osMajor = parts.value(0).toInt();
        info.osMinor = parts.value(1).toInt();
        QByteArray patch = parts.value(2);
        qsizetype n = 0;
        // Only the leading digits count: "5.15.0-91-generic" leaves "0-91-generic" here, and
        // toInt() on all of it would fail. Parts that are absent come out as 0.
        while (n < patch.size() && patch[n] >= '0' && patch[n] <= '9')
            ++n;
        info.osBuild = patch.left(n).toInt();
    }
    info.processorCount = QThread::idealThreadCount();

    const QByteArray cpu = readProc("/proc/cpuinfo");
    const qint64 family = procValue(cpu, "cpu family");
    if (family > 0) {
        info.processorLevel = clampToInt(family);
        // Family 5 gives 586 and 6 gives 686; a higher one such as 25 gives 586, not 2586.
        info.processorType = family <= 6 ? clampToInt(family * 100 + 86) : 586;
    }

    const QByteArray mem = readProc("/proc/meminfo");
    const qint64 total = procValue(mem, "MemTotal");
    const qint64 avail = procValue(mem, "MemAvailable");
    const qint64 swapTotal = procValue(mem, "SwapTotal");
    const qint64 swapFree = procValue(mem, "SwapFree");
    if (total > 0) {
        // The kB figures are multiplied in 64 bits and clamped only afterwards.
        info.totalPhys = clampToInt(total * 1024);
        info.availPhys = clampToInt(std::max<qint64>(avail, 0) * 1024);
        // Percent in use: 16000 in total with 4000 available gives 75. An absent MemAvailable (-1)
        // counts as 0 and gives 100; the test above keeps the divisor from being zero.
        info.memoryLoad = clampToInt((total - std::max<qint64>(avail, 0)) * 100 / total);
        info.totalVirtual = clampToInt((total + std::max<qint64>(swapTotal, 0)) * 1024);
        info.availVirtual = clampToInt((std::max<qint64>(avail, 0) + std::max<qint64>(swapFree, 0)) * 1024);
    }
    return info;
}

} // namespace zelto
