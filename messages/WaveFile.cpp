/*
 * Turns sound files into PcmSound and back. ReadRiffWave walks the chunks by hand and keeps 8- or
 * 16-bit samples as they are; the libsndfile path checks the chunks with RiffChunksFit, then lets
 * DecodeOpened produce 16-bit samples. Both refuse more than kMaxPcmBytes of audio and answer a
 * failure with an invalid sound, plus a reason where the caller can take one. EncodePcmWav goes
 * the other way. The only state kept between calls is the answer of the GSM probe.
 */
#include "messages/WaveFile.h"

#include "messages/MemorySoundFile.h"

#include <QBuffer>
#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace zelto {

namespace {

quint32 Le32(const char* p)
{
    // Read as unsigned: where char is signed, a byte of 0x80 or more would be sign-extended and
    // spoil the higher bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 Le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The low byte comes first: 0x40 0x1F gives 0x1F40, which is 8000.
    return quint16(u[0] | u[1] << 8);
}

RiffWave Fail(const char* why)
{
    // The sound keeps its default rate of 0 and blockAlign stays 0, so ok() is false for every
    // result made here.
    RiffWave r;
    r.error = QString::fromLatin1(why);
    return r;
}

} // namespace

RiffWave ReadRiffWave(const QByteArray& file)
{
    const char* b = file.constData();
    const qint64 size = file.size();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return Fail("not a RIFF WAVE file");
    // The RIFF size may lie either way: never read past the real end.
    const qint64 end = qMin<qint64>(size, qint64(Le32(b + 4)) + 8);

    bool haveFormat = false;
    int channels = 0, rate = 0, blockAlign = 0, bits = 0;
    qint64 dataPos = -1, dataSize = 0;
    // Each pass needs a whole 8-byte chunk header before end; fewer leftover bytes are ignored.
    for (qint64 pos = 12; pos + 8 <= end;) {
        const qint64 chunkSize = Le32(b + pos + 4);
        const qint64 body = pos + 8;
        // Compared by subtraction from the bytes left, in 64 bits, so a size near 4 GiB cannot
        // wrap round and pass.
        if (chunkSize > end - body)
            return Fail("a chunk runs past the end of the file");
        if (std::memcmp(b + pos, "fmt ", 4) == 0 && !haveFormat) {
            // WAVEFORMAT (14 bytes) has no sample size: it follows from the
            // block alignment.
            if (chunkSize < 14)
                return Fail("format chunk too short");
            if (Le16(b + body) != 1)
                return Fail("not PCM");
            channels = Le16(b + body + 2);
            // Capped before the cast, so a huge rate stays positive as an int and is refused by
            // the range check below.
            rate = static_cast<int>(qMin<quint32>(Le32(b + body + 4), 0x7fffffff));
            blockAlign = Le16(b + body + 12);
            if (channels < 1 || channels > 2 || blockAlign < 1)
                return Fail("unsupported channels or alignment");
            // With the short header, a blockAlign of 2 means 16 bits for one channel (2 * 8 / 1)
            // and 8 bits for two (2 * 8 / 2).
            bits = chunkSize >= 16 ? Le16(b + body + 14) : blockAlign * 8 / channels;
            if ((bits != 8 && bits != 16) || blockAlign != channels * bits / 8)
                return Fail("unsupported sample size");
            if (rate < 1000 || rate > 192000)
                return Fail("unsupported rate");
            haveFormat = true;
        } else if (std::memcmp(b + pos, "data", 4) == 0 && dataPos < 0) {
            // Only the position is noted, since the format chunk may still follow. A second data
            // chunk is passed over, as is a second format chunk.
            dataPos = body;
            dataSize = chunkSize;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte chunk
        // moves pos on by 8 + 5 + 1 = 14.
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat)
        return Fail("no format chunk");
    if (dataPos < 0)
        return Fail("no data chunk");
    // Drops a partial last frame: 101 bytes at a blockAlign of 2 become 100. The division needs
    // the format check above, which guarantees blockAlign is at least 1.
    dataSize -= dataSize % blockAlign;
    if (dataSize <= 0)
        return Fail("empty data chunk");
    if (dataSize > kMaxPcmBytes)
        return Fail("data chunk too large");

    RiffWave r;
    r.blockAlign = blockAlign;
    r.sound.format = bits == 8 ? PcmSound::U8 : PcmSound::S16;
    r.sound.rate = rate;
    r.sound.channels = channels;
    r.sound.data = file.mid(dataPos, dataSize);
    return r;
}

RiffWave ReadRiffWaveFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Fail("cannot open the file");
    // Headers and other chunks may come before the data: allow some room.
    // Read what the file holds: asking for the limit itself would reserve
    // all of it first, for every sound played.
    return ReadRiffWave(f.read(std::min<qint64>(f.size(), kMaxPcmBytes + 1024 * 1024)));
}

