#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace zelto {

// The two settings stores standing in for the registry's per-user
// (HKEY_CURRENT_USER) and per-machine (HKEY_LOCAL_MACHINE) roots. Keys are
// backslash paths such as "Software\Zelto\IPL", compared without regard to
// case; values are typed byte strings kept exactly as written.
//
// Each root is one JSON file (volatile keys in a second file under the
// runtime folder, gone at logout or reboot). Every change is a locked
// read-modify-write of the whole file, written to a temporary file and
// renamed over the old one, so readers and a second process never see half
// a store. Locations are documented in the README; ZELTO_REGISTRY_DIR puts
// both stores in one folder.
enum class RegRoot { CurrentUser, LocalMachine };

enum RegType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

struct RegValue {
    uint32_t type = REG_NONE;
    QByteArray data;
    bool operator==(const RegValue&) const = default;
};

// One key of a store file as its readers see it: the path as first
// written and the values in the order written.
struct RegStoreKey {
    QString path;
    QList<QPair<QString, RegValue>> values;
    bool operator==(const RegStoreKey&) const = default;
};

class CRegistry {
public:
    static QString RootName(RegRoot root);                        // "HKEY_CURRENT_USER", ...
    static std::optional<RegRoot> ParseRoot(const QString& name); // HKCU, HKEY_LOCAL_MACHINE, ...
    static QString TypeName(uint32_t type);                       // "REG_SZ", ...
    static std::optional<uint32_t> ParseType(const QString& name);

    // A store file's keys read from its bytes, by lower-cased path, as
    // every lookup reads them: keys with invalid paths, values of unknown
    // type names and later values of a name already read are left out. A
    // file that is not a store reads as empty, with ok false.
    static QList<RegStoreKey> ReadStore(const QByteArray& bytes, bool* ok = nullptr);
    // The bytes a write leaves of those keys.
    static QByteArray WriteStore(const QList<RegStoreKey>& keys);

    // Files behind a root.
    static QString StorePath(RegRoot root);
    static QString VolatileStorePath(RegRoot root);

    // A single key name taken from data (an account name): no separators,
    // not "." or "..", no control characters, not empty, at most 255 chars.
    static bool IsSafeKeyName(const QString& name);
    // A full path: every component non-empty and without control
    // characters, none "." or "..".
    static bool IsValidKeyPath(const QString& path);

    static bool KeyExists(RegRoot root, const QString& path);
    // Creates the key and any missing parents. A volatile key lives in the
    // volatile file; creating an existing volatile key non-volatile makes it
    // (and its values) persistent, so a value written on purpose survives.
    static bool CreateKey(RegRoot root, const QString& path, bool isVolatile = false);
    static bool DeleteKey(RegRoot root, const QString& path); // with its subkeys

    static std::optional<RegValue> QueryValue(RegRoot root, const QString& path, const QString& name);
    // Fails when the key does not exist.
    static bool SetValue(RegRoot root, const QString& path, const QString& name, const RegValue& value);
    static bool DeleteValue(RegRoot root, const QString& path, const QString& name);

    // Names as stored, in the order written.
    static QStringList ValueNames(RegRoot root, const QString& path);
    static QStringList SubKeys(RegRoot root, const QString& path);
};

// A handle on one key, in the manner of the registry API: open or create,
// read and write values, close. Reading takes any type's bytes as text.
class CRegKey {
public:
    CRegKey() = default;

    bool Open(RegRoot root, const QString& path);
    bool Create(RegRoot root, const QString& path, bool isVolatile = false);
    void Close() { m_open = false; }
    bool IsOpen() const { return m_open; }

    // The value's bytes whatever its type; a REG_SZ written by another
    // program with its terminating zero reads without it.
    std::optional<QByteArray> QueryBytes(const QString& name) const;
    // Decimal text read by its leading digits; missing reads as 0.
    int QueryNumber(const QString& name) const;
    std::optional<uint32_t> QueryDWord(const QString& name) const;

    bool SetString(const QString& name, const QByteArray& text);  // REG_SZ, no terminator
    bool SetBinary(const QString& name, const QByteArray& bytes); // REG_BINARY
    bool SetNumberText(const QString& name, int value);           // REG_BINARY of the decimal text
    bool SetDWord(const QString& name, uint32_t value);           // REG_DWORD, little-endian
    bool DeleteValue(const QString& name);

    RegRoot Root() const { return m_root; }
    QString Path() const { return m_path; }

private:
    RegRoot m_root = RegRoot::CurrentUser;
    QString m_path;
    bool m_open = false;
};

} // namespace zelto
