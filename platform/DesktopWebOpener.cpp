/*
 * Registers a callback that parses an encoded address tolerantly and asks the desktop to open it.
 */
#include "platform/DesktopWebOpener.h"

#include "platform/WebOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace zelto {

void InstallDesktopWebOpener()
{
    SetWebOpener([](const QByteArray& address) {
        return QDesktopServices::openUrl(QUrl::fromEncoded(address, QUrl::TolerantMode));
    });
}

} // namespace zelto
