#pragma once

#include "phone/PhonePart.h"
#include "skin/SkinBitmap.h"

#include <functional>

namespace zelto {

class CMixerFader;

// The phone window's volume and microphone levels: the four level buttons
// (ten steps of 6500), the level display on the screen for two seconds, and
// the microphone level kept between runs ("MicLevel"). It works only through
// the phone's face and the two faders it is given (either may be unbound:
// no sound server).
class CLevelPart : public CPhonePart {
public:
    enum Command : int { kCmdVolumeDown = 6061, kCmdMicUp = 6062, kCmdMicDown = 6063, kCmdVolumeUp = 6064 };
    static constexpr int kLevelTimer = 112;
    static constexpr int kIdleTimer = 106;
    static constexpr int kLevelShowMs = 2000;
    static constexpr int kNoticeIdleMs = 5000;
    static constexpr int kListIdleMs = 20000;
    static constexpr int kMaxLevel = 65000;
    static constexpr int kVolumeSteps = 10;
    static constexpr int kStep = kMaxLevel / kVolumeSteps; // 6500
    static constexpr int kDefaultMicLevel = 32000;

    CLevelPart(IPhoneFace& face, CMixerFader* wave, CMixerFader* microphone);

    QList<int> Commands() const override { return {kCmdVolumeDown, kCmdMicUp, kCmdMicDown, kCmdVolumeUp}; }
    QList<int> Timers() const override { return {kLevelTimer}; }
    void OnCommand(int command) override;
    void OnTimer(int id) override;

    // At the window's Init: sets the microphone to the account's stored
    // level, 32000 when there is none.
    void LoadMicLevel();
    // At exit: stores the microphone level, only when it was read from a
    // bound fader (an unbound one reads 0, which would mute the next start).
    void SaveMicLevel();

    // Draws the level display (level 0 to 10) on the screen.
    void ShowLevel(bool microphone, int level);
    // While the level display is up (two seconds after the last change),
    // periodic repaints of the screen (the call timer) leave it alone.
    bool IsShowingLevel() const { return m_face.IsTimerActive(kLevelTimer); }
    // The message-list part's way to put its list picture, arrows and
    // scroll slider back when the display ends in the message list.
    void SetListRestore(std::function<void()> restore) { m_listRestore = std::move(restore); }
    // The microphone level as stored or last set.
    int MicLevel() const { return m_micLevel; }

private:
    void Changed(bool microphone, int level);

    CMixerFader* m_wave;
    CMixerFader* m_microphone;
    int m_micLevel = kDefaultMicLevel;
    bool m_idleWasRunning = false;
    std::function<void()> m_listRestore;
    SkinBitmap m_full;  // 457
    SkinBitmap m_half;  // 458
    SkinBitmap m_empty; // 446
};

} // namespace zelto
