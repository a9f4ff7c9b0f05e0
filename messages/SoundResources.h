#pragma once

#include "messages/WaveFile.h"

#include <memory>

namespace zelto {

// The program's built-in WAVE sounds (8-bit mono PCM), drawn at build time
// by tools/soundgen and compiled in as ":/sounds/<id>.wav".
enum SoundResource : int {
    kSoundNewMessage = 171, // chime, once
    kSoundRing = 331,       // incoming call, looped
    kSoundRingBack = 376,   // outgoing call being placed, looped
};

// The keypad tone of a key ('0'..'9', '*', '#'); 0 for any other key.
int KeyToneResource(char key);

// The decoded sound of a resource, kept after the first use; null when
// there is no such resource.
std::shared_ptr<const PcmSound> LoadSoundResource(int id);

} // namespace zelto
