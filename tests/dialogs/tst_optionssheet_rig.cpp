// The options sheet's previews heard on the rig's sound server: what the
// Play buttons send to the null sink is recorded from its monitor.

#include "dialogs/ZeltoSettingsSheet.h"
#include "messages/PulseConnection.h"
#include "messages/WavePlayer.h"
#include "SinkRecorder.h"
#include "TestEnv.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

using namespace zelto;
using namespace zelto::test;
using Sheet = CZeltoSettingsPropertySheet;

namespace {

bool WriteTone(const QString& path, double hz, int ms)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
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

} // namespace

class TestOptionsSheetRig : public QObject {
    Q_OBJECT
private slots:
    void previewsAreHeard_data();
    void previewsAreHeard();
};

void TestOptionsSheetRig::previewsAreHeard_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("hz");
    QTest::newRow("call sound") << int(Sheet::kCallPlay) << 440;
    QTest::newRow("message sound") << int(Sheet::kMsgPlay) << 660;
}

void TestOptionsSheetRig::previewsAreHeard()
{
    QFETCH(int, button);
    QFETCH(int, hz);
    if (!inDesktopRig())
        QSKIP("needs the rig's sound server");
    auto connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(connection->IsReady() && connection->Sink().known, 10000);
    CWavePlayer player(connection);
    QTemporaryDir dir;
    QVERIFY(WriteTone(dir.filePath("call.wav"), 440, 600));
    QVERIFY(WriteTone(dir.filePath("message.wav"), 660, 600));
    OptionsCopies copies;
    copies.CallBeep = copies.MsgBeep = 1;
    copies.WaveNewCall = QFile::encodeName(dir.filePath("call.wav"));
    copies.WaveNewMsg = QFile::encodeName(dir.filePath("message.wav"));
    Sheet sheet(&copies, Identity(), "0.8.0.197", &player, nullptr);
    auto* play = qobject_cast<QPushButton*>(sheet.ControlById(Sheet::kPreferencesPage, button));
    // What the null sink plays after the click and a little after.
    SinkRecorder rec;
    ZELTO_START_RECORDING(rec);
    const auto clicked = rec.Here();
    play->click();
    rec.RecordFor(900);
    rec.Stop();
    const int other = hz == 440 ? 660 : 440;
    QVERIFY2(rec.ToneLevel(hz, clicked) > 1e-5, qPrintable(QString::number(rec.ToneLevel(hz, clicked))));
    QVERIFY(rec.HasTone(hz, {double(other)}, 30, clicked));
}

QTEST_MAIN(TestOptionsSheetRig)
#include "tst_optionssheet_rig.moc"
