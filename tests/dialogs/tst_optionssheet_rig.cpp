// The options sheet's previews heard on the rig's sound server: what the
// Play buttons send to the null sink is recorded from its monitor.

#include "PactlRig.h"
#include "SinkRecorder.h"
#include "TestEnv.h"
#include "dialogs/SoundPage.h"
#include "dialogs/ZeltoSettingsSheet.h"
#include "messages/PulseConnection.h"
#include "messages/ToneFile.h"
#include "messages/WavePlayer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;
using Sheet = CZeltoSettingsPropertySheet;

// Drives the settings sheet against a live sound server, and each test skips itself outside the
// desktop rig. The preview test writes two tone files, clicks one Play button and checks which
// frequency the recorder hears. The device test adds and removes a null sink while the sheet is
// open, then presses OK and looks for the choice in OptionsCopies. Both wait on the shared
// CPulseConnection before building the sheet.
class TestOptionsSheetRig : public QObject {
    Q_OBJECT
private slots:
    void previewsAreHeard_data();
    void previewsAreHeard();
    void soundPageListsTheServersDevices();
};

// Each button is paired with the frequency of its own file, so a button that played the other
// sound would fail its row.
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
    QVERIFY(WriteTone(dir.filePath("call.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440, 600));
    QVERIFY(WriteTone(dir.filePath("message.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 660, 600));
    OptionsCopies copies;
    copies.CallBeep = copies.MsgBeep = 1;
    copies.WaveNewCall = QFile::encodeName(dir.filePath("call.wav"));
    copies.WaveNewMsg = QFile::encodeName(dir.filePath("message.wav"));
    Sheet sheet(&copies, Identity(), "0.8.0.197", &player, nullptr);
    auto* play = qobject_cast<QPushButton*>(sheet.ControlById(Sheet::kPreferencesPage, button));
    // What the null sink plays after the click and a little after.
    SinkRecorder rec;
    ZELTO_START_RECORDING(rec);
    // Both checks below take this mark, so they judge what was recorded from the click on.
    const auto clicked = rec.Here();
    play->click();
    // 900 against a 600 ms tone leaves 300 for the playback to start.
    rec.RecordFor(900);
    rec.Stop();
    // The tone that must not be heard: for 440 it is 660, and the reverse.
    const int other = hz == 440 ? 660 : 440;
    QVERIFY2(rec.ToneLevel(hz, clicked) > 1e-5, qPrintable(QString::number(rec.ToneLevel(hz, clicked))));
    QVERIFY(rec.HasTone(hz, {double(other)}, 30, clicked));
}

void TestOptionsSheetRig::soundPageListsTheServersDevices()
{
    if (!inDesktopRig())
        QSKIP("needs the rig's sound server");
    ScopedRegistry registry;
    auto connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(connection->IsReady() && connection->DevicesKnown(), 10000);
    // The returned number is needed later to unload the device; a negative one means that loading
    // failed.
    const int desk = LoadNullDevice("desk", "Desk_Speaker");
    QVERIFY(desk >= 0);
    // The server announces a new sink asynchronously, so the sheet is built only once the
    // connection lists it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(connection->Sinks().begin(), connection->Sinks().end(),
                                         [](const auto& d) { return d.name == "desk"; }),
                             5000);
    OptionsCopies copies;
    Sheet sheet(&copies, Identity(), "0.8.0.197", nullptr, nullptr);
    auto* speaker = qobject_cast<QComboBox*>(sheet.ControlById(Sheet::kSoundPage, CSoundPage::kSpeaker));
    auto* microphone =
        qobject_cast<QComboBox*>(sheet.ControlById(Sheet::kSoundPage, CSoundPage::kMicrophone));
    // Reads the box afresh on each call, which lets the retrying comparison below see the list
    // change.
    const auto items = [](QComboBox* box) {
        QStringList t;
        for (int i = 0; i < box->count(); ++i)
            t << box->itemText(i);
        return t;
    };
    // By description, the default first; no monitor among the microphones.
    QCOMPARE(items(speaker), (QStringList{"System default", "Null Output", "Desk_Speaker"}));
    QCOMPARE(items(microphone), (QStringList{"System default", "Null Input"}));
    // Unplugged while the sheet is open: gone from the list.
    QVERIFY(UnloadModule(desk));
    QTRY_COMPARE_WITH_TIMEOUT(items(speaker), (QStringList{"System default", "Null Output"}), 5000);
    // Plugged in again, chosen, OK: remembered by its name.
    const int again = LoadNullDevice("desk", "Desk_Speaker");
    QVERIFY(again >= 0);
    // Index 0 is "System default" and findText gives -1 for a missing text, so only a real device
    // entry passes.
    QTRY_VERIFY_WITH_TIMEOUT(speaker->findText("Desk_Speaker") > 0, 5000);
    speaker->setCurrentIndex(speaker->findText("Desk_Speaker"));
    sheet.OkButton()->click();
    // The box shows the description "Desk_Speaker", while the setting keeps the sink's name
    // "desk".
    QCOMPARE(copies.Sound.speakerDevice, QByteArray("desk"));
    UnloadModule(again);
}

QTEST_MAIN(TestOptionsSheetRig)
#include "tst_optionssheet_rig.moc"
