// The stored sound choice in the real settings store (a private folder):
// defaults, what is written reads back, and values we never write give
// their defaults.
#include "TestEnv.h"
#include "base/SoundChoice.h"
#include "platform/Registry.h"

#include <QtTest>

#include <memory>

using namespace zelto;

// Registered as a metatype so that QTest can keep a whole SoundChoice in a data column and QFETCH
// can take it out again.
Q_DECLARE_METATYPE(zelto::SoundChoice)

class TestSoundChoice : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each data row, not only before each test function, so a value stored
    // by one row cannot reach the next, where the untouched fields must read as defaults.
    void init() { m_reg = std::make_unique<test::ScopedRegistry>(); }
    // Released here because the assignment in init() builds the new object before it drops the old
    // one; without this reset the two scopes would overlap.
    void cleanup() { m_reg.reset(); }
    void storedValuesRead_data();
    void storedValuesRead();
    void writtenChoiceReadsBack();

private:
    std::unique_ptr<test::ScopedRegistry> m_reg;
};

void TestSoundChoice::storedValuesRead_data()
{
    // value name, stored type, stored bytes, then the choice that reads.
    QTest::addColumn<QString>("value");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SoundChoice>("expected");
    const SoundChoice defaults;
    // Works on a copy of the defaults, so a row names just the field it expects to change and the
    // other four are still checked against their defaults.
    const auto with = [&](auto set) {
        SoundChoice c = defaults;
        set(c);
        return c;
    };
    // The length is given because these bytes hold zeros, at which the plain text constructor
    // would stop. The lowest byte comes first: 01 00 00 00 is 1.
    const QByteArray one("\x01\x00\x00\x00", 4), zero("\x00\x00\x00\x00", 4), two("\x02\x00\x00\x00", 4);
    // An empty value name tells storedValuesRead() to write nothing before it loads.
    QTest::newRow("nothing stored") << QString() << 0u << QByteArray() << defaults;
    QTest::newRow("ring device") << "RingDevice" << uint(REG_SZ) << QByteArray("headset")
                                 << with([](SoundChoice& c) { c.ringDevice = "headset"; });
    QTest::newRow("speaker, spaces around")
        << "SpeakerDevice" << uint(REG_SZ) << QByteArray(" alsa_output.usb \n")
        << with([](SoundChoice& c) { c.speakerDevice = "alsa_output.usb"; });
    QTest::newRow("microphone") << "MicrophoneDevice" << uint(REG_SZ) << QByteArray("alsa_input.usb")
                                << with([](SoundChoice& c) { c.microphoneDevice = "alsa_input.usb"; });
    QTest::newRow("empty name: default") << "SpeakerDevice" << uint(REG_SZ) << QByteArray() << defaults;
    QTest::newRow("binary name: default")
        << "RingDevice" << uint(REG_BINARY) << QByteArray("\x01\x02\xff", 3) << defaults;
    QTest::newRow("name too long: default")
        << "RingDevice" << uint(REG_SZ) << QByteArray(600, 'a') << defaults;
    QTest::newRow("ring on default on")
        << "RingOnDefault" << uint(REG_DWORD) << one << with([](SoundChoice& c) { c.ringOnDefault = true; });
    QTest::newRow("ring on default 2: default") << "RingOnDefault" << uint(REG_DWORD) << two << defaults;
    QTest::newRow("ring on default as text: default")
        << "RingOnDefault" << uint(REG_SZ) << QByteArray("1") << defaults;
    QTest::newRow("echo cancellation off") << "EchoCancellation" << uint(REG_DWORD) << zero
                                           << with([](SoundChoice& c) { c.echoCancellation = false; });
    // A REG_DWORD needs four bytes; this single zero byte must not be read as "off".
    QTest::newRow("echo cancellation short: default")
        << "EchoCancellation" << uint(REG_DWORD) << QByteArray("\x00", 1) << defaults;
}

void TestSoundChoice::storedValuesRead()
{
    QFETCH(QString, value);
    QFETCH(uint, type);
    QFETCH(QByteArray, bytes);
    QFETCH(SoundChoice, expected);
    if (!value.isEmpty())
        QVERIFY(
            CRegistry::CreateKey(RegRoot::CurrentUser, SoundChoice::KeyPath()) &&
            CRegistry::SetValue(RegRoot::CurrentUser, SoundChoice::KeyPath(), value, RegValue{type, bytes}));
    const SoundChoice got = SoundChoice::Load();
    // Compared field by field, so that a failure shows which one differs.
    QCOMPARE(got.ringDevice, expected.ringDevice);
    QCOMPARE(got.speakerDevice, expected.speakerDevice);
    QCOMPARE(got.microphoneDevice, expected.microphoneDevice);
    QCOMPARE(got.ringOnDefault, expected.ringOnDefault);
    QCOMPARE(got.echoCancellation, expected.echoCancellation);
}

void TestSoundChoice::writtenChoiceReadsBack()
{
    SoundChoice c;
    c.ringDevice = "desk";
    c.speakerDevice = "headset";
    c.microphoneDevice = "headset_mic";
    c.ringOnDefault = true;
    c.echoCancellation = false;
    QVERIFY(c.Store());
    QVERIFY(SoundChoice::Load() == c);
    // Back to the defaults: empty names are the system default.
    QVERIFY(SoundChoice().Store());
    // This fails if Store() skips fields that equal their defaults, since "desk" and the other
    // values of the first Store() would still be there.
    QVERIFY(SoundChoice::Load() == SoundChoice());
}

QTEST_GUILESS_MAIN(TestSoundChoice)
#include "tst_soundchoice.moc"
