// Four-channel tracker module writer ("M.K." layout) for the demo's music and test fixtures.
//
// Layout, big-endian words: a 20-byte title; 31 sample headers of 30 bytes (22-byte name, length in
// words, finetune, volume 0..64, loop start and loop length in words, length 1 = no loop); the
// order count, the byte 127, 128 orders, "M.K."; the patterns, 64 rows of 4 notes of 4 bytes
// (sample high nibble and period high bits, period low byte, sample low nibble and effect,
// parameter); the samples' signed 8-bit data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tracker {

struct Sample {
    std::string name;
    std::vector<int8_t> data; // even length
    int volume = 64;
    int loopStart = 0, loopLength = 0; // bytes; 0 = no loop
};

struct Note {
    int sample = 0; // 1..31, 0 = none
    int period = 0; // Amiga period, 0 = none
    int effect = 0, param = 0;
};

struct Pattern {
    Note rows[64][4];
};

struct Song {
    std::string title;
    std::vector<Sample> samples; // at most 31
    std::vector<Pattern> patterns;
    std::vector<int> orders; // 1..128 pattern numbers
};

// Empty when the song does not fit the format.
std::vector<uint8_t> WriteMod(const Song &song);

// The Amiga period of a note: semitone 0 is C of octave 1 (period 856), up to B of octave 3.
int Period(int semitone);

// The demo game's short looping tune: a square lead and a bass over 4 patterns.
Song DemoSong();

} // namespace tracker
