#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <optional>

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

// A number from outside (the server, a file) read for arithmetic: optional
// white space, one optional sign, decimal digits, optional white space, and
// nothing else. The value when it lies in low..high; none otherwise, so
// that no sum or product is ever made with a value the reader did not
// expect (LeadingNumber wraps; a length of 2147483647 seconds then
// overflowed the first addition).
inline std::optional<int32_t> NumberInRange(const QByteArray& text, int32_t low, int32_t high)
{
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype i = 0;
    while (i < text.size() && space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const qsizetype digitsStart = i;
    // Kept below 2^40: beyond every 32-bit bound, never near overflow.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 40);
    if (i == digitsStart)
        return std::nullopt;
    while (i < text.size() && space(text[i]))
        ++i;
    if (i != text.size())
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace zelto
