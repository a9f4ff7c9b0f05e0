#pragma once

#include <QByteArray>

namespace zelto {

// Where the client finds the service when the account names no server of
// its own. Both are settings: HKLM\Software\Zelto "DefaultServer" (a web base
// URL) and "WebHost" (the host name the Internet test looks up) override the
// built-in values below.
constexpr const char kBuiltInWebBase[] = "https://www.zelto.com";
constexpr const char kBuiltInWebHost[] = "www.zelto.com";

// The service's default web base URL (no trailing "/").
QByteArray DefaultWebBase();
// The web base URL of the account: Server, else the default.
QByteArray WebBaseFor(const QByteArray& server);
// The host the Internet test looks up: the host of Server when it is set,
// else the configured web host.
QByteArray WebHostFor(const QByteArray& server);

} // namespace zelto
