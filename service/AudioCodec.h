#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace zelto {

// The service's voice-message audio: reads any wave file libsndfile knows,
// brings it to the telephone form (mono, 8000 Hz, 16-bit), and writes that
// as a WAV file in GSM 6.10 or in plain PCM, in memory.
class CAudioCodec {
public:
    enum class Format {
        Gsm610, // AudioType 0: what the client asks for by default
        Pcm16,  // AudioType 1: for a computer without the GSM codec
    };

    static constexpr int kSampleRate = 8000;
    // Longest message accepted: ten minutes, plenty for voice mail, and it
    // bounds the memory one request takes.
    static constexpr int kMaxSeconds = 600;

    // Decodes a sound file to mono 8000 Hz samples; false with a reason
    // when the file is not readable audio or is too long.
    static bool DecodeFile(const QString& path, QVector<qint16>* samples, QString* error);
    static bool DecodeBytes(const QByteArray& bytes, QVector<qint16>* samples, QString* error);

    // The samples as a complete WAV file in the format; empty on failure.
    static QByteArray EncodeWav(const QVector<qint16>& samples, Format format);

    // Whole seconds, rounded.
    static int DurationSeconds(const QVector<qint16>& samples)
    {
        return static_cast<int>((samples.size() + kSampleRate / 2) / kSampleRate);
    }
};

} // namespace zelto