namespace {

// libsndfile (1.2.0) never returns from opening a RIFF file with a chunk
// such as INFO or LIST whose size runs past the end of the file, so every
// chunk up to the data is checked first. A data chunk longer than the file
// (a recording cut short) is left to libsndfile, which reads what is
// there; other files are not examined here.
bool RiffChunksFit(QIODevice& in)
{
    const qint64 size = in.size();
    char head[12];
    // Anything too short or not RIFF passes here, and libsndfile gives the verdict on it.
    if (in.read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0)
        return true;
    for (qint64 pos = 12; pos + 8 <= size;) {
        char chunk[8];
        if (!in.seek(pos) || in.read(chunk, 8) != 8)
            return false;
        const qint64 length = Le32(chunk + 4);
        // An overlong chunk is let through only when it is the data chunk. Since this returns, pos
        // never moves past the end by more than a pad byte.
        if (length > size - pos - 8)
            return std::memcmp(chunk, "data", 4) == 0;
        pos += 8 + length + (length & 1);
    }
    return true;
}

QString ChunkError()
{
    return QStringLiteral("a chunk runs past the end of the file");
}

// Decodes an opened file to 16-bit samples and closes it.
PcmSound DecodeOpened(SNDFILE* file, const SF_INFO& info, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return PcmSound{};
    };
    if (!file)
        return fail(QString::fromLocal8Bit(sf_strerror(nullptr)));
    // Declared after the null check, so every return from here on closes the handle exactly once.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    // These limits come before the buffer sizes worked out below, which multiply by the channel
    // count.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 192000)
        return fail(QStringLiteral("unsupported channels or rate"));

    PcmSound pcm;
    pcm.format = PcmSound::S16;
    pcm.rate = info.samplerate;
    pcm.channels = info.channels;
    // The header's frame count is not trusted for the allocation: read in
    // blocks up to the cap.
    const qint64 frameBytes = qint64(info.channels) * 2;
    // Only a hint for reserve: a header claiming too many frames costs at most kMaxPcmBytes, and
    // the loop goes by what is really read.
    const qint64 expected = info.frames > 0 ? qMin<qint64>(info.frames * frameBytes, kMaxPcmBytes) : 0;
    pcm.data.reserve(static_cast<qsizetype>(expected));
    std::vector<short> block(size_t(4096) * info.channels);
    for (;;) {
        // Counts are in frames, not samples: 4096 stereo frames fill 8192 shorts, which is why
        // block is sized by the channels.
        const sf_count_t got = sf_readf_short(file, block.data(), 4096);
        if (got <= 0)
            break;
        // Tested before appending, so data never grows past the cap; the whole sound is refused
        // rather than cut short.
        if (pcm.data.size() + got * frameBytes > kMaxPcmBytes)
            return fail(QStringLiteral("the sound is too long"));
        pcm.data.append(reinterpret_cast<const char*>(block.data()),
                        static_cast<qsizetype>(got * frameBytes));
    }
    if (pcm.data.isEmpty())
        return fail(QStringLiteral("no audio in the file"));
    return pcm;
}

} // namespace

