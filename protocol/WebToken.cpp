/*
 * Computes the web token from password and account id, both read as numbers.
 */
#include "protocol/WebToken.h"

#include "app/Utility.h"

namespace zelto {

int32_t CUtility::MakeWebToken(const QByteArray& password, const QByteArray& accountId)
{
    return WebTokenOf(ReadNumber(password), ReadNumber(accountId));
}

} // namespace zelto
