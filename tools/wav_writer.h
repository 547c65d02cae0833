// RIFF/WAVE writer for uncompressed mono PCM and the synthesised sounds of the demo game.
//
// Layout, little-endian: "RIFF", the length of what follows, "WAVE"; a 16-byte "fmt " chunk (format
// tag 1, channels, rate, bytes per second, block alignment, bits per sample); a "data" chunk with the
// samples (8-bit unsigned or 16-bit signed), padded to an even length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wav {

// Samples in -1..1 at `rate` Hz written with 8 or 16 bits; empty for another width or a rate <= 0.
std::vector<uint8_t> Write(const std::vector<float> &samples, int rate, int bits);

// Short synthesised effects at 11025 Hz: "fire", "explosion", "pickup", "jump", "door"; empty for an
// unknown name. The same name always gives the same samples.
std::vector<float> Synthesize(const std::string &name, int rate = 11025);

// Every name Synthesize knows.
const std::vector<std::string> &SoundNames();

} // namespace wav
