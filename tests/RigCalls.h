#pragma once

// What the rig's call tests set up alike: the far end's sounds as WAV files
// and a free loopback port for the client's SIP engine.

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include <cmath>

namespace zelto::test {

// A 16-bit mono WAV of a tone.
inline QByteArray ToneWav(double hz, double seconds, int rate = 8000)
{
    QByteArray pcm;
    for (int i = 0; i < int(seconds * rate); ++i) {
        const qint16 v = qint16(12000 * std::sin(2 * M_PI * hz * i / rate));
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
           le32(rate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
}

inline int FreeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

} // namespace zelto::test
