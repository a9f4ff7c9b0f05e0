#pragma once

// The built-in sounds: one table read by the generator (tools/soundgen),
// the player and the tests. All are 8-bit mono PCM.
namespace zelto {

struct BuiltInSound {
    int resource;
    int rate;      // samples per second
    int dataBytes; // size of the "data" chunk
};

struct KeyTone {
    char key;
    int resource;
    int rowHz; // the DTMF pair of the key
    int columnHz;
};

inline constexpr BuiltInSound kBuiltInSounds[] = {
    {171, 11025, 16122}, // the new-message chime
    {331, 8000, 20033},  // the ring, looped
    {376, 11025, 66122}, // the ring-back, looped
    {316, 11025, 2756},  {318, 11025, 2756}, {320, 11025, 2756}, {321, 11025, 2756},
    {322, 11025, 2756},  {323, 11025, 2756}, {324, 11025, 2756}, {325, 11025, 2756},
    {326, 11025, 2756},  {327, 11025, 2756}, {328, 11025, 2756}, {337, 11025, 2756},
};

inline constexpr KeyTone kKeyTones[] = {
    {'1', 318, 697, 1209}, {'2', 320, 697, 1336}, {'3', 321, 697, 1477}, {'4', 322, 770, 1209},
    {'5', 323, 770, 1336}, {'6', 324, 770, 1477}, {'7', 325, 852, 1209}, {'8', 337, 852, 1336},
    {'9', 327, 852, 1477}, {'*', 326, 941, 1209}, {'0', 316, 941, 1336}, {'#', 328, 941, 1477},
};

} // namespace zelto
