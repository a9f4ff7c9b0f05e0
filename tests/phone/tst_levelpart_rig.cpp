// The level part over the rig's real PulseAudio: levels set through the
// buttons read back from pactl, and a change made outside the program
// shows in the level display.
#include "FaceStandIn.h"
#include "TestEnv.h"
#include "messages/Mixer.h"
#include "messages/PulseConnection.h"
#include "phone/LevelPart.h"
#include "skin/SkinResources.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

namespace {

QString Pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The raw channel volumes pactl prints ("front-left: 32500 / 50% / ...").
QList<int> Volumes(const QString& kind, const QString& name)
{
    QList<int> out;
    const QString text = Pactl({QStringLiteral("get-%1-volume").arg(kind), name});
    static const QRegularExpression re(QStringLiteral(":\\s*(\\d+) /"));
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

} // namespace

class TestLevelPartRig : public QObject {
    Q_OBJECT
private slots:
    void levelsReachTheServerAndBack();
};

void TestLevelPartRig::levelsReachTheServerAndBack()
{
    if (!inDesktopRig())
        QSKIP("needs the rig's sound server");
    QVERIFY(SkinResources::InstallFonts());
    auto connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(connection->Sink().known && connection->Source().known, 10000);
    QCOMPARE(connection->Sink().name, QByteArray("null"));
    QCOMPARE(connection->Source().name, QByteArray("mic"));
    CPulseMixerBackend backend(connection);
    CMixerFader wave(backend, MixerLine::Wave), mic(backend, MixerLine::Microphone);
    QCOMPARE(wave.Init(), 1);
    QCOMPARE(mic.Init(), 1);
    FaceStandIn face;
    CLevelPart part(face, &wave, &mic);

    // Set outside the program, with a balance: seen through the cache.
    Pactl({"set-sink-volume", "null", "20000", "40000"});
    QTRY_COMPARE_WITH_TIMEOUT(wave.GetValue(), 40000, 5000);
    part.OnCommand(PhoneIds::kCmdVolumeUp); // 40000 is level 6: up to 7
    QTRY_COMPARE_WITH_TIMEOUT(Volumes("sink", "null"), (QList<int>{22750, 45500}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(wave.GetValue(), 45500, 5000);

    Pactl({"set-source-volume", "mic", "13000"});
    QTRY_COMPARE_WITH_TIMEOUT(mic.GetValue(), 13000, 5000);
    part.OnCommand(PhoneIds::kCmdMicDown);
    QTRY_COMPARE_WITH_TIMEOUT(Volumes("source", "mic"), (QList<int>{6500, 6500}), 5000);
    QCOMPARE(part.MicLevel(), 6500);

    // More than 100 % outside reads as the top of the phone's scale.
    Pactl({"set-sink-volume", "null", "150%"});
    QTRY_COMPARE_WITH_TIMEOUT(wave.GetValue(), 65535, 5000);
    part.OnCommand(PhoneIds::kCmdVolumeDown);
    QTRY_COMPARE_WITH_TIMEOUT(Volumes("sink", "null"), (QList<int>{58500, 58500}), 5000);
    Pactl({"set-sink-volume", "null", "100%"});
    Pactl({"set-source-volume", "mic", "100%"});
}

QTEST_MAIN(TestLevelPartRig)
#include "tst_levelpart_rig.moc"
