/*
 * Turns the four level commands into fader values on a grid of ten steps, shows the result over
 * the current screen, and carries the microphone level from run to run. OnCommand works out the
 * step and value, sets the fader and hands the step to Changed, which draws it and starts the
 * level timer; OnTimer or LeaveMode ends the display. The stored microphone level goes to the
 * fader once, as soon as that is bound, and m_micApplied records this for both applying and
 * saving.
 */
#include "phone/LevelPart.h"

#include "base/AccountKeys.h"
#include "base/SettingsRecords.h"
#include "messages/Mixer.h"
#include "phone/LcdScreen.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace zelto {

using namespace PhoneIds;

namespace {

constexpr QRgb kMaxColour = 0xFF9900;

// False without an identity or a path, so loading falls back to the default and saving does
// nothing. Reading passes create as false, so a mere look does not make the key.
bool GuiKey(const IPhoneFace& face, CRegKey& key, bool create)
{
    const Identity* identity = face.Ident();
    const QString path = identity ? AccountKeys::GuiKey(identity->Primary) : QString();
    if (path.isEmpty())
        return false;
    return create ? key.Create(RegRoot::LocalMachine, path) : key.Open(RegRoot::LocalMachine, path);
}

} // namespace

CLevelPart::CLevelPart(IPhoneFace& face, CMixerFader* wave, CMixerFader* microphone)
    : CPhonePart(face), m_wave(wave), m_microphone(microphone)
{
    m_full.Load(457);
    m_half.Load(458);
    m_empty.Load(446);
}

void CLevelPart::LoadMicLevel()
{
    m_micLevel = kDefaultMicLevel;
    CRegKey gui;
    if (GuiKey(m_face, gui, false) && gui.QueryBytes(QStringLiteral("MicLevel")))
        m_micLevel = gui.QueryNumber(QStringLiteral("MicLevel"));
    m_micApplied = false;
    ApplyMicLevel();
}

void CLevelPart::OnMixerChanged()
{
    ApplyMicLevel();
}

void CLevelPart::ApplyMicLevel()
{
    // Runs at load and again on each mixer change; the flag keeps a later change from putting the
    // stored level over one the user has set since.
    if (m_micApplied || !m_microphone || !m_microphone->IsBound())
        return;
    m_microphone->GetValue(); // the balance to keep
    m_microphone->SetValue(m_micLevel);
    m_micApplied = true;
}

void CLevelPart::SaveMicLevel()
{
    if (!m_microphone || !m_microphone->IsBound() || !m_micApplied)
        return;
    m_micLevel = m_microphone->GetValue();
    CRegKey gui;
    if (GuiKey(m_face, gui, true))
        gui.SetNumberText(QStringLiteral("MicLevel"), m_micLevel);
}

void CLevelPart::OnCommand(int command)
{
    const bool microphone = command == kCmdMicUp || command == kCmdMicDown;
    CMixerFader* fader = microphone ? m_microphone : m_wave;
    const int v = fader ? fader->GetValue() : 0;
    int level = 0;
    int value = 0;
    switch (command) {
    case kCmdVolumeUp:
        if (v > kMaxLevel - kStep) {
            value = kMaxLevel;
            level = kVolumeSteps;
        } else {
            // The division snaps an off-grid value to the grid: 20000 / 6500 is 3, so up gives
            // step 4 and 26000. Above 58500 the result is pinned to 65000.
            level = v / kStep + 1;
            value = level * kStep;
        }
        break;
    case kCmdMicUp:
        if (v < kMaxLevel - kStep) {
            level = v / kStep + 1;
            value = level * kStep;
        } else {
            value = kMaxLevel;
            level = kVolumeSteps;
        }
        break;
    case kCmdVolumeDown:
    case kCmdMicDown:
        // At 6500 or less, level and value keep their 0, which is mute. From 20000, down gives
        // step 2 and 13000.
        if (v > kStep) {
            level = v / kStep - 1;
            value = level * kStep;
        }
        break;
    default:
        return;
    }
    m_face.Trace(microphone ? "OnMicLevel\n" : "OnVolumeLevel\n");
    if (fader) {
        fader->SetValue(value);
        // With an unbound fader the stored level stays as it is, still waiting to be applied.
        if (microphone && fader->IsBound()) {
            m_micLevel = value;
            m_micApplied = true;
        }
    }
    Changed(microphone, level);
}

void CLevelPart::Changed(bool microphone, int level)
{
    CLcdScreen& lcd = m_face.Lcd();
    lcd.SetText(QByteArray());
    lcd.Paint(false);
    ShowLevel(microphone, level);
    // A notice (or the list) waiting to time out keeps waiting: its timer
    // starts again when the level display ends.
    if (m_face.IsTimerActive(kIdleTimer))
        m_idleWasRunning = true;
    m_face.KillTimer(kIdleTimer);
    m_face.SetTimer(kLevelTimer, kLevelShowMs);
}

void CLevelPart::LeaveMode(int, int)
{
    // The new mode's screen replaces the display; its own idle period
    // holds.
    m_face.KillTimer(kLevelTimer);
    m_idleWasRunning = false;
}

void CLevelPart::ShowLevel(bool microphone, int level)
{
    CLcdScreen& lcd = m_face.Lcd();
    // The window may have clipped the screen to less than its full area, so the clip is widened
    // for these draws and put back at the end.
    const QRegion before = lcd.SetClipRegion(QRegion(lcd.Rect()));
    if (microphone)
        lcd.DrawTextAt(StringText(IDS_LEVEL_MICROPHONE), 49, 50, std::nullopt, 6);
    else
        lcd.DrawTextAt(StringText(IDS_LEVEL_VOLUME), 69, 50, std::nullopt, 6);
    if (level == 0)
        lcd.DrawTextAt(StringText(IDS_LEVEL_MUTE), 8, 78, std::nullopt, 6);
    else if (level == kVolumeSteps)
        lcd.DrawTextAt(StringText(IDS_LEVEL_MAX), 210, 78, kMaxColour, 6);
    int full = 0;
    bool half = false;
    if (level >= 1 && level <= 9) {
        // Five cells show ten steps, two steps to a cell: level 7 gives three full cells, one half
        // and one empty.
        full = level / 2;
        half = level % 2 == 1;
    } else if (level == kVolumeSteps) {
        full = 5;
    }
    for (int i = 0; i < 5; ++i) {
        const SkinBitmap& cell = i < full ? m_full : (i == full && half) ? m_half : m_empty;
        lcd.DrawBitmapAt(cell, 79 + 25 * i, 80);
    }
    lcd.SetClipRegion(before);
}

void CLevelPart::OnTimer(int id)
{
    if (id != kLevelTimer)
        return;
    // IsShowingLevel looks at this timer, so it must be stopped before EndOverlay for the level
    // display to count as over by then.
    m_face.KillTimer(kLevelTimer);
    m_face.EndOverlay();
    // A notice (or the list) that was waiting to time out waits again.
    if (m_idleWasRunning && !m_face.IsTimerActive(kIdleTimer))
        if (const int period = IdlePeriodMs(m_face.GetMode()))
            m_face.SetTimer(kIdleTimer, period);
    m_idleWasRunning = false;
}

} // namespace zelto
