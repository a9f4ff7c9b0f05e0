#pragma once

#include <QByteArray>

namespace zelto::fuzz {

// The public half of a throwaway Ed25519 key that signed the update seeds
// (the private half was not kept): seeds open, so the fuzzer starts from
// packages that reach every check.
inline QByteArray SeedPublisherKey()
{
    return QByteArray::fromHex("92a6ba0595970debf30dba1ebc06d864469324cce770d8deda7ed430dba78567");
}

} // namespace zelto::fuzz
