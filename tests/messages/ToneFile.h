#pragma once

// A tone written as a sound file in any format libsndfile writes, for the
// tests that play files through the rig's sound server.

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace zelto::test {

// ms milliseconds of a sine at 8000 Hz, mono; format as SF_INFO's.
inline bool WriteTone(const QString& path, int format, double hz, int ms)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<short> s(8 * ms);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = short(12000 * std::sin(2 * M_PI * hz * double(i) / 8000));
    sf_writef_short(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
    return true;
}

} // namespace zelto::test
