// The level part headless: the four buttons over a stand-in mixer, the
// level display on a real LCD, its timers, and "MicLevel" between runs.
#include "FaceStandIn.h"
#include "TestEnv.h"
#include "messages/Mixer.h"
#include "phone/LevelPart.h"
#include "platform/Registry.h"
#include "skin/PhoneIds.h"
#include "skin/SkinBitmap.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

namespace {

// Keeps one level per channel in memory, two for the wave line and one for the microphone. Tests
// change the vectors directly to act as the desktop or the sound server; an empty vector is a line
// that is not there.
class MemoryMixer : public IMixerBackend {
public:
    std::vector<uint32_t> wave{0, 0};
    std::vector<uint32_t> mic{0};
    std::vector<uint32_t>& Line(MixerLine l) { return l == MixerLine::Wave ? wave : mic; }
    const std::vector<uint32_t>& Line(MixerLine l) const { return l == MixerLine::Wave ? wave : mic; }
    int ChannelCount(MixerLine l) const override { return int(Line(l).size()); }
    bool Read(MixerLine l, std::vector<uint32_t>* v) const override
    {
        *v = Line(l);
        // An empty line is copied too, but reported as a failed read.
        return !v->empty();
    }
    // Accepts any write, even to an empty line. A level written to a missing microphone would
    // therefore show up as a vector that is no longer empty.
    bool Write(MixerLine l, const std::vector<uint32_t>& v) override
    {
        Line(l) = v;
        return true;
    }
};

// The number in the path is the identity.Primary the tests set. The two have to change together,
// or the tests look under the wrong key.
const QString kGuiKey = QStringLiteral("Software\\Zelto\\5551234\\Gui");
constexpr QRgb kMaxColour = 0xFF9900;

// Which picture each of the five cells shows: 'F' full, 'H' half, 'E' empty.
QByteArray Cells(const QImage& surface)
{
    // Reads the level back from the pixels. The cells are 20 pixels wide and 25 apart, starting 79
    // from the screen's left edge, so the last one starts at 179.
    SkinBitmap full, half, empty;
    full.Load(457);
    half.Load(458);
    empty.Load(446);
    QByteArray cells;
    for (int i = 0; i < 5; ++i) {
        const QImage cell =
            surface.copy(FaceStandIn::kLcdRect.x() + 79 + 25 * i, FaceStandIn::kLcdRect.y() + 80, 20, 20);
        // Stays '?' when no picture matches, so the failed comparison shows which cell is wrong.
        char c = '?';
        // QImage treats pictures in different formats as unequal, so the skin's picture is
        // converted first.
        if (cell == full.Image().convertToFormat(QImage::Format_RGB32))
            c = 'F';
        else if (cell == half.Image().convertToFormat(QImage::Format_RGB32))
            c = 'H';
        else if (cell == empty.Image().convertToFormat(QImage::Format_RGB32))
            c = 'E';
        cells += c;
    }
    return cells;
}

// One pixel of exactly this colour is enough. The mask drops the alpha byte, and the loops include
// right() and bottom(), which still belong to the rectangle.
bool HasColour(const QImage& surface, const QRect& area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((surface.pixel(x, y) & 0xFFFFFF) == colour)
                return true;
    return false;
}

} // namespace

class TestLevelPart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void buttons_data();
    void buttons();
    void displayEndsAndNoticeWaitsAgain();
    void micLevelBetweenRuns();
    void micLevelSetWhenServerComes();
    void unboundLevels();
};

void TestLevelPart::initTestCase()
{
    QVERIFY(SkinResources::InstallFonts());
}

