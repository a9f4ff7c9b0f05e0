#pragma once

#include <QByteArray>

#include <cstdarg>

namespace zelto {

// printf-style formatting into a byte string, as the program's formats
// (commands, URLs, trace texts) are written.
QByteArray FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
QByteArray FormatTextV(const char* format, va_list args);

} // namespace zelto