PcmSound DecodeSoundFile(const QString& path, QString* error)
{
    // A file that cannot be opened skips the check, so that sf_open reports the reason. The QFile
    // is closed again when this if statement ends.
    if (QFile f(path); f.open(QIODevice::ReadOnly) && !RiffChunksFit(f)) {
        if (error)
            *error = ChunkError();
        return {};
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    return DecodeOpened(file, info, error);
}

PcmSound DecodeSoundBytes(const QByteArray& bytes, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // The same check as for a file on disk, made on a separate buffer so that its read position
    // does not touch the decoder's.
    if (buffer.open(QIODevice::ReadOnly) && !RiffChunksFit(buffer)) {
        if (error)
            *error = ChunkError();
        return {};
    }
    CMemorySoundFile mem(bytes);
    SF_INFO info{};
    SNDFILE* file = mem.Open(SFM_READ, &info);
    return DecodeOpened(file, info, error);
}

namespace {

bool ProbeGsm()
{
    CMemorySoundFile mem;
    SF_INFO out{};
    out.samplerate = 8000;
    out.channels = 1;
    out.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
    if (!sf_format_check(&out))
        return false;
    SNDFILE* w = mem.Open(SFM_WRITE, &out);
    if (!w)
        return false;
    // 1600 samples are 0.2 s at 8000 Hz; the sign flips every 10 samples, which makes a 400 Hz
    // square wave.
    std::vector<short> tone(1600);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>((i / 10) % 2 ? 8000 : -8000);
    sf_writef_short(w, tone.data(), static_cast<sf_count_t>(tone.size()));
    // Closed before reading back, because closing is what writes out the last block and the final
    // header.
    sf_close(w);

    SF_INFO in{};
    SNDFILE* r = mem.Open(SFM_READ, &in);
    if (!r)
        return false;
    std::vector<short> back(tone.size());
    const sf_count_t got = sf_readf_short(r, back.data(), static_cast<sf_count_t>(back.size()));
    sf_close(r);
    // GSM is lossy, so the samples are not compared: the right subformat and the full number of
    // frames are enough.
    return (in.format & SF_FORMAT_SUBMASK) == SF_FORMAT_GSM610 && got >= 1600;
}

} // namespace

bool SndfileDecodesGsm()
{
    static std::once_flag once;
    static bool decodes = false;
    // Threads that arrive during the probe wait for it, so none reads decodes before it is set.
    std::call_once(once, [] { decodes = ProbeGsm(); });
    return decodes;
}

QByteArray EncodePcmWav(const PcmSound& sound)
{
    if (!sound.IsValid())
        return {};
    const int bits = sound.format == PcmSound::U8 ? 8 : 16;
    const quint32 blockAlign = quint32(sound.BytesPerFrame());
    const quint32 dataSize = quint32(sound.data.size());
    QByteArray out;
    out.reserve(44 + sound.data.size() + 1);
    // Bytes are written by shifting, low one first, so the result does not depend on the machine's
    // byte order.
    auto put32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&out](quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    const bool pad = dataSize % 2 != 0;
    out.append("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header but counts the pad: 3 data bytes give 36 + 3
    // + 1 = 40 in a file of 48 bytes.
    put32(36 + dataSize + (pad ? 1 : 0));
    out.append("WAVEfmt ", 8);
    put32(16);
    put16(1); // PCM
    put16(quint16(sound.channels));
    put32(quint32(sound.rate));
    put32(quint32(sound.rate) * blockAlign);
    put16(quint16(blockAlign));
    put16(quint16(bits));
    out.append("data", 4);
    // The chunk's own size excludes the pad byte, so a reader does not take it for a sample.
    put32(dataSize);
    out.append(sound.data);
    if (pad)
        out.append('\0');
    return out;
}

} // namespace zelto
