#pragma once

#include <QByteArray>

#include <sndfile.h>

namespace zelto {

// A sound file held in a QByteArray, opened by libsndfile through its
// virtual I/O: the voice messages' decoder and the reference service read
// and write WAV files in memory with it. The position never leaves the
// bytes: a seek before the start fails, one past the end stops at the end,
// so neither a bad header nor a truncated buffer reads or writes outside
// them. The one owner of libsndfile's in-memory file, in a library of its
// own that links only libsndfile and Qt Core (no sound server).
class CMemorySoundFile {
public:
    CMemorySoundFile() = default;
    explicit CMemorySoundFile(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    // Opens the bytes from their start for libsndfile (SFM_READ or
    // SFM_WRITE); null when libsndfile refuses them (sf_strerror(nullptr)
    // says why). The handle is sf_close()d before this object goes.
    SNDFILE* Open(int mode, SF_INFO* info);

    // What was read or written; a written file is complete once its handle
    // is closed (libsndfile writes the header's sizes then).
    const QByteArray& Bytes() const { return m_bytes; }

    // The file operations libsndfile calls.
    sf_count_t Length() const { return m_bytes.size(); }
    // -1 (and the position kept) for a place before the start.
    sf_count_t Seek(sf_count_t offset, int whence);
    sf_count_t Read(void* to, sf_count_t count);
    // Grows the bytes as far as the write reaches.
    sf_count_t Write(const void* from, sf_count_t count);
    sf_count_t Tell() const { return m_position; }

private:
    QByteArray m_bytes;
    sf_count_t m_position = 0;
};

} // namespace zelto