// 6064 and 6061 turn the volume up and down, 6062 and 6063 the microphone. A step is 6500 and the
// top is 65000, ten steps over five cells, so each cell stands for two: 32500 is step 5 and shows
// two full cells and a half one.
void TestLevelPart::buttons_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QByteArray>("cells");
    QTest::newRow("volume up to max") << 6064 << 58500 << 65000 << QByteArray("FFFFF");
    // 60000 lies between steps 9 and 10 and goes to the top, not to 66500.
    QTest::newRow("volume up above max") << 6064 << 60000 << 65000 << QByteArray("FFFFF");
    QTest::newRow("volume up 4 -> 5") << 6064 << 26000 << 32500 << QByteArray("FFHEE");
    QTest::newRow("volume up from 0") << 6064 << 0 << 6500 << QByteArray("HEEEE");
    QTest::newRow("volume down to mute") << 6061 << 6500 << 0 << QByteArray("EEEEE");
    QTest::newRow("volume down 6 -> 5") << 6061 << 39000 << 32500 << QByteArray("FFHEE");
    // 40000 is a little over step 6. It counts as 6 and goes down to step 5, 32500.
    QTest::newRow("volume down in a step") << 6061 << 40000 << 32500 << QByteArray("FFHEE");
    QTest::newRow("mic up 4 -> 5") << 6062 << 26000 << 32500 << QByteArray("FFHEE");
    QTest::newRow("mic up at 58500") << 6062 << 58500 << 65000 << QByteArray("FFFFF");
    // 3000 is less than one step, and the result stops at 0.
    QTest::newRow("mic down to mute") << 6063 << 3000 << 0 << QByteArray("EEEEE");
}

void TestLevelPart::buttons()
{
    QFETCH(int, command);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QByteArray, cells);
    const bool mic = command == 6062 || command == 6063;
    MemoryMixer device;
    device.wave = {uint32_t(before), uint32_t(before)};
    device.mic = {uint32_t(before)};
    CMixerFader wave(device, MixerLine::Wave), micFader(device, MixerLine::Microphone);
    FaceStandIn face;
    CLevelPart part(face, &wave, &micFader);
    // OnCommand is called directly below, so the list of commands the part answers to is checked
    // separately.
    QVERIFY(part.Commands().contains(command));
    part.OnCommand(command);
    QCOMPARE(int(device.Line(mic ? MixerLine::Microphone : MixerLine::Wave)[0]), after);
    QCOMPARE(Cells(face.surface), cells);
    const QRect lcd = FaceStandIn::kLcdRect;
    // Orange must appear right of the cells at the top level and at no other, and the text colour
    // left of them only at 0. Both areas lie clear of the cells, which span 79 to 199.
    QCOMPARE(HasColour(face.surface, QRect(lcd.x() + 205, lcd.y() + 74, 75, 24), kMaxColour), after == 65000);
    QCOMPARE(HasColour(face.surface, QRect(lcd.x() + 4, lcd.y() + 74, 70, 24), CLcdScreen::kDefaultTextColor),
             after == 0);
    // Timer 112 ends the display after two seconds.
    QCOMPARE(face.timers.value(112), 2000);
    QVERIFY(part.IsShowingLevel());
    if (mic)
        QCOMPARE(part.MicLevel(), after);
}

void TestLevelPart::displayEndsAndNoticeWaitsAgain()
{
    MemoryMixer device;
    CMixerFader wave(device, MixerLine::Wave), mic(device, MixerLine::Microphone);
    FaceStandIn face;
    CLevelPart part(face, &wave, &mic);
    // A notice is up, waiting 5 s to go back to idle.
    face.EnterMode(5);
    face.timers[106] = 5000;
    part.OnCommand(6064);
    // By the second press timer 106 has already been stopped, so the part must remember from the
    // first press that a notice was waiting.
    part.OnCommand(6064); // auto-repeat
    QVERIFY(!face.timers.contains(106));
    const int refreshes = face.refreshes;
    part.OnTimer(112);
    QVERIFY(!part.IsShowingLevel());
    // The end of the display asks for one refresh, and the notice gets its full five seconds
    // again.
    QCOMPARE(face.refreshes, refreshes + 1);
    QCOMPARE(face.timers.value(106), 5000);
    // Without a waiting notice nothing starts it.
    face.EnterMode(0);
    face.timers.remove(106);
    part.OnCommand(6061);
    part.OnTimer(112);
    QVERIFY(!face.timers.contains(106));
    // In the message list the list's owner puts its picture back.
    struct ListStandIn : CPhonePart {
        using CPhonePart::CPhonePart;
        QList<int> Modes() const override { return {PhoneIds::MessageList}; }
        void RestoreScreen(int) override { ++restored; }
        int restored = 0;
    } list(face);
    face.Add(list);
    face.Add(part);
    face.EnterMode(PhoneIds::MessageList);
    part.OnCommand(6061);
    part.OnTimer(112);
    // Exactly one call: the list's picture is restored once when the display ends.
    QCOMPARE(list.restored, 1);
    // A mode change ends the display at once: the new mode's screen shows.
    part.OnCommand(6061);
    QVERIFY(part.IsShowingLevel());
    face.EnterMode(PhoneIds::Idle);
    QVERIFY(!part.IsShowingLevel());
}

