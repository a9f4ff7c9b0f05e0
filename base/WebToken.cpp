/*
 * Computes the web token from password and account texts read as numbers.
 */
#include "base/WebToken.h"

#include "base/Utility.h"

namespace zelto {

int32_t CUtility::MakeWebToken(const QByteArray& password, const QByteArray& accountId)
{
    return WebTokenOf(ReadNumber(password), ReadNumber(accountId));
}

} // namespace zelto
