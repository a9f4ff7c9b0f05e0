/*
 * Draws each wait at random from a range that doubles per attempt up to a cap.
 */
#include "session/ReconnectWait.h"

#include <algorithm>

namespace zelto {

CReconnectWait::CReconnectWait() : m_random(std::random_device{}())
{}

std::pair<int, int> CReconnectWait::Range(int attempt)
{
    int low = kFirstMinMs;
    int high = kFirstMaxMs;
    // Attempt 5 reaches 16000 to 32000, cut below to 15000 to 30000; stopping there prevents
    // overflow.
    for (int i = 0; i < attempt && low < kCapMinMs; ++i) {
        low *= 2;
        high *= 2;
    }
    return {std::min(low, kCapMinMs), std::min(high, kCapMaxMs)};
}

int CReconnectWait::Next()
{
    const auto [low, high] = Range(m_attempt);
    if (m_attempt < 64)
        ++m_attempt;
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

} // namespace zelto
