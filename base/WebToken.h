#pragma once

#include <cstdint>

// The coefficients of the web token, the "Tok=" value of the client's web
// requests: token = kWebTokenPasswordFactor * password
//                 + accountId / kWebTokenAccountDivisor + kWebTokenOffset,
// both inputs read as numbers, in 32-bit two's-complement arithmetic (the
// products and sums wrap; the quotient truncates toward zero). The service
// checks tokens with this header, so the client and the service cannot
// disagree.
namespace zelto {

constexpr int32_t kWebTokenPasswordFactor = 3;
constexpr int32_t kWebTokenAccountDivisor = 7;
constexpr int32_t kWebTokenOffset = 10831;

constexpr int32_t WebTokenOf(int32_t password, int32_t accountId)
{
    const uint32_t product = static_cast<uint32_t>(password) * static_cast<uint32_t>(kWebTokenPasswordFactor);
    const uint32_t quotient = static_cast<uint32_t>(accountId / kWebTokenAccountDivisor);
    return static_cast<int32_t>(product + quotient + static_cast<uint32_t>(kWebTokenOffset));
}

} // namespace zelto
