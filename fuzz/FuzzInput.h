#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace zelto::fuzz {

// The fuzzer's bytes as a QByteArray that owns a copy: a parser that reads
// past the end then reads past a heap block the sanitizer watches.
inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace zelto::fuzz
