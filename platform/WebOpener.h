#pragma once

#include <QByteArray>

#include <functional>

namespace zelto {

// True for an address whose scheme (the text before "://") is http or
// https, in any case. Nothing else is ever handed to the browser: not a
// local path, a file address or another scheme.
bool IsWebAddress(const QByteArray& address);

// Opens a web address in the user's browser. The GUI installs the opener
// (the desktop's default handler); without one, or for an address that is
// not a web address, nothing is opened and the result is false.
bool OpenWebAddress(const QByteArray& address);
void SetWebOpener(std::function<bool(const QByteArray&)> opener);

} // namespace zelto
