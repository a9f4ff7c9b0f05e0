#include "messages/MemorySoundFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zelto {

namespace {

CMemorySoundFile* File(void* user)
{
    return static_cast<CMemorySoundFile*>(user);
}

sf_count_t IoLength(void* user)
{
    return File(user)->Length();
}

sf_count_t IoSeek(sf_count_t offset, int whence, void* user)
{
    return File(user)->Seek(offset, whence);
}

sf_count_t IoRead(void* to, sf_count_t count, void* user)
{
    return File(user)->Read(to, count);
}

sf_count_t IoWrite(const void* from, sf_count_t count, void* user)
{
    return File(user)->Write(from, count);
}

sf_count_t IoTell(void* user)
{
    return File(user)->Tell();
}

} // namespace

SNDFILE* CMemorySoundFile::Open(int mode, SF_INFO* info)
{
    static SF_VIRTUAL_IO io{IoLength, IoSeek, IoRead, IoWrite, IoTell};
    m_position = 0;
    return sf_open_virtual(&io, mode, info, this);
}

sf_count_t CMemorySoundFile::Seek(sf_count_t offset, int whence)
{
    const sf_count_t base = whence == SEEK_CUR ? m_position : whence == SEEK_END ? Length() : 0;
    // A place before the start is an error; one past the end stops at the
    // end, where a read gives nothing and a write appends (no gap of unset
    // bytes), and the returned place tells libsndfile it fell short.
    if (offset < -base)
        return -1;
    m_position = offset > Length() - base ? Length() : base + offset;
    return m_position;
}

sf_count_t CMemorySoundFile::Read(void* to, sf_count_t count)
{
    const sf_count_t n = std::clamp<sf_count_t>(Length() - m_position, 0, std::max<sf_count_t>(count, 0));
    if (n > 0)
        std::memcpy(to, m_bytes.constData() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

sf_count_t CMemorySoundFile::Write(const void* from, sf_count_t count)
{
    if (count <= 0 || count > std::numeric_limits<qsizetype>::max() - m_position)
        return 0;
    const sf_count_t end = m_position + count;
    if (end > Length())
        m_bytes.resize(static_cast<qsizetype>(end));
    std::memcpy(m_bytes.data() + m_position, from, static_cast<size_t>(count));
    m_position = end;
    return count;
}

} // namespace zelto
