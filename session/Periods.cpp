/*
 * Turns period texts and second counts into timer milliseconds. Seconds are clamped before the
 * multiplication by 1000, so with the ranges declared in the header the product fits an int.
 */
#include "session/Periods.h"

#include <algorithm>
#include <climits>

namespace zelto {

int ReadPeriodSeconds(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    qint64 value = 0;
    // Capping at INT_MAX + 1 on each digit keeps the 64-bit product from overflowing on long
    // input; the extra one lets "-2147483648" still reach INT_MIN.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<qint64>(value * 10 + (text[i] - '0'), qint64(INT_MAX) + 1);
    if (negative)
        return static_cast<int>(std::max<qint64>(-value, INT_MIN));
    return static_cast<int>(std::min<qint64>(value, INT_MAX));
}

int PeriodMs(qint64 seconds, PeriodRange range)
{
    return static_cast<int>(std::clamp<qint64>(seconds, range.minSeconds, range.maxSeconds) * 1000);
}

int HeartbeatPeriodMs(qint64 seconds)
{
    return seconds < 1 ? 0 : PeriodMs(seconds, kHeartbeatRange);
}

int ResponseTimePeriodMs(qint64 seconds)
{
    return PeriodMs(seconds, kResponseTimeRange);
}

} // namespace zelto
