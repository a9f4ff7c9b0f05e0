#pragma once

#include <QByteArray>
#include <QString>

#include "call/SoundDeviceMap.h"

#include <functional>

namespace zelto {

// Where and how the SIP engine runs.
struct LinphoneSettings {
    // Private folder for the engine's configuration and data; nothing of
    // it goes to the user's home.
    QString folder;
    // Interface and UDP port for SIP; port 0 takes a free one. Empty
    // interface = all interfaces.
    QByteArray bindAddress;
    int sipPort = 5060;
    // UDP port for RTP; 0 lets the engine choose.
    int rtpPort = 0;
    // The engine's echo canceller (mediastreamer2's Speex one) on calls, so
    // the far end does not hear itself back from the user's speaker. Tests
    // and far ends that listen for exact tones in a recording turn it off;
    // the client reads "EchoCancellation" of its sound choice.
    bool echoCancellation = true;
    // WAV files instead of the sound system (tests, the service's far end).
    bool useFiles = false;
    QString playFile;
    QString recordFile;
    // Sound cards of the caller's own (the service's far end): called with
    // the engine's media factory (an MSFactory*) once the engine exists and
    // before it starts; the device name it returns is used for capture,
    // playback and ringing (empty: the engine's own choice). Only the
    // service sets it, so the client never loads any of that code.
    std::function<QByteArray(void* msFactory)> addSoundCards;
    // Seconds an unanswered incoming call may ring before the engine gives
    // up (the service's "no answer" end sets it high).
    int incomingTimeoutSec = 30;
    // How often the engine is driven while a call is expected or under way,
    // and while nothing happens. Idle, a request arriving on the SIP socket
    // drives it at once (an unannounced call is refused at once); the
    // keep-alive only lets the engine's own timers run (a finished call's
    // SIP transactions close 32 s after it). Without the socket found, the
    // idle engine is driven every second.
    int fastIterateMs = 10;
    int slowIterateMs = 30000;
    // The client's sound devices, asked at the start of each call (so a
    // device that came back is used by the next call); unset, the engine
    // keeps its own choice. The trace hook hears why a choice could not be
    // followed.
    std::function<CallSoundDevices()> soundDevices;
    std::function<void(const QByteArray&)> trace;
    // The name the engine's traces and user agent carry.
    QByteArray userAgent = "ZeltoPhone";

    // The client's settings: values "SipPort", "SipInterface" and "RtpPort"
    // under HKLM\Software\Zelto\<account>\Gui, the folder "callengine/"
    // under the program folder, the echo canceller from the sound choice.
    static LinphoneSettings ForAccount(const QByteArray& account);
};

} // namespace zelto
