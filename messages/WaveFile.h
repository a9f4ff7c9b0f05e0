#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zelto {

// Decoded audio ready for the sound server: interleaved samples of one of
// two formats, as the sound server takes them.
struct PcmSound {
    enum Format : int { U8 = 0, S16 = 1 };
    int format = S16;
    int rate = 0;
    int channels = 0;
    QByteArray data;

    int BytesPerFrame() const { return channels * (format == U8 ? 1 : 2); }
    qint64 Frames() const { return BytesPerFrame() > 0 ? data.size() / BytesPerFrame() : 0; }
    qint64 DurationMs() const { return rate > 0 ? Frames() * 1000 / rate : 0; }
    bool IsValid() const { return rate > 0 && channels > 0 && !data.isEmpty(); }
};

// The most decoded audio one sound may hold in memory: a voice message is
// minutes long, not gigabytes (about 70 minutes of 8 kHz mono).
constexpr qint64 kMaxPcmBytes = 64ll * 1024 * 1024;

// Our own reading of a RIFF WAVE file with plain PCM data (8 or 16 bits,
// one or two channels). Every chunk size is checked against the bytes
// present; nothing larger than kMaxPcmBytes is taken. Returns an invalid
// sound on anything it cannot read (error says why). blockAlign is the
// file's nBlockAlign.
struct RiffWave {
    PcmSound sound;
    int blockAlign = 0;
    QString error;
    bool ok() const { return sound.IsValid() && blockAlign > 0; }
};
RiffWave ReadRiffWave(const QByteArray& file);
// Reads at most kMaxPcmBytes + a margin of the file first.
RiffWave ReadRiffWaveFile(const QString& path);

// Decodes a whole file with libsndfile (any format it reads, GSM 6.10 WAV
// included) to 16-bit samples. Stops with an error past kMaxPcmBytes.
PcmSound DecodeSoundFile(const QString& path, QString* error = nullptr);
// The same for a file's bytes in memory.
PcmSound DecodeSoundBytes(const QByteArray& bytes, QString* error = nullptr);

// A standard PCM WAV file (RIFF, "fmt " of tag 1, "data") of the sound.
QByteArray EncodePcmWav(const PcmSound& sound);

// True when the linked libsndfile decodes GSM 6.10 in WAV: asked once, by
// writing a short GSM WAV in memory and reading it back.
bool SndfileDecodesGsm();

} // namespace zelto
