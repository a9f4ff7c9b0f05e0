#pragma once

#include <QByteArray>

#include <cstdint>

namespace zelto {

// A number as the program reads every number held in text: the leading
// decimal digits after optional white space and one sign, as a 32-bit
// value (wrapping like the C conversion it stands for); 0 when there are
// no digits. Never fails.
inline int32_t LeadingNumber(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

} // namespace zelto
