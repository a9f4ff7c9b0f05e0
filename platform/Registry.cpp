/*
 * Keeps typed values under case-insensitive backslash paths in JSON files, one persistent and one
 * volatile for each root. Reads go through readRoot, which merges both files and takes unchanged
 * ones from a cache guarded by g_cacheMutex. Changes go through modify, which locks the root, sets
 * damaged files aside, reads the merged store, lets a function edit it and report which files it
 * touched, and writes those back. CRegKey only remembers a root and a path and passes its reads
 * and writes to CRegistry's static methods, so it sees changes made elsewhere.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/TextNumber.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto {

namespace {

// parse wants this tag with the value of kFormatVersion at the top of the JSON. Raising the
// version would make parse reject the files already there, and the next change would set them
// aside as damaged.
const char kFormatTag[] = "zelto-registry";
constexpr int kFormatVersion = 1;

struct Value {
    QString name;
    RegValue value;
};

struct Key {
    QString path; // as first written
    bool isVolatile = false;
    QList<Value> values;

    // The pointer leads into the values list, so it holds only until that list next changes. It is
    // null when the name is absent, which SetValue takes as the sign to append.
    Value* find(const QString& name)
    {
        for (Value& v : values)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};

// Keys by their lower-cased path.
using Store = QMap<QString, Key>;

// The lower-cased path is the map's key, so Software\Zelto and SOFTWARE\ZELTO are one key, while
// Key::path keeps the spelling that goes to the file.
QString norm(const QString& path)
{
    return path.toLower();
}

// Paths are taken as given: an empty component (a doubled or trailing
// separator) makes the path invalid rather than naming its parent.
QString normalisePath(const QString& path)
{
    return path;
}

// ---- file form -------------------------------------------------------

Store parse(const QByteArray& bytes, bool isVolatile, bool* ok = nullptr)
{
    Store store;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject root = doc.object();
    // Bytes that are not JSON yield an empty object, whose tag reads as 0, so broken, empty and
    // foreign content all fail this one test.
    const bool valid = root.value(QLatin1String(kFormatTag)).toInt() == kFormatVersion;
    if (ok)
        *ok = valid;
    if (!valid)
        return store;
    const QJsonArray keys = root.value(QLatin1String("keys")).toArray();
    for (const QJsonValue& kv : keys) {
        const QJsonObject ko = kv.toObject();
        Key key;
        key.path = normalisePath(ko.value(QLatin1String("path")).toString());
        if (!CRegistry::IsValidKeyPath(key.path))
            continue;
        key.isVolatile = isVolatile;
        for (const QJsonValue& vv : ko.value(QLatin1String("values")).toArray()) {
            const QJsonObject vo = vv.toObject();
            Value v;
            v.name = vo.value(QLatin1String("name")).toString();
            const QJsonValue type = vo.value(QLatin1String("type"));
            // serialise writes types by name, but a plain JSON number is taken too; a missing type
            // reads as 0, which is REG_NONE. A name ParseType does not know drops just that value,
            // not the key.
            if (type.isString()) {
                const std::optional<uint32_t> t = CRegistry::ParseType(type.toString());
                if (!t)
                    continue;
                v.value.type = *t;
            } else {
                v.value.type = static_cast<uint32_t>(type.toInteger());
            }
            v.value.data = QByteArray::fromHex(vo.value(QLatin1String("data")).toString().toLatin1());
            if (!key.find(v.name))
                key.values.append(v);
        }
        // When two paths differ only in case, the later key replaces the earlier one together with
        // its values.
        store.insert(norm(key.path), key);
    }
    return store;
}

// The merged store holds both kinds of key, so those of the other durability are skipped. The
// map's order sorts the file by lower-cased path. Data is written as hex: the bytes 34 32 become
// the text 3432 and come back exactly.
QByteArray serialise(const Store& store, bool isVolatile)
{
    QJsonArray keys;
    for (const Key& key : store) {
        if (key.isVolatile != isVolatile)
            continue;
        QJsonArray values;
        for (const Value& v : key.values) {
            QJsonObject vo;
            vo.insert(QLatin1String("name"), v.name);
            vo.insert(QLatin1String("type"), CRegistry::TypeName(v.value.type));
            vo.insert(QLatin1String("data"), QString::fromLatin1(v.value.data.toHex()));
            values.append(vo);
        }
        QJsonObject ko;
        ko.insert(QLatin1String("path"), key.path);
        ko.insert(QLatin1String("values"), values);
        keys.append(ko);
    }
    QJsonObject root;
    root.insert(QLatin1String(kFormatTag), kFormatVersion);
    root.insert(QLatin1String("keys"), keys);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// ---- reading with a cache keyed by the file's identity ---------------

struct CachedFile {
    // Device, inode, size and modification time together tell whether the file is still the one
    // that was parsed. A file renamed over the path normally has another inode, so even a change
    // of equal size is noticed.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    Store store;
};

// A store is a few kilobytes; anything past this is not ours. No more is
// read than the file holds, so a read never makes a buffer of the limit's
// size.
QByteArray readStoreBytes(QFile& f)
{
    // A store is a few kilobytes; anything past this is not ours. Read what
    // the file holds: asking for the limit itself would make room for all
    // of it first (a 16 MB allocation on every read).
    constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024;
    return f.read(qBound<qint64>(0, f.size(), kMaxStoreBytes));
}

QMutex g_cacheMutex;
QHash<QString, CachedFile> g_cache;

Store readFile(const QString& path, bool isVolatile)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // The identity is taken before the content. If the file is replaced in between, the new
    // content is cached under the old identity, and the next call sees a mismatch and reads again.
    // The other order could keep old content under the new identity.
    if (::stat(native.constData(), &st) != 0)
        return {};
    {
        QMutexLocker lock(&g_cacheMutex);
        auto it = g_cache.constFind(path);
        if (it != g_cache.constEnd() && it->dev == st.st_dev && it->ino == st.st_ino &&
            it->size == st.st_size && it->mtime.tv_sec == st.st_mtim.tv_sec &&
            it->mtime.tv_nsec == st.st_mtim.tv_nsec)
            return it->store;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = readStoreBytes(f);
    Store store = parse(bytes, isVolatile);
    QMutexLocker lock(&g_cacheMutex);
    g_cache.insert(path, CachedFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, store});
    return store;
}

Store readRoot(RegRoot root)
{
    Store store = readFile(CRegistry::StorePath(root), false);
    const Store vol = readFile(CRegistry::VolatileStorePath(root), true);
    // A path found in both files keeps its persistent entry. That can happen while CreateKey makes
    // a volatile key persistent, since modify writes the persistent file before the volatile one.
    for (auto it = vol.constBegin(); it != vol.constEnd(); ++it)
        if (!store.contains(it.key()))
            store.insert(it.key(), it.value());
    return store;
}

// ---- writing ---------------------------------------------------------

// An exclusive lock for one root's read-modify-write, held across
// processes with flock on a lock file beside the store.
class RootLock {
public:
    // The lock has a file of its own because each write puts a new store file in place of the old
    // one, and a lock on the replaced file would not stop those who open the new one. One lock
    // covers both files of the root. LOCK_EX waits until the present holder lets go.
    explicit RootLock(RegRoot root)
    {
        const QString path = CRegistry::StorePath(root) + QStringLiteral(".lock");
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RootLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A store file that is not ours (damaged, or written by hand and broken) is
// moved aside before the first write replaces it, so nothing is lost
// silently; reads treat it as empty meanwhile.
void setAsideIfDamaged(const QString& path)
{
    // Parsed here afresh, because readFile returns an empty store for a damaged file and a missing
    // one alike. An empty file stays where it is, having nothing to save.
    QFile f(path);
    if (!f.exists() || f.size() == 0 || !f.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    parse(readStoreBytes(f), false, &ok);
    f.close();
    if (!ok)
        QFile::rename(path, path + QStringLiteral(".damaged-") +
                                QString::number(QDateTime::currentSecsSinceEpoch()));
}

// The read happens under the lock as well as the write: a store read earlier could miss another
// process's change and overwrite it. The change function must not call a modifying method on the
// same root, as that would open the lock file a second time and wait for itself forever. When it
// returns false, no store is written.
template <class Fn> bool modify(RegRoot root, Fn&& change)
{
    RootLock lock(root);
    if (!lock.ok())
        return false;
    setAsideIfDamaged(CRegistry::StorePath(root));
    setAsideIfDamaged(CRegistry::VolatileStorePath(root));
    Store store = readRoot(root);
    bool touchedPersistent = false;
    bool touchedVolatile = false;
    if (!change(store, touchedPersistent, touchedVolatile))
        return false;
    bool ok = true;
    if (touchedPersistent)
        ok = WriteFileAtomically(CRegistry::StorePath(root), serialise(store, false)) && ok;
    if (touchedVolatile)
        ok = WriteFileAtomically(CRegistry::VolatileStorePath(root), serialise(store, true)) && ok;
    return ok;
}

void touch(const Key& key, bool& persistent, bool& vol)
{
    (key.isVolatile ? vol : persistent) = true;
}

QString rootFileName(RegRoot root, bool isVolatile)
{
    return CRegistry::RootName(root) +
           (isVolatile ? QStringLiteral(".volatile.json") : QStringLiteral(".json"));
}

} // namespace

QString CRegistry::RootName(RegRoot root)
{
    return root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                        : QStringLiteral("HKEY_LOCAL_MACHINE");
}

std::optional<RegRoot> CRegistry::ParseRoot(const QString& name)
{
    const QString n = name.toUpper();
    if (n == QLatin1String("HKCU") || n == QLatin1String("HKEY_CURRENT_USER"))
        return RegRoot::CurrentUser;
    if (n == QLatin1String("HKLM") || n == QLatin1String("HKEY_LOCAL_MACHINE"))
        return RegRoot::LocalMachine;
    return std::nullopt;
}

QString CRegistry::TypeName(uint32_t type)
{
    switch (type) {
    case REG_NONE:
        return QStringLiteral("REG_NONE");
    case REG_SZ:
        return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ:
        return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY:
        return QStringLiteral("REG_BINARY");
    case REG_DWORD:
        return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ:
        return QStringLiteral("REG_MULTI_SZ");
    default:
        return QStringLiteral("REG_0x%1").arg(type, 0, 16);
    }
}

std::optional<uint32_t> CRegistry::ParseType(const QString& name)
{
    const QString n = name.toUpper();
    for (uint32_t t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ})
        if (TypeName(t) == n)
            return t;
    // Other types keep their number: "REG_0x<hex>".
    if (n.startsWith(QLatin1String("REG_0X"))) {
        // The prefix has six characters, so REG_0xff leaves FF, which reads as 255; TypeName turns
        // 255 back into REG_0xff. Text that is not hex or exceeds 32 bits clears ok.
        bool ok = false;
        const uint32_t t = n.mid(6).toUInt(&ok, 16);
        if (ok)
            return t;
    }
    return std::nullopt;
}

QList<RegStoreKey> CRegistry::ReadStore(const QByteArray& bytes, bool* ok)
{
    QList<RegStoreKey> keys;
    for (const Key& key : parse(bytes, false, ok)) {
        RegStoreKey k{key.path, {}};
        for (const Value& v : key.values)
            k.values.append({v.name, v.value});
        keys.append(k);
    }
    return keys;
}

QByteArray CRegistry::WriteStore(const QList<RegStoreKey>& keys)
{
    Store store;
    for (const RegStoreKey& k : keys) {
        Key key{k.path, false, {}};
        for (const auto& [name, value] : k.values)
            key.values.append(Value{name, value});
        store.insert(norm(k.path), key);
    }
    return serialise(store, false);
}

QString CRegistry::StorePath(RegRoot root)
{
    // Read anew at each call. With ZELTO_REGISTRY_DIR set to /tmp/reg, the user's store is
    // /tmp/reg/HKEY_CURRENT_USER.json and its lock file has .lock added.
    const QString dir = qEnvironmentVariable("ZELTO_REGISTRY_DIR");
    if (!dir.isEmpty())
        return dir + QLatin1Char('/') + rootFileName(root, false);
    // The per-user part with the user's configuration; the machine part of
    // a per-user installation beside its data.
    const QString base = root == RegRoot::CurrentUser ? XdgConfigHome() : XdgDataHome();
    return base + QStringLiteral("/zelto/") + rootFileName(root, false);
}

QString CRegistry::VolatileStorePath(RegRoot root)
{
    const QString dir = qEnvironmentVariable("ZELTO_REGISTRY_DIR");
    if (!dir.isEmpty())
        return dir + QLatin1Char('/') + rootFileName(root, true);
    return XdgRuntimeDir() + QStringLiteral("/zelto/") + rootFileName(root, true);
}

bool CRegistry::IsSafeKeyName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

bool CRegistry::IsValidKeyPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QStringList parts = path.split(QLatin1Char('\\'));
    for (const QString& p : parts)
        if (!IsSafeKeyName(p))
            return false;
    return true;
}

bool CRegistry::KeyExists(RegRoot root, const QString& path)
{
    const QString p = normalisePath(path);
    return IsValidKeyPath(p) && readRoot(root).contains(norm(p));
}

bool CRegistry::CreateKey(RegRoot root, const QString& path, bool isVolatile)
{
    const QString p = normalisePath(path);
    if (!IsValidKeyPath(p))
        return false;
    {
        // Already there with the right durability: nothing to write.
        const Store s = readRoot(root);
        // An existing persistent key satisfies a volatile request as it is; this method never
        // makes a persistent key volatile. The look is taken without the lock, so the function
        // given to modify checks each key again.
        auto it = s.constFind(norm(p));
        if (it != s.constEnd() && (isVolatile || !it->isVolatile))
            return true;
    }
    return modify(root, [&](Store& s, bool& persistent, bool& vol) {
        const QStringList parts = p.split(QLatin1Char('\\'));
        QString prefix;
        // Walks down from the top: for Software\Zelto\IPL it visits Software, then Software\Zelto,
        // then the whole path. Only the last can be created volatile; missing parents are made
        // persistent.
        for (int i = 0; i < parts.size(); ++i) {
            prefix = i == 0 ? parts[0] : prefix + QLatin1Char('\\') + parts[i];
            const bool last = i == parts.size() - 1;
            auto it = s.find(norm(prefix));
            if (it == s.end()) {
                Key k;
                k.path = prefix;
                k.isVolatile = last && isVolatile;
                touch(k, persistent, vol);
                s.insert(norm(prefix), k);
            } else if (it->isVolatile && (!last || !isVolatile)) {
                // Made persistent: moves from the volatile file to the store.
                it->isVolatile = false;
                // Both files change, as the key enters one and has to leave the other.
                persistent = vol = true;
            }
        }
        return true;
    });
}

bool CRegistry::DeleteKey(RegRoot root, const QString& path)
{
    const QString p = normalisePath(path);
    if (!IsValidKeyPath(p) || !KeyExists(root, p))
        return false;
    return modify(root, [&](Store& s, bool& persistent, bool& vol) {
        const QString k = norm(p);
        // The trailing separator limits the match to subkeys: software\zelto\ipl goes with
        // software\zelto, while software\zeltox stays.
        const QString under = k + QLatin1Char('\\');
        for (auto it = s.begin(); it != s.end();) {
            if (it.key() == k || it.key().startsWith(under)) {
                touch(*it, persistent, vol);
                it = s.erase(it);
            } else {
                ++it;
            }
        }
        return true;
    });
}

std::optional<RegValue> CRegistry::QueryValue(RegRoot root, const QString& path, const QString& name)
{
    const QString p = normalisePath(path);
    if (!IsValidKeyPath(p))
        return std::nullopt;
    // Looked up without changing the store: a copy shares the cached one,
    // and one that changed would be copied whole for every value read.
    const Store s = readRoot(root);
    const auto it = s.constFind(norm(p));
    if (it == s.constEnd())
        return std::nullopt;
    for (const Value& v : it->values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.value;
    return std::nullopt;
}

bool CRegistry::SetValue(RegRoot root, const QString& path, const QString& name, const RegValue& value)
{
    const QString p = normalisePath(path);
    if (!IsValidKeyPath(p))
        return false;
    return modify(root, [&](Store& s, bool& persistent, bool& vol) {
        auto it = s.find(norm(p));
        // A missing key is not created here. Returning false makes modify skip the write, so
        // CreateKey has to come first.
        if (it == s.end())
            return false;
        if (Value* v = it->find(name))
            v->value = value;
        else
            it->values.append(Value{name, value});
        touch(*it, persistent, vol);
        return true;
    });
}

bool CRegistry::DeleteValue(RegRoot root, const QString& path, const QString& name)
{
    const QString p = normalisePath(path);
    if (!IsValidKeyPath(p))
        return false;
    return modify(root, [&](Store& s, bool& persistent, bool& vol) {
        auto it = s.find(norm(p));
        if (it == s.end())
            return false;
        for (qsizetype i = 0; i < it->values.size(); ++i) {
            if (it->values[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                it->values.removeAt(i);
                touch(*it, persistent, vol);
                return true;
            }
        }
        return false;
    });
}

QStringList CRegistry::ValueNames(RegRoot root, const QString& path)
{
    const QString p = normalisePath(path);
    QStringList names;
    const Store s = readRoot(root);
    auto it = s.constFind(norm(p));
    if (it != s.constEnd())
        for (const Value& v : it->values)
            names << v.name;
    return names;
}

QStringList CRegistry::SubKeys(RegRoot root, const QString& path)
{
    const QString under = norm(normalisePath(path)) + QLatin1Char('\\');
    QStringList names;
    const Store s = readRoot(root);
    for (auto it = s.constBegin(); it != s.constEnd(); ++it) {
        if (!it.key().startsWith(under))
            continue;
        const QString rest = it->path.mid(under.size());
        if (!rest.contains(QLatin1Char('\\')))
            names << rest;
    }
    return names;
}

// ---- CRegKey -----------------------------------------------------------

bool CRegKey::Open(RegRoot root, const QString& path)
{
    // Root and path are stored even when the key is missing; m_open alone tells whether the
    // methods below may use them. No file stays open, so if the key is deleted later, reads find
    // nothing and writes return false.
    m_root = root;
    m_path = normalisePath(path);
    m_open = CRegistry::KeyExists(root, m_path);
    return m_open;
}

bool CRegKey::Create(RegRoot root, const QString& path, bool isVolatile)
{
    m_root = root;
    m_path = normalisePath(path);
    m_open = CRegistry::CreateKey(root, m_path, isVolatile);
    return m_open;
}

std::optional<QByteArray> CRegKey::QueryBytes(const QString& name) const
{
    if (!m_open)
        return std::nullopt;
    std::optional<RegValue> v = CRegistry::QueryValue(m_root, m_path, name);
    if (!v)
        return std::nullopt;
    QByteArray bytes = v->data;
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) {
        // Only these string types are cut, at the first zero byte: abc followed by a zero reads as
        // abc. Binary data may hold zeros and stays whole. An empty result is a value without
        // text, while nullopt means there is no value.
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
    }
    return bytes;
}

int CRegKey::QueryNumber(const QString& name) const
{
    std::optional<RegValue> v = m_open ? CRegistry::QueryValue(m_root, m_path, name) : std::nullopt;
    if (!v)
        return 0;
    // The bytes 0A 00 00 00 read as 10, and FF FF FF FF as -1 because the result is signed. Other
    // types and lengths are read as text up to the first zero byte. A result of 0 can be a missing
    // value or a stored zero; for a REG_DWORD, QueryDWord tells them apart.
    if (v->type == REG_DWORD && v->data.size() == 4)
        return static_cast<int>(qFromLittleEndian<quint32>(v->data.constData()));
    QByteArray text = v->data;
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return LeadingNumber(text);
}

std::optional<uint32_t> CRegKey::QueryDWord(const QString& name) const
{
    std::optional<RegValue> v = m_open ? CRegistry::QueryValue(m_root, m_path, name) : std::nullopt;
    if (!v || v->type != REG_DWORD || v->data.size() != 4)
        return std::nullopt;
    return qFromLittleEndian<quint32>(v->data.constData());
}

bool CRegKey::SetString(const QString& name, const QByteArray& text)
{
    return m_open && CRegistry::SetValue(m_root, m_path, name, RegValue{REG_SZ, text});
}

bool CRegKey::SetBinary(const QString& name, const QByteArray& bytes)
{
    return m_open && CRegistry::SetValue(m_root, m_path, name, RegValue{REG_BINARY, bytes});
}

bool CRegKey::SetNumberText(const QString& name, int value)
{
    return SetBinary(name, QByteArray::number(value));
}

bool CRegKey::SetDWord(const QString& name, uint32_t value)
{
    QByteArray bytes(4, '\0');
    // The byte order is fixed whatever the machine: 258 is stored as 02 01 00 00.
    qToLittleEndian<quint32>(value, bytes.data());
    return m_open && CRegistry::SetValue(m_root, m_path, name, RegValue{REG_DWORD, bytes});
}

bool CRegKey::DeleteValue(const QString& name)
{
    return m_open && CRegistry::DeleteValue(m_root, m_path, name);
}

} // namespace zelto
