/*
 * Resolves the web base URL and host: the account's server comes first, then the machine-wide
 * registry value, then the built-in constant.
 */
#include "session/ServiceDefaults.h"

#include "base/AccountKeys.h"
#include "platform/Registry.h"
#include "protocol/Url.h"
#include "resources/StringTable.h"

namespace zelto {

namespace {

// The registry is read on each call, and a value that is blank after trimming counts as unset.
QByteArray setting(const char* name, const char* fallback)
{
    CRegKey key;
    if (key.Open(RegRoot::LocalMachine, AccountKeys::ProgramKey())) {
        const QByteArray v = key.QueryBytes(QString::fromLatin1(name)).value_or(QByteArray()).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return QByteArray(fallback);
}

QByteArray withoutTrailingSlash(QByteArray url)
{
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

} // namespace

QByteArray DefaultWebBase()
{
    return withoutTrailingSlash(setting("DefaultServer", kBuiltInWebBase));
}

QByteArray WebBaseFor(const QByteArray& server)
{
    return server.isEmpty() ? DefaultWebBase() : withoutTrailingSlash(server);
}

QByteArray WebHostFor(const QByteArray& server)
{
    if (!server.isEmpty()) {
        // A server text from which no host can be read falls through to the configured host
        // instead of returning an empty one.
        const CUrl url(server);
        if (!url.host.isEmpty())
            return url.host;
    }
    return setting("WebHost", kBuiltInWebHost);
}

} // namespace zelto