void TestLevelPart::micLevelBetweenRuns()
{
    ScopedRegistry registry;
    Identity identity;
    identity.Primary = "5551234";
    MemoryMixer device;
    CMixerFader wave(device, MixerLine::Wave), mic(device, MixerLine::Microphone);
    FaceStandIn face;
    face.identity = &identity;
    {
        CLevelPart part(face, &wave, &mic);
        // With nothing stored the microphone is set to 32000.
        part.LoadMicLevel(); // nothing stored
        QCOMPARE(int(device.mic[0]), 32000);
        // 32000 lies between steps 4 and 5 and counts as 4, so one press up gives step 5, the
        // 32500 read back below.
        part.OnCommand(6062);
        part.SaveMicLevel();
    }
    CRegKey gui;
    QVERIFY(gui.Open(RegRoot::LocalMachine, kGuiKey));
    QCOMPARE(gui.QueryNumber(QStringLiteral("MicLevel")), 32500);
    // A different level on the device, so that 32500 can only come from the registry.
    device.mic = {1000};
    CLevelPart next(face, &wave, &mic);
    next.LoadMicLevel();
    QCOMPARE(int(device.mic[0]), 32500);
}

void TestLevelPart::micLevelSetWhenServerComes()
{
    ScopedRegistry registry;
    Identity identity;
    identity.Primary = "5551234";
    {
        CRegKey gui;
        QVERIFY(gui.Create(RegRoot::LocalMachine, kGuiKey));
        gui.SetNumberText(QStringLiteral("MicLevel"), 13000);
    }
    MemoryMixer device;
    device.mic.clear(); // the sound server is not there yet at start
    CMixerFader wave(device, MixerLine::Wave), mic(device, MixerLine::Microphone);
    FaceStandIn face;
    face.identity = &identity;
    CLevelPart part(face, &wave, &mic);
    // The stored level is read but cannot be set yet, so it stays pending until the mixer reports
    // a change.
    part.LoadMicLevel();
    QVERIFY(!part.MicLevelApplied());
    // The server comes with the desktop's own level: the stored one is set.
    device.mic = {50000};
    part.OnMixerChanged();
    QVERIFY(part.MicLevelApplied());
    QCOMPARE(int(device.mic[0]), 13000);
    part.OnMixerChanged(); // only once: a level changed later on the desktop stays
    device.mic = {20000};
    part.OnMixerChanged();
    QCOMPARE(int(device.mic[0]), 20000);
    // What is stored at exit is read back from the server.
    part.SaveMicLevel();
    CRegKey gui;
    QVERIFY(gui.Open(RegRoot::LocalMachine, kGuiKey));
    // The level is stored as the device has it, not rounded to a step: 20000 lies between 19500
    // and 26000.
    QCOMPARE(gui.QueryNumber(QStringLiteral("MicLevel")), 20000);
}

void TestLevelPart::unboundLevels()
{
    ScopedRegistry registry;
    Identity identity;
    identity.Primary = "5551234";
    MemoryMixer device;
    device.wave.clear();
    device.mic.clear();
    CMixerFader wave(device, MixerLine::Wave), mic(device, MixerLine::Microphone);
    FaceStandIn face;
    face.identity = &identity;
    CLevelPart part(face, &wave, &mic);
    part.LoadMicLevel();
    part.OnCommand(6062); // shows level 1 from an unbound 0, sets nothing
    // The display moves to step 1, half a cell, even though there is no device to set.
    QCOMPARE(Cells(face.surface), QByteArray("HEEEE"));
    QVERIFY(device.mic.empty());
    part.SaveMicLevel();
    // An unbound microphone never stores a level (0 would mute the next start).
    CRegKey gui;
    // Passes whether the key was never made or exists without the value.
    QVERIFY(!gui.Open(RegRoot::LocalMachine, kGuiKey) || !gui.QueryBytes(QStringLiteral("MicLevel")));
}

// Fonts need an application object, which this macro makes before the tests run.
QTEST_MAIN(TestLevelPart)
#include "tst_levelpart.moc"
