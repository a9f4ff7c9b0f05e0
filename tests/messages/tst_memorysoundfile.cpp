// libsndfile's file in memory: its operations on the bytes at the edges,
// WAV files written to memory and read back, and buffers cut short.
#include "messages/MemorySoundFile.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

using namespace zelto;

namespace {

// Tests CMemorySoundFile directly, through its seeks, reads and writes, and underneath libsndfile,
// through Open. Sine makes the samples, WriteWav turns them into the bytes of a WAV file and
// ReadWav decodes such bytes again. The round trip joins the two helpers, while the hand-built
// file and the shortened buffers test the reading side on input that libsndfile did not finish
// itself.
std::vector<short> Sine(int count)
{
    std::vector<short> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<size_t>(i)] = short(12000 * std::sin(2 * M_PI * 440.0 * i / 8000));
    return s;
}

// A mono 8000 Hz WAV of the samples in the format, written through the adapter.
QByteArray WriteWav(const std::vector<short>& samples, int format)
{
    CMemorySoundFile mem;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = mem.Open(SFM_WRITE, &info);
    if (!file)
        return {};
    const sf_count_t written = sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    // Closing comes before Bytes() because libsndfile may still write buffered data and header
    // sizes then; mem must outlive the handle for the same reason.
    sf_close(file);
    // A short write yields empty bytes, which the callers' first checks reject.
    return written == sf_count_t(samples.size()) ? mem.Bytes() : QByteArray();
}

// What libsndfile reads of the bytes: null when it refuses them.
std::optional<std::vector<short>> ReadWav(const QByteArray& bytes)
{
    CMemorySoundFile mem(bytes);
    // libsndfile wants the format zeroed before opening for reading, and fills the structure in
    // from the header.
    SF_INFO info{};
    SNDFILE* file = mem.Open(SFM_READ, &info);
    if (!file)
        return std::nullopt;
    // A negative frame count would become an enormous size in the cast, hence the floor of 0.
    // Frames equal samples here because the files are mono.
    std::vector<short> out(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)));
    // The header may promise more than the data holds, so the vector shrinks to what was actually
    // read.
    out.resize(static_cast<size_t>(sf_readf_short(file, out.data(), sf_count_t(out.size()))));
    sf_close(file);
    return out;
}

} // namespace

class TestMemorySoundFile : public QObject {
    Q_OBJECT
private slots:
    void seekStaysInsideTheBytes_data();
    void seekStaysInsideTheBytes();
    void readAndWriteAtTheEdges();
    void wavWrittenToMemoryReadsBack_data();
    void wavWrittenToMemoryReadsBack();
    void wavReadFromBytesMadeElsewhere();
    void truncatedBufferIsRefusedOrShort();
};

// A target past the end is clamped to 10 and succeeds; one before the start returns -1 and leaves
// the position alone. From 6, a relative 5 aims at 11 and lands on 10, while -7 aims at -1 and
// stays at 6.
void TestMemorySoundFile::seekStaysInsideTheBytes_data()
{
    using N = sf_count_t;
    constexpr N kHuge = std::numeric_limits<N>::max();
    constexpr N kLeast = std::numeric_limits<N>::min();
    QTest::addColumn<N>("from");
    QTest::addColumn<int>("whence");
    QTest::addColumn<N>("offset");
    QTest::addColumn<N>("result");
    QTest::addColumn<N>("position");
    // Ten bytes, the position at `from` before the seek.
    QTest::newRow("set inside") << N(0) << SEEK_SET << N(4) << N(4) << N(4);
    QTest::newRow("set at end") << N(0) << SEEK_SET << N(10) << N(10) << N(10);
    QTest::newRow("set past end stops at end") << N(3) << SEEK_SET << N(11) << N(10) << N(10);
    QTest::newRow("set far past end") << N(3) << SEEK_SET << kHuge << N(10) << N(10);
    QTest::newRow("set before start fails") << N(3) << SEEK_SET << N(-1) << N(-1) << N(3);
    QTest::newRow("cur back") << N(6) << SEEK_CUR << N(-2) << N(4) << N(4);
    QTest::newRow("cur before start fails") << N(6) << SEEK_CUR << N(-7) << N(-1) << N(6);
    QTest::newRow("cur past end stops at end") << N(6) << SEEK_CUR << N(5) << N(10) << N(10);
    QTest::newRow("end back") << N(0) << SEEK_END << N(-10) << N(0) << N(0);
    QTest::newRow("end before start fails") << N(2) << SEEK_END << kLeast << N(-1) << N(2);
}

void TestMemorySoundFile::seekStaysInsideTheBytes()
{
    QFETCH(sf_count_t, from);
    QFETCH(int, whence);
    QFETCH(sf_count_t, offset);
    QFETCH(sf_count_t, result);
    QFETCH(sf_count_t, position);
    CMemorySoundFile mem(QByteArray(10, 'x'));
    // The starting position is set by a seek too, so each row relies on plain seeks inside the
    // bytes working.
    QCOMPARE(mem.Seek(from, SEEK_SET), from);
    QCOMPARE(mem.Seek(offset, whence), result);
    QCOMPARE(mem.Tell(), position);
}

