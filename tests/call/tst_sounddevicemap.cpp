// The server's device names to the engine's cards through the
// descriptions, in a table: a description that two devices or two cards
// share gives no card (the default is used) rather than a guess.
#include "call/SoundDeviceMap.h"

#include <QtTest>

using namespace zelto;

// Each row packs its devices as "key=text" lines, and match() unpacks them into the two lists that
// MatchEngineDevice joins on the description.
class TestSoundDeviceMap : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the two by name: match() runs once for each row that match_data() adds.
    void match_data();
    void match();
};

void TestSoundDeviceMap::match_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("server"); // "name=description"
    QTest::addColumn<QByteArrayList>("engine"); // "id=name"
    QTest::addColumn<QByteArray>("card");
    // Empty when a card is expected. Otherwise it is a part of the message, so the rest of the
    // wording may change without breaking the row.
    QTest::addColumn<QByteArray>("why"); // a word the reason holds

    const QByteArrayList server{"null=Null Output", "usb=USB Headset", "hdmi=HDMI Out"};
    const QByteArrayList engine{"PulseAudio Unknown: Null Output=Null Output",
                                "PulseAudio Unknown: USB Headset=USB Headset",
                                "PulseAudio Unknown: HDMI Out=HDMI Out"};
    QTest::newRow("found") << QByteArray("usb") << server << engine
                           << QByteArray("PulseAudio Unknown: USB Headset") << QByteArray();
    QTest::newRow("the default by its name") << QByteArray("null") << server << engine
                                             << QByteArray("PulseAudio Unknown: Null Output") << QByteArray();
    QTest::newRow("no name") << QByteArray() << server << engine << QByteArray() << QByteArray("no device");
    QTest::newRow("gone from the server")
        << QByteArray("bt") << server << engine << QByteArray() << QByteArray("no device bt");
    // The engine list leaves out the HDMI card while the server list still has it, so the reason
    // must speak of the card and not of the device.
    QTest::newRow("not among the cards (not yet read again)")
        << QByteArray("hdmi") << server << QByteArrayList{engine[0], engine[1]} << QByteArray()
        << QByteArray("no card");
    // The cards are doubled here too, with equal ids, yet the reason must count the devices: the
    // server's side decides first.
    QTest::newRow("two server devices share the description")
        << QByteArray("usb") << QByteArrayList{"null=Null Output", "usb=Twin", "usb2=Twin"}
        << QByteArrayList{"PulseAudio Unknown: Twin=Twin", "PulseAudio Unknown: Twin=Twin"} << QByteArray()
        << QByteArray("2 devices");
    QTest::newRow("two cards share it, one server device")
        << QByteArray("usb") << server
        << QByteArrayList{"PulseAudio Unknown: USB Headset=USB Headset", "ALSA: USB Headset=USB Headset"}
        << QByteArray() << QByteArray("2 cards");
    QTest::newRow("description with a colon")
        << QByteArray("x") << QByteArrayList{"x=Speakers: rear"}
        << QByteArrayList{"PulseAudio Unknown: Speakers: rear=Speakers: rear"}
        << QByteArray("PulseAudio Unknown: Speakers: rear") << QByteArray();
}

void TestSoundDeviceMap::match()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArrayList, engine);
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, why);
    std::vector<ServerSoundDevice> s;
    // Cut at the first '=', so "usb=USB Headset" gives the name "usb", and a later '=' would stay
    // in the description.
    for (const QByteArray& d : server)
        s.push_back({d.left(d.indexOf('=')), d.mid(d.indexOf('=') + 1)});
    std::vector<EngineSoundDevice> e;
    // Cut at the last '=' instead: here an '=' may stand in the id but not in the name.
    for (const QByteArray& d : engine)
        e.push_back({d.left(d.lastIndexOf('=')), d.mid(d.lastIndexOf('=') + 1)});
    const SoundDeviceMatch m = MatchEngineDevice(name, s, e);
    QCOMPARE(m.engineId, card);
    // An empty word is contained in every text, so a found card needs its own check that no reason
    // was given.
    if (why.isEmpty())
        QVERIFY(m.why.isEmpty());
    else
        QVERIFY2(m.why.contains(why), m.why.constData());
}

QTEST_GUILESS_MAIN(TestSoundDeviceMap)
#include "tst_sounddevicemap.moc"
