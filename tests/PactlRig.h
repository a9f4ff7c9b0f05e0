#pragma once

// The rig's sound server through pactl: further null devices loaded and
// unloaded by the tests, and where playback streams are.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace zelto::test {

inline QByteArray Pactl(const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool done = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return p.readAllStandardOutput().trimmed();
}

// Loads a null sink (or, source true, a null source) and gives the
// module's index for UnloadModule; -1 when the server refused.
inline int LoadNullDevice(const QByteArray& name, const QByteArray& description, bool source = false)
{
    bool ok = false;
    const QByteArray index =
        source ? Pactl({"load-module", "module-null-source", "source_name=" + QString::fromLatin1(name),
                        // module-null-source takes the description as an argument of its own.
                        "description=" + QString::fromLatin1(description)},
                       &ok)
               : Pactl({"load-module", "module-null-sink", "sink_name=" + QString::fromLatin1(name),
                        "sink_properties=device.description=" + QString::fromLatin1(description)},
                       &ok);
    return ok ? index.toInt() : -1;
}

inline bool UnloadModule(int index)
{
    bool ok = false;
    Pactl({"unload-module", QString::number(index)}, &ok);
    return ok;
}

// The sinks (by name) that playback streams play on, for the streams whose
// "media.name" is the one given: one entry per stream, sorted.
inline QByteArrayList SinksOfStreams(const QByteArray& mediaName)
{
    QMap<QByteArray, QByteArray> sinkNames; // index -> name
    for (const QByteArray& line : Pactl({"list", "short", "sinks"}).split('\n')) {
        const QByteArrayList f = line.split('\t');
        if (f.size() > 1)
            sinkNames[f[0]] = f[1];
    }
    QByteArrayList out;
    QByteArray sink;
    bool match = false;
    const auto flush = [&] {
        if (match && !sink.isEmpty())
            out << sinkNames.value(sink, sink);
        sink.clear();
        match = false;
    };
    for (const QByteArray& raw : Pactl({"list", "sink-inputs"}).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Sink Input #"))
            flush();
        else if (line.startsWith("Sink:"))
            sink = line.mid(5).trimmed();
        else if (line == "media.name = \"" + mediaName + "\"")
            match = true;
    }
    flush();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace zelto::test
