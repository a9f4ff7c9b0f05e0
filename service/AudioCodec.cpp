/*
 * Turns sound files into mono 8000 Hz 16-bit samples and such samples back into WAV bytes, through
 * libsndfile. DecodeFile bounds the file size and loads the bytes; DecodeBytes opens them in
 * memory and hands the open file to ReadOpened, which checks the limits, mixes and resamples.
 * EncodeWav goes the other way and takes its input as already being at 8000 Hz. The decoders
 * explain a failure in the error text, while EncodeWav just returns an empty array.
 */
#include "service/AudioCodec.h"

#include "messages/MemorySoundFile.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

// Reads an opened sound file, mixes it down to one channel and resamples it
// to 8000 Hz by linear interpolation (enough for speech on a telephone).
bool ReadOpened(SNDFILE* file, const SF_INFO& info, QVector<qint16>* samples, QString* error)
{
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 192000) {
        *error = QStringLiteral("unsupported channel count or sample rate");
        return false;
    }
    if (info.frames > static_cast<sf_count_t>(info.samplerate) * CAudioCodec::kMaxSeconds) {
        *error = QStringLiteral("longer than %1 seconds").arg(CAudioCodec::kMaxSeconds);
        return false;
    }
    QVector<float> interleaved(static_cast<qsizetype>(4096 * info.channels));
    QVector<float> mono;
    mono.reserve(static_cast<qsizetype>(std::max<sf_count_t>(info.frames, 0)));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, interleaved.data(), 4096);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += interleaved[static_cast<qsizetype>(i * info.channels + c)];
            // The average, not the sum, keeps the mix in the range of its channels: 0.8 and 0.6
            // give 0.7 instead of 1.4.
            mono.append(sum / static_cast<float>(info.channels));
        }
        // Counted again on the decoded frames, so the limit does not rest on the header's count
        // alone; mono overshoots by at most one block of 4096 frames.
        if (mono.size() > static_cast<qsizetype>(info.samplerate) * CAudioCodec::kMaxSeconds) {
            *error = QStringLiteral("longer than %1 seconds").arg(CAudioCodec::kMaxSeconds);
            return false;
        }
    }
    // The output count below needs at least one sample. Up to here the caller's samples are
    // untouched.
    if (mono.isEmpty()) {
        *error = QStringLiteral("no audio in the file");
        return false;
    }
    const double step = static_cast<double>(info.samplerate) / CAudioCodec::kSampleRate;
    // The last output position must not pass the last input sample: 5 samples at 16000 Hz give
    // step 2 and floor(4 / 2) + 1 = 3 outputs, at positions 0, 2 and 4.
    const auto outCount = static_cast<qsizetype>(std::floor((mono.size() - 1) / step)) + 1;
    samples->resize(outCount);
    for (qsizetype i = 0; i < outCount; ++i) {
        const double pos = static_cast<double>(i) * step;
        const auto left = static_cast<qsizetype>(pos);
        // On the last sample there is no right neighbour, so it stands in for its own.
        const qsizetype right = std::min(left + 1, mono.size() - 1);
        const double frac = pos - static_cast<double>(left);
        const double value = mono[left] * (1.0 - frac) + mono[right] * frac;
        (*samples)[i] = static_cast<qint16>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
    }
    return true;
}

} // namespace

bool CAudioCodec::DecodeFile(const QString& path, QVector<qint16>* samples, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // A wave file of ten minutes at CD quality is about 100 MB; refuse more.
    if (file.size() > 128LL * 1024 * 1024) {
        *error = QStringLiteral("%1 is too large").arg(path);
        return false;
    }
    return DecodeBytes(file.readAll(), samples, error);
}

bool CAudioCodec::DecodeBytes(const QByteArray& bytes, QVector<qint16>* samples, QString* error)
{
    CMemorySoundFile memory(bytes);
    SF_INFO info{};
    SNDFILE* file = memory.Open(SFM_READ, &info);
    if (!file) {
        *error = QStringLiteral("not a sound file libsndfile reads: %1")
                     .arg(QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    const bool ok = ReadOpened(file, info, samples, error);
    sf_close(file);
    return ok;
}

QByteArray CAudioCodec::EncodeWav(const QVector<qint16>& samples, Format format)
{
    CMemorySoundFile memory;
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (format == Format::Gsm610 ? SF_FORMAT_GSM610 : SF_FORMAT_PCM_16);
    SNDFILE* file = memory.Open(SFM_WRITE, &info);
    if (!file)
        return {};
    const sf_count_t written = sf_write_short(file, samples.constData(), samples.size());
    // Closing completes the WAV data and header, so it must come before the bytes are taken.
    sf_close(file);
    if (written != samples.size())
        return {};
    return memory.Bytes();
}

} // namespace zelto
