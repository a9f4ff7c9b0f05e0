// Our RIFF reading (hostile headers included), libsndfile decoding with
// GSM 6.10, and the built-in sounds the generator made.
#include "SoundChecks.h"
#include "messages/SoundResources.h"
#include "messages/WaveFile.h"
#include "resources/sounds/SoundTable.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

using namespace zelto;
using namespace zelto::test;

namespace {

// Builds small wave files byte by byte, with true or false sizes, and checks which of them
// ReadRiffWave takes and which it refuses without handing out data. Files written by libsndfile
// and by EncodePcmWav go through DecodeSoundFile, and encoded sounds are read back by both
// readers. The built-in sounds are loaded by resource number and compared with their tables, and
// their tones are measured with Goertzel at the wanted and the unwanted frequencies. The data
// functions supply rows to the test of the same name. The byte helpers nest: Le32 and Le16 fill
// Fmt, Chunk wraps a body, and Riff wraps the chunks.
QByteArray Le32(quint32 v)
{
    // Lowest byte first, whatever the machine's own order: 3000 is 0xBB8 and becomes B8 0B 00 00.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

QByteArray Le16(quint16 v)
{
    // In little-endian order the low half comes first, so the first two bytes are the 16-bit
    // value.
    return Le32(v).left(2);
}

// A negative `claimed` writes the true size. The parameter is 64-bit so that 0xFFFFFFFF stays a
// size to claim and is not taken for -1. An odd body gets a pad byte that the size does not count:
// "abc" claims 3 and takes 8 + 3 + 1 = 12 bytes.
QByteArray Chunk(const char* id, const QByteArray& body, qint64 claimed = -1)
{
    return QByteArray(id, 4) + Le32(quint32(claimed < 0 ? body.size() : claimed)) + body +
           (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// Without the sample size the body is 2 + 2 + 4 + 4 + 2 = 14 bytes, with it 16. The values are
// written as given, so a row can state an alignment that contradicts channels and bits.
QByteArray Fmt(int tag, int channels, int rate, int align, int bits, bool withBits = true)
{
    QByteArray f = Le16(quint16(tag)) + Le16(quint16(channels)) + Le32(quint32(rate)) +
                   Le32(quint32(rate * align)) + Le16(quint16(align));
    if (withBits)
        f += Le16(quint16(bits));
    return f;
}

// The RIFF size counts the "WAVE" that follows it, hence the 4 added to the chunks.
QByteArray Riff(const QByteArray& chunks, qint64 claimed = -1)
{
    return "RIFF" + Le32(quint32(claimed < 0 ? chunks.size() + 4 : claimed)) + "WAVE" + chunks;
}

const QByteArray kData(3000, char(0x90));

// 16-bit mono samples of a sine.
std::vector<short> Sine(double hz, int rate, int count)
{
    std::vector<short> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = short(12000 * std::sin(2 * M_PI * hz * i / rate));
    return s;
}

bool WriteSndfile(const QString& path, int format, const std::vector<short>& samples, int rate)
{
    // libsndfile wants the fields it does not use zeroed. With one channel a frame is one sample,
    // so samples.size() can be passed as the frame count below.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    sf_writef_short(f, samples.data(), sf_count_t(samples.size()));
    // Closing completes the header with the final sizes; the file must not be read before this.
    sf_close(f);
    return true;
}

} // namespace

class TestWaveFile : public QObject {
    Q_OBJECT
private slots:
    void readsPlainPcm_data();
    void readsPlainPcm();
    void refusesHostileHeaders_data();
    void refusesHostileHeaders();
    void decodesPcmAndGsm();
    void decodesOnlyChunksThatFit_data();
    void decodesOnlyChunksThatFit();
    void probesGsm();
    void builtInSoundsHaveTheirSizes();
    void keyTonesAreTheirPairs();
    void encodesPcmWav_data();
    void encodesPcmWav();
};

void TestWaveFile::readsPlainPcm_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("align");
    const QByteArray fmt = Chunk("fmt ", Fmt(1, 1, 11025, 1, 8));
    QTest::newRow("plain") << Riff(fmt + Chunk("data", kData)) << 3000 << 1;
    // WAVEFORMAT without a sample size (libsndfile refuses it).
    QTest::newRow("14-byte format") << Riff(Chunk("fmt ", Fmt(1, 1, 11025, 1, 8, false)) +
                                            Chunk("data", kData))
                                    << 3000 << 1;
    QTest::newRow("data first") << Riff(Chunk("data", kData) + fmt) << 3000 << 1;
    // The LIST body is 3 bytes long, so a reader that forgets the pad byte would look for "fmt "
    // one byte too early.
    QTest::newRow("other chunks") << Riff(Chunk("LIST", "abc") + fmt + Chunk("fact", Le32(3000)) +
                                          Chunk("data", kData))
                                  << 3000 << 1;
    // Frames of 4 bytes: 2999 holds 749 whole ones, 749 * 4 = 2996, and the 3 bytes left over are
    // dropped.
    QTest::newRow("stereo 16-bit, odd tail cut")
        << Riff(Chunk("fmt ", Fmt(1, 2, 8000, 4, 16)) + Chunk("data", kData.left(2999))) << 2996 << 4;
    // A RIFF size larger than the file: the real end counts.
    QTest::newRow("riff size too large") << Riff(fmt + Chunk("data", kData), 0x7fffffff) << 3000 << 1;
}

void TestWaveFile::readsPlainPcm()
{
    QFETCH(QByteArray, file);
    QFETCH(int, bytes);
    QFETCH(int, align);
    const RiffWave w = ReadRiffWave(file);
    QVERIFY2(w.ok(), qPrintable(w.error));
    QCOMPARE(w.sound.data.size(), bytes);
    QCOMPARE(w.blockAlign, align);
}

void TestWaveFile::refusesHostileHeaders_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray fmt = Chunk("fmt ", Fmt(1, 1, 11025, 1, 8));
    const QByteArray whole = Riff(fmt + Chunk("data", kData));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not riff") << QByteArray("hello, this is not a wave file at all");
    QTest::newRow("riff header only") << whole.left(12);
    // 12 bytes of RIFF header and 8 of chunk header: the format chunk is announced, but none of
    // its body is there.
    QTest::newRow("truncated in fmt") << whole.left(20);
    // The data chunk still claims 3000 bytes and 2900 are left. ReadRiffWave refuses this, while
    // DecodeSoundFile reads such a file (see "data cut short is read").
    QTest::newRow("truncated in data") << whole.left(whole.size() - 100);
    QTest::newRow("data size past end") << Riff(fmt + Chunk("data", kData, 0x10000000));
    // Added to an offset in 32 bits, this size would wrap around to a small number and seem to
    // fit; the bounds check has to hold for it too.
    QTest::newRow("huge data size") << Riff(fmt + Chunk("data", kData, 0xFFFFFFFF));
    QTest::newRow("fmt size past end") << Riff(Chunk("fmt ", Fmt(1, 1, 11025, 1, 8), 0xFFFFFFF0));
    QTest::newRow("no fmt") << Riff(Chunk("data", kData));
    QTest::newRow("no data") << Riff(fmt);
    QTest::newRow("empty data") << Riff(fmt + Chunk("data", QByteArray()));
    QTest::newRow("short fmt") << Riff(Chunk("fmt ", QByteArray(10, '\1')) + Chunk("data", kData));
    QTest::newRow("not pcm (gsm)") << Riff(Chunk("fmt ", Fmt(49, 1, 8000, 65, 0)) + Chunk("data", kData));
    QTest::newRow("zero channels") << Riff(Chunk("fmt ", Fmt(1, 0, 8000, 1, 8)) + Chunk("data", kData));
    QTest::newRow("zero alignment") << Riff(Chunk("fmt ", Fmt(1, 1, 8000, 0, 8)) + Chunk("data", kData));
    // One channel of 16 bits makes frames of 2 bytes, not 3.
    QTest::newRow("alignment mismatch") << Riff(Chunk("fmt ", Fmt(1, 1, 8000, 3, 16)) + Chunk("data", kData));
    QTest::newRow("zero rate") << Riff(Chunk("fmt ", Fmt(1, 1, 0, 1, 8)) + Chunk("data", kData));
    // Here the alignment agrees with the format, so the sample size alone is the ground for
    // refusing.
    QTest::newRow("24-bit") << Riff(Chunk("fmt ", Fmt(1, 1, 8000, 3, 24)) + Chunk("data", kData));
}

void TestWaveFile::refusesHostileHeaders()
{
    QFETCH(QByteArray, file);
    const RiffWave w = ReadRiffWave(file);
    QVERIFY(!w.ok());
    QVERIFY(!w.error.isEmpty());
    QVERIFY(w.sound.data.isEmpty());
}

void TestWaveFile::decodesPcmAndGsm()
{
    QTemporaryDir dir;
    const auto tone = Sine(440, 8000, 8000);
    const QString pcmPath = dir.filePath("pcm.wav"), gsmPath = dir.filePath("gsm.wav");
    QVERIFY(WriteSndfile(pcmPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, tone, 8000));
    QVERIFY(WriteSndfile(gsmPath, SF_FORMAT_WAV | SF_FORMAT_GSM610, tone, 8000));
    for (const QString& path : {pcmPath, gsmPath}) {
        const PcmSound s = DecodeSoundFile(path);
        QVERIFY(s.IsValid());
        QCOMPARE(s.rate, 8000);
        QCOMPARE(s.channels, 1);
        QVERIFY(qAbs(s.Frames() - 8000) < 400); // GSM pads its last frame
        const auto x = Samples(s.data, false);
        QVERIFY(Goertzel(x, 440, 8000) > 50 * Goertzel(x, 1000, 8000));
    }
    QString error;
    QVERIFY(!DecodeSoundFile(dir.filePath("missing.wav"), &error).IsValid());
    QVERIFY(!error.isEmpty());
    QFile junk(dir.filePath("junk.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // After the 12-byte header, "junk" serves as chunk id, as size and as body. Read as a size it
    // is 0x6b6e756a, far more than the 4 bytes that follow.
    junk.write("RIFF\xff\xff\xff\xffWAVEjunkjunkjunk");
    junk.close();
    QVERIFY(!DecodeSoundFile(junk.fileName()).IsValid());
}

void TestWaveFile::decodesOnlyChunksThatFit_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("decodes");
    PcmSound s;
    s.rate = 8000;
    s.channels = 1;
    s.data = QByteArray(800, '\x20');
    const QByteArray wav = EncodePcmWav(s);
    // libsndfile would never return from opening these: a chunk before the
    // data claims nearly 4 GB.
    const QByteArray hang = QByteArray::fromHex("52494646b401000057415645494e464f6140ffffffffffffffffffffffff"
                                                "ffffffffffffffffff00f7ffffffffffffffffffffffff");
    // Offset 12 is the id of the first chunk, right after the RIFF header. replace() changes the
    // array in place, so each row works on a copy.
    for (const char* name : {"INFO", "LIST"})
        QTest::newRow(name) << QByteArray(hang).replace(12, 4, name) << false;
    QTest::newRow("data cut short is read") << wav.left(wav.size() - 100) << true;
}

void TestWaveFile::decodesOnlyChunksThatFit()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, decodes);
    QTemporaryDir dir;
    QFile f(dir.filePath("sound.wav"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    f.close();
    QString error;
    QCOMPARE(DecodeSoundFile(f.fileName(), &error).IsValid(), decodes);
    QCOMPARE(DecodeSoundBytes(file).IsValid(), decodes);
    // The exact text shows that the chunk sizes were the ground for refusing, not some later
    // failure to decode.
    if (!decodes)
        QCOMPARE(error, QStringLiteral("a chunk runs past the end of the file"));
}

void TestWaveFile::probesGsm()
{
    // Debian's libsndfile reads GSM 6.10 WAV.
    QVERIFY(SndfileDecodesGsm());
}

void TestWaveFile::builtInSoundsHaveTheirSizes()
{
    for (const BuiltInSound& sound : kBuiltInSounds) {
        const auto s = LoadSoundResource(sound.resource);
        QVERIFY2(s, qPrintable(QString::number(sound.resource)));
        QCOMPARE(s->format, int(PcmSound::U8));
        QCOMPARE(s->channels, 1);
        QCOMPARE(s->rate, sound.rate);
        QCOMPARE(s->data.size(), sound.dataBytes);
    }
    QVERIFY(!LoadSoundResource(999));
    // The ring-back: 2 s of tone, then silence to the end of its 6 s.
    const auto ringBack = Samples(LoadSoundResource(kSoundRingBack)->data, true);
    // The last two arguments are the first sample and the number of samples: here the first
    // second, below the second that starts at 3 s, well inside the silence.
    QVERIFY(Goertzel(ringBack, 440, 11025, 0, 11025) > 1e-3);
    QVERIFY(Goertzel(ringBack, 440, 11025, 3 * 11025, 11025) < 1e-6);
}

void TestWaveFile::keyTonesAreTheirPairs()
{
    const int rows[] = {697, 770, 852, 941}, columns[] = {1209, 1336, 1477};
    const QByteArray keys = "0123456789*#";
    for (char key : keys) {
        const int id = KeyToneResource(key);
        QVERIFY(id != 0);
        const auto x = Samples(LoadSoundResource(id)->data, true);
        // A key added to `keys` needs its entry in kKeyTones as well, since the frequencies to
        // expect are taken from there.
        const KeyTone* tone = nullptr;
        for (const KeyTone& t : kKeyTones)
            if (t.key == key)
                tone = &t;
        const double row = Goertzel(x, tone->rowHz, 11025), column = Goertzel(x, tone->columnHz, 11025);
        // Each other row frequency must stay under a fiftieth of the key's own. For '5', which is
        // 770 and 1336 Hz, these are 697, 852 and 941; the columns are checked likewise.
        for (int f : rows)
            if (f != tone->rowHz)
                QVERIFY2(Goertzel(x, f, 11025) < row / 50, &key);
        for (int f : columns)
            if (f != tone->columnHz)
                QVERIFY2(Goertzel(x, f, 11025) < column / 50, &key);
    }
    // The numbers do not follow the order of the keys, so some are pinned here; 0 stands for a
    // character without a tone.
    QCOMPARE(KeyToneResource('8'), 337);
    QCOMPARE(KeyToneResource('9'), 327);
    QCOMPARE(KeyToneResource('*'), 326);
    QCOMPARE(KeyToneResource('#'), 328);
    QCOMPARE(KeyToneResource('0'), 316);
    QCOMPARE(KeyToneResource('x'), 0);
}

void TestWaveFile::encodesPcmWav_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bytes");
    QTest::newRow("16-bit mono") << int(PcmSound::S16) << 1 << 16000;
    QTest::newRow("8-bit mono, odd size") << int(PcmSound::U8) << 1 << 8001;
    QTest::newRow("16-bit stereo") << int(PcmSound::S16) << 2 << 400;
}

void TestWaveFile::encodesPcmWav()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, bytes);
    PcmSound sound;
    sound.format = format;
    sound.rate = 8000;
    sound.channels = channels;
    sound.data = QByteArray(bytes, '\x21');
    const QByteArray file = EncodePcmWav(sound);
    // The 8001-byte row needs a pad byte for this, and that byte must not come back as a sample
    // when the data is compared below.
    QCOMPARE(file.size() % 2, 0);
    QVERIFY(file.startsWith("RIFF"));
    // Our own reading and libsndfile both take it back unchanged.
    const RiffWave back = ReadRiffWave(file);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.sound.data, sound.data);
    QCOMPARE(back.sound.rate, 8000);
    QCOMPARE(back.sound.channels, channels);
    QCOMPARE(back.blockAlign, sound.BytesPerFrame());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    QCOMPARE(DecodeSoundFile(path).Frames(), sound.Frames());
    QVERIFY(EncodePcmWav(PcmSound()).isEmpty());
}

QTEST_GUILESS_MAIN(TestWaveFile)
#include "tst_wavefile.moc"
