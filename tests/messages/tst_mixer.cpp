// The level arithmetic of CMixerFader over a stand-in backend.
#include "messages/Mixer.h"

#include <QtTest>

using namespace zelto;

namespace {

// Levels in memory, as a device would hold them.
class MemoryMixer : public IMixerBackend {
public:
    // One entry per channel. When empty it acts as a device without the line: ChannelCount gives 0
    // and Read reports failure.
    std::vector<uint32_t> values;
    int ChannelCount(MixerLine) const override { return int(values.size()); }
    bool Read(MixerLine, std::vector<uint32_t>* v) const override
    {
        *v = values;
        return !values.empty();
    }
    bool Write(MixerLine, const std::vector<uint32_t>& v) override
    {
        values = v;
        return true;
    }
};

using Levels = std::vector<uint32_t>;

} // namespace

// Lets a QTest data column hold Levels and QFETCH read it back. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Levels)

class TestMixer : public QObject {
    Q_OBJECT
private slots:
    void keepsTheBalance_data();
    void keepsTheBalance();
    void unboundDoesNothing();
};

void TestMixer::keepsTheBalance_data()
{
    QTest::addColumn<Levels>("before");
    QTest::addColumn<int>("read");
    QTest::addColumn<float>("balance");
    QTest::addColumn<int>("set");
    QTest::addColumn<Levels>("after");
    // The balance is the share the quieter channel lacks, positive when left is louder: 1 -
    // 20000/40000 = 0.5. Setting 65000 gives left the whole level and right 65000 * (1 - 0.5) =
    // 32500.
    QTest::newRow("left louder") << Levels{40000, 20000} << 40000 << 0.5f << 65000 << Levels{65000, 32500};
    QTest::newRow("right louder") << Levels{20000, 40000} << 40000 << -0.5f << 10000 << Levels{5000, 10000};
    // Two zero levels have no ratio, so the balance is expected to be 0 and both channels take the
    // new level.
    QTest::newRow("silent keeps balance 0") << Levels{0, 0} << 0 << 0.0f << 6500 << Levels{6500, 6500};
    QTest::newRow("mono") << Levels{30000} << 30000 << 0.0f << 39000 << Levels{39000};
    QTest::newRow("above 100 % reads 65535")
        << Levels{98304, 98304} << 65535 << 0.0f << 65000 << Levels{65000, 65000};
    // The balance comes from the first two channels; the later ones take the set level of 10000
    // unscaled.
    QTest::newRow("surround: others get the level")
        << Levels{20000, 40000, 1, 1} << 40000 << -0.5f << 10000 << Levels{5000, 10000, 10000, 10000};
    QTest::newRow("level clamped") << Levels{100, 100} << 100 << 0.0f << 90000 << Levels{65535, 65535};
}

void TestMixer::keepsTheBalance()
{
    QFETCH(Levels, before);
    QFETCH(int, read);
    QFETCH(float, balance);
    QFETCH(int, set);
    QFETCH(Levels, after);
    MemoryMixer device;
    device.values = before;
    CMixerFader fader(device, MixerLine::Wave);
    QCOMPARE(fader.Init(), 1);
    QVERIFY(fader.IsBound());
    QCOMPARE(fader.GetValue(), read);
    QCOMPARE(fader.Balance(), balance);
    fader.SetValue(set);
    QCOMPARE(device.values, after);
}

void TestMixer::unboundDoesNothing()
{
    MemoryMixer none;
    CMixerFader fader(none, MixerLine::Microphone);
    QCOMPARE(fader.Init(), 0);
    QVERIFY(!fader.IsBound());
    QCOMPARE(fader.GetValue(), 0);
    fader.SetValue(30000);
    // A write through the unbound fader would show up here as entries in the empty device.
    QVERIFY(none.values.empty());
}

QTEST_GUILESS_MAIN(TestMixer)
#include "tst_mixer.moc"
