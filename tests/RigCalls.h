#pragma once

// What the tests of calls set up alike: the far end's sounds as WAV files,
// a free loopback port for the client's SIP engine, and the service's
// gateway with both.

#include "platform/Registry.h"
#include "service/Gateway.h"
#include "service/ServiceFixture.h"

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include <cmath>
#include <memory>

namespace zelto::test {

// A 16-bit mono WAV of a tone (0 Hz: silence).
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

// The service's SIP gateway with its folder and the far end's sounds in the
// test's folder. Only what a test asks for is set: the prompt every answered
// call hears, the voice message, the recording of what the far end heard,
// and the client's loopback port (then the gateway calls the client there,
// and the account's settings make the client listen on it).
class RigGateway {
public:
    explicit RigGateway(const QString& home) : m_home(home)
    {
        config.folder = home + QStringLiteral("/gateway");
    }
    bool SetPrompt(double hz, double seconds)
    {
        config.promptFile = m_home + QStringLiteral("/prompt.wav");
        return WriteFile(config.promptFile, ToneWav(hz, seconds));
    }
    bool SetVoiceMessage(double hz, double seconds)
    {
        config.voiceMessageFile = m_home + QStringLiteral("/vm.wav");
        return WriteFile(config.voiceMessageFile, ToneWav(hz, seconds));
    }
    void KeepWhatItHears() { config.recordFile = m_home + QStringLiteral("/gateway-heard.wav"); }
    bool CallClientOnLoopback(const QByteArray& primary = "2125550147101")
    {
        sipPort = FreeUdpPort();
        config.defaultClientAddress = "127.0.0.1:" + QByteArray::number(sipPort);
        const QString key =
            QStringLiteral("Software\\Zelto\\") + QString::fromLatin1(primary) + QStringLiteral("\\Gui");
        CRegKey gui;
        return gui.Create(RegRoot::LocalMachine, key) &&
               gui.SetNumberText(QStringLiteral("SipPort"), sipPort) &&
               gui.SetString(QStringLiteral("SipInterface"), "127.0.0.1");
    }
    // Starts the gateway on the service; what went wrong is in error.
    bool Start(CZeltoService* service, QString* error)
    {
        gateway = std::make_unique<CGateway>(service, config);
        return gateway->Start(error);
    }

    GatewayConfig config;
    int sipPort = 0;
    std::unique_ptr<CGateway> gateway;

private:
    QString m_home;
};

} // namespace zelto::test
