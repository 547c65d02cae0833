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

// As Write, followed by a "cue " chunk at sample 0: the sound loops from its start.
std::vector<uint8_t> WriteLooped(const std::vector<float> &samples, int rate, int bits);

// Short synthesised effects at 11025 Hz: "fire", "explosion", "pickup", "jump", "door", "ricochet",
// "tink", "zap", "thunder", "step", "thud", "hit", and the ambient loops "water" and "wind"; empty for an
// unknown name. The same name always gives the same samples.
std::vector<float> Synthesize(const std::string &name, int rate = 11025);

// Every name Synthesize knows.
const std::vector<std::string> &SoundNames();

// Pieces for files of any layout, good or broken (test fixtures): a chunk is its 4-character tag,
// the given length (the payload's own size unless `length` is set) and the payload, padded to an
// even size unless `pad` is false.
std::vector<uint8_t> Chunk(const char *tag, const std::vector<uint8_t> &payload, int64_t length = -1,
                           bool pad = true);
// "RIFF", the length of what follows, "WAVE" and the chunks in order.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>> &chunks);
// The 16-byte "fmt " payload: format tag, channels, rate, bytes per second, block alignment, bits.
std::vector<uint8_t> FmtPayload(int channels, int rate, int bits, int formatTag = 1);
// One cue point at a sample offset (the "cue " payload).
std::vector<uint8_t> CuePayload(int32_t sampleOffset);
// An "adtl" list holding one labelled text of `sampleLength` samples with purpose "mark".
std::vector<uint8_t> MarkListPayload(int32_t sampleLength);
// Raw sample bytes: 8-bit unsigned (bits 8) or 16-bit signed little-endian from integer values.
std::vector<uint8_t> SampleBytes(const std::vector<int> &values, int bits);

} // namespace wav
