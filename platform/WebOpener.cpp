/*
 * Lets only http and https addresses through to one process-wide callback. Setting the callback
 * and opening an address reach it through the same accessor, and it starts out empty.
 */
#include "platform/WebOpener.h"

#include <QUrl>

namespace zelto {

namespace {
std::function<bool(const QByteArray&)>& opener()
{
    static std::function<bool(const QByteArray&)> f;
    return f;
}
} // namespace

bool IsWebAddress(const QByteArray& address)
{
    const qsizetype sep = address.indexOf("://");
    // Zero is refused as well as -1: "://host" has the separator at 0, so its scheme is empty.
    if (sep <= 0)
        return false;
    const QByteArray scheme = address.left(sep).toLower();
    if (scheme != "http" && scheme != "https")
        return false;
    // Must also be something a browser takes as that scheme with a host.
    const QUrl url = QUrl::fromEncoded(address, QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme().toLower() == QLatin1String("http") ||
            url.scheme().toLower() == QLatin1String("https"));
}

bool OpenWebAddress(const QByteArray& address)
{
    if (!IsWebAddress(address) || !opener())
        return false;
    return opener()(address);
}

void SetWebOpener(std::function<bool(const QByteArray&)> f)
{
    opener() = std::move(f);
}

} // namespace zelto
