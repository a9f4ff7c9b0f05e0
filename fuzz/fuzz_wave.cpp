// A sound file as the program reads a message or a chosen ring sound:
// decoded by libsndfile (GSM 6.10 WAV and whatever else it reads), and by
// our own RIFF WAVE reader, whose sound must survive being written again.
#include "FuzzInput.h"

#include "messages/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = zelto::fuzz::Bytes(data, size);
    QString error;
    const zelto::PcmSound decoded = zelto::DecodeSoundBytes(bytes, &error);
    if (decoded.IsValid() && decoded.data.size() > zelto::kMaxPcmBytes)
        __builtin_trap();

    const zelto::RiffWave own = zelto::ReadRiffWave(bytes);
    if (!own.ok())
        return 0;
    const zelto::RiffWave again = zelto::ReadRiffWave(zelto::EncodePcmWav(own.sound));
    if (!again.ok() || again.sound.data != own.sound.data || again.sound.rate != own.sound.rate ||
        again.sound.channels != own.sound.channels || again.sound.format != own.sound.format)
        __builtin_trap();
    return 0;
}
