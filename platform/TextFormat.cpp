/*
 * Formats into a stack buffer first; results of 256 bytes or more are formatted again into an
 * exact allocation.
 */
#include "platform/TextFormat.h"

#include <cstdio>

namespace zelto {

QByteArray FormatTextV(const char* format, va_list args)
{
    char small[256];
    // The first pass uses up its list, so args must stay untouched for the second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (n < static_cast<int>(sizeof small))
        return QByteArray(small, n);
    QByteArray out(n, '\0');
    // The extra byte is the terminator, for which QByteArray keeps room past its size.
    std::vsnprintf(out.data(), static_cast<size_t>(n) + 1, format, args);
    return out;
}

QByteArray FormatText(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    QByteArray out = FormatTextV(format, ap);
    va_end(ap);
    return out;
}

} // namespace zelto
