// The settings stores as they are read from disk: the bytes of a store file
// read into keys (which must survive being written again), then put in
// place as both roots' files and read the way the client loads its account
// and preferences and the way zelto-reg lists the keys.
#include "FuzzInput.h"

#include "../tools/zelto-reg/RegCommand.h"
#include "base/SettingsStore.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The stores' folder, made once; no secret service is reachable, so a
// password kept there reads as unavailable at once.
QString StoreFolder()
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        qputenv("ZELTO_REGISTRY_DIR", QFile::encodeName(dir.path()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.path()) + "/no-bus");
        static int argc = 1;
        static char name[] = "fuzz_settings";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return true;
    }();
    (void)ready;
    return dir.path();
}

// Each input's files get their own modification time, so the stores'
// cache never answers with the previous input's keys.
void PutStore(const QString& path, const QByteArray& bytes, qint64 stamp)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        __builtin_trap();
    f.close();
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using zelto::CRegistry;
    StoreFolder();
    const QByteArray bytes = zelto::fuzz::Bytes(data, size);

    // What a write leaves of the keys reads back as the same keys.
    bool ok = false;
    const QList<zelto::RegStoreKey> keys = CRegistry::ReadStore(bytes, &ok);
    bool okAgain = false;
    if (CRegistry::ReadStore(CRegistry::WriteStore(keys), &okAgain) != keys || !okAgain)
        __builtin_trap();

    static qint64 stamp = 1000000000;
    ++stamp;
    PutStore(CRegistry::StorePath(zelto::RegRoot::CurrentUser), bytes, stamp);
    PutStore(CRegistry::StorePath(zelto::RegRoot::LocalMachine), bytes, stamp);

    zelto::CSettingsStore store;
    zelto::Identity identity;
    zelto::Preferences prefs;
    (void)store.Load(identity, prefs);

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // Both roots hold the same bytes: one listing reads them.
    (void)zelto::RunRegCommand(
        {QStringLiteral("query"), QStringLiteral("HKLM\\Software"), QStringLiteral("/s")}, outStream,
        errStream);
    return 0;
}
