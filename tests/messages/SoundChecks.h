#pragma once

#include <QByteArray>

#include <cmath>
#include <vector>

// Small signal checks shared by the sound tests.
namespace zelto::test {

// Samples of 8-bit unsigned or 16-bit signed mono PCM as doubles.
inline std::vector<double> Samples(const QByteArray& pcm, bool eightBit)
{
    std::vector<double> out;
    if (eightBit) {
        for (char c : pcm)
            out.push_back((static_cast<unsigned char>(c) - 128) / 128.0);
    } else {
        const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            out.push_back(s[i] / 32768.0);
    }
    return out;
}

// Power of one frequency in a block (Goertzel), normalised by its length.
inline double Goertzel(const std::vector<double>& x, double hz, int rate, size_t from = 0, size_t count = 0)
{
    if (count == 0 || from + count > x.size())
        count = x.size() > from ? x.size() - from : 0;
    const double w = 2 * M_PI * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return count ? power / (double(count) * count) : 0;
}

} // namespace zelto::test
