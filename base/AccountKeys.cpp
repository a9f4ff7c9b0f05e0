/*
 * Joins table strings, an account name or a page name into backslash-separated registry paths.
 * Both paths that hold an account name are built on AccountKey, so its one check of the name
 * covers the account's key and the Gui key below it.
 */
#include "base/AccountKeys.h"

#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace zelto::AccountKeys {

namespace {

QString name(int id)
{
    return QString::fromLatin1(StringText(id));
}

} // namespace

bool IsUsableAccountName(const QByteArray& primary)
{
    return CRegistry::IsSafeKeyName(QString::fromLatin1(primary));
}

QString ProgramKey()
{
    return name(IDS_REG_SOFTWARE_ZELTO);
}

QString AccountKey(const QByteArray& primary)
{
    if (!IsUsableAccountName(primary))
        return {};
    return ProgramKey() + QLatin1Char('\\') + QString::fromLatin1(primary);
}

QString GuiKey(const QByteArray& primary)
{
    const QString account = AccountKey(primary);
    // An empty account path has to stay empty: joined as usual it would become a backslash and the
    // Gui name, a path outside the account.
    return account.isEmpty() ? QString() : account + QLatin1Char('\\') + name(IDS_REG_GUI);
}

QString PhoneBookKey()
{
    return ProgramKey() + QLatin1Char('\\') + name(IDS_REG_PHONEBOOK);
}

QString UserAccountKey()
{
    return name(IDS_REG_IPL);
}

QString UserProfileKey(const QString& page)
{
    return ProgramKey() + QStringLiteral("\\Zelto Phone\\") + page;
}

} // namespace zelto::AccountKeys
