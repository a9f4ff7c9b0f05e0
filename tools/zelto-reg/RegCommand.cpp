/*
 * Runs one registry command given as a list of arguments. RunRegCommand has parse turn the list
 * into a single Args record, then hands that record to query, add or remove, which do their work
 * through CRegistry. Key and options are checked before the verb, so a handler can rely on a known
 * root and a non-empty, valid path. Results go to out and errors to err, and the return value is 0
 * for success and 1 for failure.
 */
#include "RegCommand.h"

#include "platform/Registry.h"

#include <QtEndian>

#include <optional>

namespace zelto {

namespace {

const char kOk[] = "The operation completed successfully.";
const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.";

// The optionals keep "not given" apart from "given but empty". An unset valueName means the key
// itself, an empty one its default value.
struct Args {
    QString verb;
    RegRoot root = RegRoot::CurrentUser;
    QString path;
    QString keyText;                  // as given, for messages
    std::optional<QString> valueName; // /v NAME, or "" for /ve
    bool allValues = false;           // /va
    bool recurse = false;             // /s
    bool force = false;               // /f
    std::optional<QString> type;
    std::optional<QString> data;
};

QString usage()
{
    return QStringLiteral(
        "Usage:\n"
        "  zelto-reg query KEY [/v NAME | /ve] [/s]\n"
        "  zelto-reg add KEY [/v NAME | /ve] [/t REG_SZ|REG_BINARY|REG_DWORD] [/d DATA] [/f]\n"
        "  zelto-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
        "KEY: HKCU\\... or HKLM\\... (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)");
}

std::optional<Args> parse(const QStringList& argv, QString* error)
{
    Args a;
    if (argv.size() < 2) {
        *error = usage();
        return std::nullopt;
    }
    a.verb = argv[0].toLower();
    a.keyText = argv[1];
    QString key = argv[1];
    // Done before the root is split off, so HKCU/Software/X and HKCU\Software\X both give the root
    // HKCU and the path Software\X.
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype slash = key.indexOf(QLatin1Char('\\'));
    const std::optional<RegRoot> root = CRegistry::ParseRoot(slash < 0 ? key : key.left(slash));
    if (!root) {
        *error = QStringLiteral("ERROR: Invalid key name.\n") + usage();
        return std::nullopt;
    }
    a.root = *root;
    a.path = slash < 0 ? QString() : key.mid(slash + 1);
    while (a.path.endsWith(QLatin1Char('\\')))
        a.path.chop(1);
    for (int i = 2; i < argv.size(); ++i) {
        const QString opt = argv[i].toLower();
        // Advances the loop's own index, so the argument taken is not read again as an option: in
        // "/v /f" the value is named "/f". It copies from argv, not from the lower-cased opt, to
        // keep the case of names and data.
        auto next = [&](QString* into) {
            if (i + 1 >= argv.size()) {
                *error = QStringLiteral("ERROR: Invalid syntax: %1 needs a value.").arg(argv[i]);
                return false;
            }
            *into = argv[++i];
            return true;
        };
        QString v;
        if (opt == QLatin1String("/v")) {
            if (!next(&v))
                return std::nullopt;
            a.valueName = v;
        } else if (opt == QLatin1String("/ve")) {
            // The optional must hold an empty name here. Left unset, "delete KEY /ve /f" would go
            // on to delete the whole key.
            a.valueName = QString();
        } else if (opt == QLatin1String("/va")) {
            a.allValues = true;
        } else if (opt == QLatin1String("/s")) {
            a.recurse = true;
        } else if (opt == QLatin1String("/f")) {
            a.force = true;
        } else if (opt == QLatin1String("/t")) {
            if (!next(&v))
                return std::nullopt;
            a.type = v;
        } else if (opt == QLatin1String("/d")) {
            if (!next(&v))
                return std::nullopt;
            a.data = v;
        } else {
            *error = QStringLiteral("ERROR: Invalid syntax: %1\n").arg(argv[i]) + usage();
            return std::nullopt;
        }
    }
    // A bare root such as HKCU leaves the path empty and is refused, so no verb ever acts on a
    // whole root.
    if (a.path.isEmpty() || !CRegistry::IsValidKeyPath(a.path)) {
        *error = QStringLiteral("ERROR: Invalid key name.");
        return std::nullopt;
    }
    return a;
}

QString formatData(const RegValue& v)
{
    switch (v.type) {
    case REG_DWORD:
        // A DWORD that is not four bytes long leaves the switch and is shown as plain hex, like
        // binary data.
        if (v.data.size() == 4)
            return QStringLiteral("0x%1").arg(qFromLittleEndian<quint32>(v.data.constData()), 0, 16);
        break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
        QByteArray text = v.data;
        // Text ends at the first zero byte, so a stored terminator is not printed.
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        return QString::fromLocal8Bit(text);
    }
    default:
        break;
    }
    return QString::fromLatin1(v.data.toHex().toUpper());
}

// With only unset, all values are listed; with an empty name, just the default one. Names match
// without regard to case, and a value that cannot be read is skipped.
void printKey(QTextStream& out, const Args& a, const QString& path, const std::optional<QString>& only)
{
    out << '\n' << CRegistry::RootName(a.root) << '\\' << path << '\n';
    for (const QString& name : CRegistry::ValueNames(a.root, path)) {
        if (only && name.compare(*only, Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<RegValue> v = CRegistry::QueryValue(a.root, path, name);
        if (!v)
            continue;
        out << "    " << (name.isEmpty() ? QStringLiteral("(Default)") : name) << "    "
            << CRegistry::TypeName(v->type) << "    " << formatData(*v) << '\n';
    }
}

// Goes depth first, printing each key before its subkeys. The path parameter grows with each
// level, while a supplies only the root.
void printTree(QTextStream& out, const Args& a, const QString& path)
{
    printKey(out, a, path, std::nullopt);
    for (const QString& sub : CRegistry::SubKeys(a.root, path))
        printTree(out, a, path + QLatin1Char('\\') + sub);
}

int query(const Args& a, QTextStream& out, QTextStream& err)
{
    if (!CRegistry::KeyExists(a.root, a.path)) {
        err << kNotFound << '\n';
        return 1;
    }
    if (a.valueName) {
        // Checked before printing, because printKey would write the key's heading even if no value
        // matched.
        if (!CRegistry::QueryValue(a.root, a.path, *a.valueName)) {
            err << kNotFound << '\n';
            return 1;
        }
        printKey(out, a, a.path, a.valueName);
        out << '\n';
        return 0;
    }
    if (a.recurse) {
        printTree(out, a, a.path);
        out << '\n';
        return 0;
    }
    printKey(out, a, a.path, std::nullopt);
    const QStringList subs = CRegistry::SubKeys(a.root, a.path);
    if (!subs.isEmpty())
        out << '\n';
    for (const QString& sub : subs)
        out << CRegistry::RootName(a.root) << '\\' << a.path << '\\' << sub << '\n';
    out << '\n';
    return 0;
}

// Without /t the type is REG_SZ, and without /d the data is empty. That is valid for text and
// binary, but fails for REG_DWORD, as an empty string is not a number.
std::optional<RegValue> makeValue(const Args& a, QString* error)
{
    const QString typeName = a.type.value_or(QStringLiteral("REG_SZ"));
    const std::optional<uint32_t> type = CRegistry::ParseType(typeName);
    if (!type || (*type != REG_SZ && *type != REG_BINARY && *type != REG_DWORD && *type != REG_EXPAND_SZ)) {
        *error = QStringLiteral("ERROR: Invalid type: %1").arg(typeName);
        return std::nullopt;
    }
    const QString data = a.data.value_or(QString());
    RegValue v;
    v.type = *type;
    if (*type == REG_BINARY) {
        // fromHex skips characters that are not hex digits, so the bytes are turned back into hex
        // and compared. "1g" would give the byte 01, and "01" differs from "1g", so it is refused.
        if (data.size() % 2 != 0 ||
            (!data.isEmpty() &&
             QByteArray::fromHex(data.toLatin1()).toHex().toLower() != data.toLatin1().toLower())) {
            *error = QStringLiteral("ERROR: Invalid binary data: give an even number of hex digits.");
            return std::nullopt;
        }
        v.data = QByteArray::fromHex(data.toLatin1());
    } else if (*type == REG_DWORD) {
        bool ok = false;
        // "0x1F" and "31" both end up as the bytes 1F 00 00 00. Numbers above 4294967295 clear ok.
        const quint32 n = data.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                              ? data.mid(2).toUInt(&ok, 16)
                              : data.toUInt(&ok, 10);
        if (!ok) {
            *error = QStringLiteral("ERROR: Invalid DWORD data: %1").arg(data);
            return std::nullopt;
        }
        v.data = QByteArray(4, '\0');
        qToLittleEndian<quint32>(n, v.data.data());
    } else {
        v.data = data.toLocal8Bit();
    }
    return v;
}

int add(const Args& a, QTextStream& out, QTextStream& err)
{
    if (!CRegistry::CreateKey(a.root, a.path)) {
        err << "ERROR: Could not create the key " << a.keyText << ".\n";
        return 1;
    }
    // With no value option only the key is created. /t or /d without a name writes the default
    // value.
    if (a.valueName || a.data || a.type) {
        QString error;
        const std::optional<RegValue> v = makeValue(a, &error);
        if (!v) {
            err << error << '\n';
            return 1;
        }
        if (!CRegistry::SetValue(a.root, a.path, a.valueName.value_or(QString()), *v)) {
            err << "ERROR: Could not write the value.\n";
            return 1;
        }
    }
    out << kOk << '\n';
    return 0;
}

int remove(const Args& a, QTextStream& out, QTextStream& err)
{
    if (!CRegistry::KeyExists(a.root, a.path)) {
        err << kNotFound << '\n';
        return 1;
    }
    if (!a.force) {
        err << "ERROR: zelto-reg delete asks no questions: add /f to confirm.\n";
        return 1;
    }
    bool ok = true;
    // A named value takes precedence over /va, and the whole key is deleted only when neither was
    // given.
    if (a.valueName) {
        ok = CRegistry::DeleteValue(a.root, a.path, *a.valueName);
    } else if (a.allValues) {
        // DeleteValue stands before "&& ok" so that it still runs for the remaining names after
        // one has failed.
        for (const QString& name : CRegistry::ValueNames(a.root, a.path))
            ok = CRegistry::DeleteValue(a.root, a.path, name) && ok;
    } else {
        ok = CRegistry::DeleteKey(a.root, a.path);
    }
    if (!ok) {
        err << kNotFound << '\n';
        return 1;
    }
    out << kOk << '\n';
    return 0;
}

} // namespace

// argv starts with the verb, not the program name. Help asked for as the sole argument goes to out
// with 0, whereas too few arguments put the same text on err with 1.
int RunRegCommand(const QStringList& argv, QTextStream& out, QTextStream& err)
{
    if (argv.size() == 1 && (argv[0] == QLatin1String("--help") || argv[0] == QLatin1String("/?"))) {
        out << usage() << '\n';
        return 0;
    }
    QString error;
    const std::optional<Args> a = parse(argv, &error);
    if (!a) {
        err << error << '\n';
        return 1;
    }
    if (a->verb == QLatin1String("query"))
        return query(*a, out, err);
    if (a->verb == QLatin1String("add"))
        return add(*a, out, err);
    if (a->verb == QLatin1String("delete"))
        return remove(*a, out, err);
    err << "ERROR: Invalid syntax.\n" << usage() << '\n';
    return 1;
}

} // namespace zelto
