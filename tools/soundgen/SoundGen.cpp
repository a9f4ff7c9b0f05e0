// Draws the program's built-in sounds into a folder, with the .qrc that
// compiles them in: soundgen OUTPUT_DIR. Plain C++ so it runs anywhere the
// build does; the output is the same on every run.
#include "resources/sounds/SoundTable.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// One sample in -1..1 at time t (seconds).
using Voice = std::function<double(double t)>;

double Tone(double hz, double t)
{
    return std::sin(2 * kPi * hz * t);
}

// A short linear ramp at both ends of a burst, so it starts and stops
// without a click.
double Envelope(double t, double length, double ramp = 0.005)
{
    if (t < 0 || t > length)
        return 0;
    return std::min({1.0, t / ramp, (length - t) / ramp});
}

std::vector<uint8_t> Render(int rate, int bytes, const Voice& voice)
{
    std::vector<uint8_t> data(bytes);
    for (int i = 0; i < bytes; ++i) {
        const double v = voice(double(i) / rate);
        data[i] = static_cast<uint8_t>(std::lround(128 + 127 * std::clamp(v, -1.0, 1.0)));
    }
    return data;
}

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xff));
}

void Put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}

std::string Wave(int rate, const std::vector<uint8_t>& data)
{
    std::string s = "RIFF";
    const uint32_t pad = data.size() & 1;
    Put32(s, uint32_t(4 + 8 + 16 + 8 + data.size() + pad));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1); // PCM
    Put16(s, 1); // mono
    Put32(s, uint32_t(rate));
    Put32(s, uint32_t(rate)); // bytes per second
    Put16(s, 1);              // block alignment
    Put16(s, 8);              // bits
    s += "data";
    Put32(s, uint32_t(data.size()));
    s.append(reinterpret_cast<const char*>(data.data()), data.size());
    if (pad)
        s.push_back('\0');
    return s;
}

Voice VoiceFor(int resource)
{
    for (const zelto::KeyTone& key : zelto::kKeyTones) {
        if (key.resource == resource) {
            // The key's row and column tones at equal strength, 0.25 s.
            const double row = key.rowHz, column = key.columnHz;
            return [row, column](double t) {
                return 0.45 * (Tone(row, t) + Tone(column, t)) * Envelope(t, 0.245);
            };
        }
    }
    switch (resource) {
    case 171:
        // A two-note chime (E6 then C6), each note ringing out.
        return [](double t) {
            double v = 0;
            if (t < 1.45)
                v += 0.5 * Tone(1318.5, t) * std::exp(-t * 4.0) * Envelope(t, 1.45, 0.003);
            const double t2 = t - 0.25;
            if (t2 >= 0 && t2 < 1.2)
                v += 0.5 * Tone(1046.5, t2) * std::exp(-t2 * 3.5) * Envelope(t2, 1.2, 0.003);
            return v;
        };
    case 331:
        // The ring: 440 + 480 Hz warbling at 20 Hz for 2 s, then silence;
        // looped it rings every 2.5 s.
        return [](double t) {
            const double warble = 0.75 + 0.25 * std::sin(2 * kPi * 20 * t);
            return 0.45 * (Tone(440, t) + Tone(480, t)) * warble * Envelope(t, 2.0);
        };
    case 376:
        // The ring-back: 2 s of 440 + 480 Hz and 4 s of silence.
        return [](double t) { return 0.3 * (Tone(440, t) + Tone(480, t)) * Envelope(t, 2.0); };
    default:
        return [](double) { return 0.0; };
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/sounds\">\n";
    for (const zelto::BuiltInSound& sound : zelto::kBuiltInSounds) {
        const std::string name = std::to_string(sound.resource) + ".wav";
        const std::string wave =
            Wave(sound.rate, Render(sound.rate, sound.dataBytes, VoiceFor(sound.resource)));
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        if (!f || std::fwrite(wave.data(), 1, wave.size(), f) != wave.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "soundgen: cannot write %s\n", name.c_str());
            return 1;
        }
        qrc += "  <file>" + name + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    FILE* f = std::fopen((dir + "/sounds.qrc").c_str(), "wb");
    if (!f || std::fwrite(qrc.data(), 1, qrc.size(), f) != qrc.size() || std::fclose(f) != 0)
        return 1;
    return 0;
}