void TestMemorySoundFile::readAndWriteAtTheEdges()
{
    CMemorySoundFile mem(QByteArray("abcdef"));
    char buffer[16] = {};
    QCOMPARE(mem.Seek(4, SEEK_SET), sf_count_t(4));
    QCOMPARE(mem.Read(buffer, 10), sf_count_t(2)); // only what is there
    QCOMPARE(QByteArray(buffer, 2), QByteArray("ef"));
    // At the end a read gives 0 rather than an error, and a negative count also reads nothing;
    // neither moves the position from 6.
    QCOMPARE(mem.Read(buffer, 10), sf_count_t(0));
    QCOMPARE(mem.Read(buffer, -5), sf_count_t(0));
    QCOMPARE(mem.Tell(), sf_count_t(6));

    // A write over the end grows the bytes; one after a seek past the end
    // appends (no gap).
    QCOMPARE(mem.Seek(4, SEEK_SET), sf_count_t(4));
    // Two bytes replace "ef" and two extend the buffer, from 6 to 8.
    QCOMPARE(mem.Write("WXYZ", 4), sf_count_t(4));
    QCOMPARE(mem.Bytes(), QByteArray("abcdWXYZ"));
    // The seek stops at 8, so the next byte lands right behind the "Z" and makes the length 9.
    mem.Seek(100, SEEK_SET);
    QCOMPARE(mem.Write("!", 1), sf_count_t(1));
    QCOMPARE(mem.Bytes(), QByteArray("abcdWXYZ!"));
    QCOMPARE(mem.Write("?", 0), sf_count_t(0));
    QCOMPARE(mem.Length(), sf_count_t(9));
}

void TestMemorySoundFile::wavWrittenToMemoryReadsBack_data()
{
    // Tells lossless formats, compared sample by sample, from lossy ones, where only the length
    // can be checked.
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("exact");
    QTest::newRow("PCM 16") << int(SF_FORMAT_PCM_16) << true;
    QTest::newRow("GSM 6.10") << int(SF_FORMAT_GSM610) << false;
}

void TestMemorySoundFile::wavWrittenToMemoryReadsBack()
{
    QFETCH(int, format);
    QFETCH(bool, exact);
    // 1600 samples are exactly five GSM blocks of 320.
    const std::vector<short> samples = Sine(1600);
    const QByteArray wav = WriteWav(samples, format);
    QVERIFY(wav.startsWith("RIFF"));
    // The four bytes skipped between "RIFF" and "WAVE" hold the RIFF size.
    QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
    const auto back = ReadWav(wav);
    QVERIFY(back);
    if (exact) {
        // The plain 44-byte header and two bytes a sample: 3244 in all.
        QCOMPARE(wav.size(), 44 + 2 * 1600);
        QVERIFY(*back == samples);
    } else {
        // GSM keeps the frames (whole blocks of 320), not the samples.
        QVERIFY(back->size() >= samples.size());
    }
}

void TestMemorySoundFile::wavReadFromBytesMadeElsewhere()
{
    // A 44-byte header of our own and four samples, not libsndfile's writing.
    QByteArray wav("RIFF");
    // Appends the low byte first, as RIFF requires: 8000 is 0x1F40 and goes out in four bytes as
    // 40 1F 00 00.
    auto le = [&wav](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += char((v >> (8 * i)) & 0xff);
    };
    // The RIFF size leaves out its own eight bytes of tag and size: 36 of header and 8 of samples,
    // in a file of 52.
    le(36 + 8, 4);
    wav += "WAVEfmt ";
    // In order: the chunk's length, PCM, one channel, 8000 samples a second, 16000 bytes a second,
    // 2 bytes a frame, 16 bits a sample.
    le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(8, 4);
    // The cast keeps the two's complement bits, so -1000 becomes 0xFC18 and is written as 18 FC.
    for (short s : {short(0), short(1000), short(-1000), short(32767)})
        le(quint16(s), 2);
    const auto samples = ReadWav(wav);
    QVERIFY(samples);
    QVERIFY((*samples == std::vector<short>{0, 1000, -1000, 32767}));
}

void TestMemorySoundFile::truncatedBufferIsRefusedOrShort()
{
    // 800 samples make 1644 bytes, so the longest cut below, 844, ends halfway through the data.
    const QByteArray wav = WriteWav(Sine(800), SF_FORMAT_PCM_16);
    QVERIFY(!wav.isEmpty());
    // Nothing, half a header, a header without data, a sample cut in half.
    for (int cut : {0, 4, 20, 44, 45, 44 + 800}) {
        // Refusing the bytes and reading fewer samples are both accepted; returning more than the
        // whole samples left is not. A cut at 45 leaves one data byte and so allows 0 samples, and
        // one at 844 allows 400.
        const auto samples = ReadWav(wav.left(cut));
        if (samples)
            QVERIFY2(samples->size() <= size_t(std::max(0, cut - 44) / 2), qPrintable(QString::number(cut)));
    }
    // The loop lets either outcome pass, so this pins one down: 20 bytes end right after the "fmt
    // " chunk's length, before any format field, and must be refused.
    QVERIFY(!ReadWav(wav.left(20)));
}

QTEST_GUILESS_MAIN(TestMemorySoundFile)
#include "tst_memorysoundfile.moc"
