#pragma once

#include "phone/PhonePart.h"
#include "skin/PhoneIds.h"
#include "skin/SkinBitmap.h"

namespace zelto {

class CMixerFader;

// The phone window's volume and microphone levels: the four level buttons
// (ten steps of 6500), the level display on the screen for two seconds, and
// the microphone level kept between runs ("MicLevel"). It works only through
// the phone's face and the two faders it is given (either may be unbound:
// no sound server). The level display lies over whatever mode shows; when
// it ends, or the mode changes, the mode's own screen comes back.
class CLevelPart : public CPhonePart {
public:
    static constexpr int kMaxLevel = 65000;
    static constexpr int kVolumeSteps = 10;
    static constexpr int kStep = kMaxLevel / kVolumeSteps; // 6500
    static constexpr int kDefaultMicLevel = 32000;

    CLevelPart(IPhoneFace& face, CMixerFader* wave, CMixerFader* microphone);

    QList<int> Commands() const override
    {
        return {PhoneIds::kCmdVolumeDown, PhoneIds::kCmdMicUp, PhoneIds::kCmdMicDown, PhoneIds::kCmdVolumeUp};
    }
    QList<int> Timers() const override { return {PhoneIds::kLevelTimer}; }
    void OnCommand(int command) override;
    void OnTimer(int id) override;
    void LeaveMode(int mode, int next) override;

    // At the window's Init: reads the account's stored microphone level
    // (32000 when there is none) and sets it as soon as the microphone can
    // be had: now, or when the sound server's connection is up.
    void LoadMicLevel();
    // The mixer's lines may have changed (the sound server came): a stored
    // level not yet set is set now.
    void OnMixerChanged();
    // At exit: stores the microphone level, only from a level this run set
    // on the server (or read back from it after): before that the fader
    // gives the desktop's own level, or 0 when unbound.
    void SaveMicLevel();

    // Draws the level display (level 0 to 10) on the screen.
    void ShowLevel(bool microphone, int level);
    // While the level display is up (two seconds after the last change),
    // periodic repaints of the screen (the call timer) leave it alone.
    bool IsShowingLevel() const { return m_face.IsTimerActive(PhoneIds::kLevelTimer); }
    // The microphone level as stored or last set.
    int MicLevel() const { return m_micLevel; }
    // Whether this run has set the microphone level on the server.
    bool MicLevelApplied() const { return m_micApplied; }

private:
    void Changed(bool microphone, int level);
    void ApplyMicLevel();

    CMixerFader* m_wave;
    CMixerFader* m_microphone;
    int m_micLevel = kDefaultMicLevel;
    bool m_micApplied = false;
    bool m_idleWasRunning = false;
    SkinBitmap m_full;  // 457
    SkinBitmap m_half;  // 458
    SkinBitmap m_empty; // 446
};

} // namespace zelto
