#pragma once

#include <QByteArray>

namespace zelto {

struct ServiceAccount;

// The small HTML pages the client opens in the browser: help, account, home
// and sign-up. Every text from a request or an account is HTML-escaped.
namespace WebPages {

QByteArray Help();
// account: the caller's account when the token fitted, else null.
QByteArray Account(const ServiceAccount* account, int messageCount);
QByteArray Home(const ServiceAccount* account);
QByteArray SignUp(const QByteArray& refId, const QByteArray& subRef);
QByteArray NotFound(const QByteArray& path);

} // namespace WebPages

} // namespace zelto
