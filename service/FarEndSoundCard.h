#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// The gateway's far end as a sound card of the SIP engine's media layer: its
// microphone plays the prompt once and then gives back, a short moment
// later, what its loudspeaker heard (an echo); its loudspeaker also records
// what it heard of the last call to a WAV file. The card lives in the media
// factory it is installed on; whoever runs the engine only installs it and
// selects the device Install() names for capture and playback.
class CFarEndSoundCard {
public:
    struct Options {
        // Any sound file CAudioCodec decodes (libsndfile, at most ten
        // minutes); unreadable or empty: no prompt, the echo starts at once.
        QString promptFile;
        // 16-bit mono WAV at SampleRate(); replaced when a call ends. Empty:
        // nothing recorded.
        QString recordFile;
        // How long after the caller speaks the echo comes back.
        int echoDelayMs = 200;
    };

    // Registers the card on a media factory (the engine's MSFactory*), reading
    // the prompt now, once, and returns the device name the engine selects it
    // by. A prompt that cannot be read is reported in warning (and the trace);
    // the card is installed all the same.
    static QByteArray Install(void* msFactory, const Options& options, QString* warning = nullptr);
    // The card's one rate; the media layer resamples for the codec.
    static constexpr int SampleRate() { return 8000; }
    // At most this much of the caller waits to be echoed; older sound is
    // dropped so the delay stays short.
    static constexpr int MaxEchoBacklogMs() { return 500; }
};

} // namespace zelto
