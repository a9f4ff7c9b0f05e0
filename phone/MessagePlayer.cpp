/*
 * Plays one message file through the sound player and keeps the play button, the position bar and
 * two timers in step with it. Play opens the file, starts it and arms the position timer; that
 * timer's handler moves the bar and calls Stop at the end. m_playing is set only after a
 * successful start, and Stop and Seek do nothing without it.
 */
#include "phone/MessagePlayer.h"

#include "base/UserPrompt.h"
#include "messages/SoundPlayer.h"
#include "phone/SkinSlider.h"
#include "resources/StringTable.h"
#include "skin/PhoneIds.h"
#include "skin/SkinButton.h"

namespace zelto {

using namespace PhoneIds;

namespace {

constexpr int kPositionMs = 100;

} // namespace

CMessagePlayer::Result CMessagePlayer::Play(const QString& path)
{
    ISoundPlayer* sound = m_face.Sound();
    SkinSlider* bar = m_face.PositionBar();
    bool started = false;
    // A file that is there but cannot be read is not heard either: it says
    // so and stays unread, so the person knows it was never played.
    bool unreadable = false;
    m_withPosition = false;
    if (sound) {
        switch (sound->Open(path.toLocal8Bit())) {
        case ISoundPlayer::kMissing:
            if (IUserPrompt* prompt = m_face.Prompt())
                prompt->ShowMessage(LoadString(IDS_MSG_NOT_RECORDED));
            break;
        case ISoundPlayer::kNoPosition:
            // Stop cannot close this file later, because m_playing stays false, so it is closed
            // here.
            sound->Close();
            unreadable = true;
            if (IUserPrompt* prompt = m_face.Prompt())
                prompt->ShowMessage(LoadString(IDS_MSG_NOT_RECORDED));
            break;
        case ISoundPlayer::kReady: {
            const int length = sound->GetStatus("length");
            int position = 0;
            if (bar) {
                // The bar's place decides where the sound begins: with a length of 8000, a bar at
                // 3000 starts it at 3000, while a bar at 8000 goes back to 0.
                bar->setRange(0, qMax(0, length));
                if (bar->value() < bar->maximum())
                    position = bar->value();
                else
                    bar->setValue(0);
            }
            started = sound->Start(position) != 0;
            m_withPosition = started;
            break;
        }
        default:
            if (IUserPrompt* prompt = m_face.Prompt())
                prompt->ShowMessage(LoadString(IDS_MSG_WAVE_BUSY));
            break;
        }
    }
    if (started) {
        m_playing = true;
        if (SkinButton* play = m_face.Button(kCmdPlay)) {
            play->SelectImageSet(1);
            play->setToolTip(QString::fromLatin1(StringText(IDS_TIP_STOP)));
        }
        if (m_withPosition)
            m_face.SetTimer(kPlayPositionTimer, kPositionMs);
        // The list must not fall back to idle in the middle of a message; Stop arms this timer
        // again.
        m_face.KillTimer(kIdleTimer);
        return Result::Started;
    }
    return unreadable ? Result::Unreadable : Result::NotStarted;
}

void CMessagePlayer::Stop()
{
    if (!m_playing)
        return;
    m_face.Trace("OnStopVoice\n");
    m_playing = false;
    m_withPosition = false;
    m_face.KillTimer(kPlayPositionTimer);
    if (ISoundPlayer* sound = m_face.Sound()) {
        sound->Stop();
        sound->Close();
    }
    if (SkinButton* play = m_face.Button(kCmdPlay)) {
        play->SelectDefaultImageSet();
        play->setToolTip(QString::fromLatin1(StringText(IDS_TIP_PLAY)));
    }
    // In another mode the idle timer runs by that mode's own period, so it is left alone.
    if (m_face.GetMode() == MessageList)
        m_face.SetTimer(kIdleTimer, kListIdleMs);
}

void CMessagePlayer::OnPositionTimer()
{
    // The list was left some other way (a call rang): the message stops.
    if (m_face.GetMode() != MessageList) {
        Stop();
        return;
    }
    SkinSlider* bar = m_face.PositionBar();
    ISoundPlayer* sound = m_face.Sound();
    if (!bar || !sound) {
        Stop();
        return;
    }
    bar->setValue(sound->GetStatus("position"));
    if (bar->value() >= bar->maximum())
        Stop();
}

void CMessagePlayer::Seek(int position)
{
    // When nothing plays, moving the bar only sets the place from which the next Play begins.
    if (!m_playing || !m_withPosition)
        return;
    if (ISoundPlayer* sound = m_face.Sound()) {
        sound->Stop();
        sound->Start(position);
    }
}

} // namespace zelto
