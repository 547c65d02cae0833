/*
 * Synthesises short sounds by name and packs samples into RIFF/WAVE files. Synthesize picks a
 * recipe and renders it through Glide or Swell, which return float samples for Write to clip and
 * convert to 8 or 16 bits. WriteLooped takes Write's finished bytes, appends a cue chunk and
 * corrects the outer length. Chunk, Riff and the payload builders assemble files piece by piece
 * and store what they are given without checking it.
 */
#include "wav_writer.h"

#include <algorithm>
#include <cmath>

namespace wav {

namespace {

void PutLong(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutShort(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t> &out, const char *tag) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

constexpr double kPi = 3.14159265358979323846;

// A fixed generator, so the build writes the same files every time.
struct Noise {
    // Every Glide or Swell call starts its own generator from this value, so a sound does not
    // depend on which ones were made before it.
    uint32_t state = 0x2545f491u;
    float Next() {
        // Unsigned overflow is intended: the sequence runs modulo 2 to the power 32.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Dividing by 2 to the power 23 gives 0 to just
        // under 2, shifted to -1 up to just under 1.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// A tone gliding from f0 to f1 Hz over `seconds`, with a linear fade-out and `noise` parts of noise.
std::vector<float> Glide(int rate, double seconds, double f0, double f1, float noise, float volume) {
    Noise n;
    // The fraction is dropped: 0.25 s at 11025 Hz is 2756 samples. A count of zero skips the loop,
    // so t never divides by zero.
    size_t count = static_cast<size_t>(seconds * rate);
    std::vector<float> out(count);
    double phase = 0;
    for (size_t i = 0; i < count; i++) {
        double t = static_cast<double>(i) / static_cast<double>(count);
        // The phase is summed step by step so the wave stays continuous while the frequency
        // changes. Taking the sine of the current frequency times the elapsed time would give the
        // wrong pitch during a glide.
        phase += 2 * kPi * (f0 + (f1 - f0) * t) / rate;
        float tone = static_cast<float>(std::sin(phase));
        float env = static_cast<float>(1.0 - t);
        // Tone and noise shares add up to 1, so a sample cannot exceed the volume: 0.35 of noise
        // leaves 0.65 of tone.
        out[i] = volume * env * ((1 - noise) * tone + noise * n.Next());
    }
    return out;
}

// Noise through a one-pole low-pass whose loudness swells with a slow sine: `cycles` whole swells
// over `seconds`, so the sound loops without a seam in its envelope.
std::vector<float> Swell(int rate, double seconds, double cutoff, int cycles, float depth, float volume) {
    Noise n;
    size_t count = static_cast<size_t>(seconds * rate);
    std::vector<float> out(count);
    // The share of the gap to the input that the filter closes per sample: a 900 Hz cutoff at
    // 11025 Hz gives about 0.40, 250 Hz about 0.13, which sounds duller.
    const double a = 1 - std::exp(-2 * kPi * cutoff / rate);
    double y = 0;
    for (size_t i = 0; i < count; i++) {
        y += a * (n.Next() - y);
        double t = static_cast<double>(i) / static_cast<double>(count);
        // Ranges from 1 - depth to 1; a depth of 0.6 gives 0.4 to 1. The cycle count is an integer
        // so that the end of the envelope meets its start.
        double env = 1 - depth * 0.5 * (1 + std::sin(2 * kPi * cycles * t));
        // The gain of 3 can lift peaks past full scale, hence the clamp.
        out[i] = std::clamp(static_cast<float>(volume * env * y * 3), -1.0f, 1.0f);
    }
    return out;
}

} // namespace

std::vector<uint8_t> WriteLooped(const std::vector<float> &samples, int rate, int bits) {
    std::vector<uint8_t> out = Write(samples, rate, bits);
    if (out.empty()) return out;
    // Write has already padded the data chunk to an even length, so this chunk starts on an even
    // offset as RIFF requires.
    std::vector<uint8_t> cue = Chunk("cue ", CuePayload(0));
    out.insert(out.end(), cue.begin(), cue.end());
    // The length Write stored does not cover the cue chunk. Three 8-bit samples make a 48-byte
    // file with length 40; the 36 added bytes raise it to 76.
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; i++)
        out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

std::vector<uint8_t> Write(const std::vector<float> &samples, int rate, int bits) {
    // An empty result signals bad parameters only. No samples at all still produce a valid 44-byte
    // file.
    if ((bits != 8 && bits != 16) || rate <= 0) return {};
    const uint32_t width = static_cast<uint32_t>(bits / 8);
    const uint32_t dataLen = static_cast<uint32_t>(samples.size()) * width;
    // The pad byte counts in the RIFF length but not in the data chunk's own length, so readers do
    // not take it for a sample.
    const uint32_t pad = dataLen & 1;
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutLong(out, 4 + (8 + 16) + (8 + dataLen + pad));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLong(out, 16);
    PutShort(out, 1); // PCM
    PutShort(out, 1); // mono
    PutLong(out, static_cast<uint32_t>(rate));
    PutLong(out, static_cast<uint32_t>(rate) * width);
    PutShort(out, static_cast<uint16_t>(width));
    PutShort(out, static_cast<uint16_t>(bits));
    PutTag(out, "data");
    PutLong(out, dataLen);
    for (float s : samples) {
        float c = std::clamp(s, -1.0f, 1.0f);
        if (bits == 8) {
            // Silence is 128 in unsigned 8-bit audio: -1 becomes 1, 0 becomes 128 and 1 becomes
            // 255.
            out.push_back(static_cast<uint8_t>(std::lround(c * 127.0f) + 128));
        } else {
            // Scaling by 32767 on both sides keeps +1 within the signed range; -1 becomes -32767.
            PutShort(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f))));
        }
    }
    if (pad) out.push_back(0);
    return out;
}

std::vector<float> Synthesize(const std::string &name, int rate) {
    if (rate <= 0) return {};
    // Glide takes seconds, start and end frequency, noise share and volume: this one falls from
    // 900 to 200 Hz in a quarter second.
    if (name == "fire") return Glide(rate, 0.25, 900, 200, 0.35f, 0.8f);
    if (name == "explosion") return Glide(rate, 0.9, 120, 30, 0.85f, 1.0f);
    if (name == "pickup") return Glide(rate, 0.2, 600, 1400, 0.0f, 0.6f);
    if (name == "jump") return Glide(rate, 0.15, 250, 450, 0.1f, 0.5f);
    if (name == "door") return Glide(rate, 0.6, 70, 90, 0.5f, 0.7f);
    if (name == "ricochet") return Glide(rate, 0.18, 2400, 900, 0.3f, 0.5f);
    if (name == "tink") return Glide(rate, 0.1, 3200, 3000, 0.1f, 0.4f);
    if (name == "zap") return Glide(rate, 0.4, 180, 160, 0.7f, 0.6f);
    if (name == "thunder") return Glide(rate, 1.5, 50, 30, 0.9f, 0.9f);
    if (name == "step") return Glide(rate, 0.08, 120, 60, 0.6f, 0.35f);
    if (name == "thud") return Glide(rate, 0.3, 90, 40, 0.6f, 0.7f);
    if (name == "hit") return Glide(rate, 0.2, 400, 150, 0.5f, 0.6f);
    // Swell takes seconds, cutoff, swell count, depth and volume: three swells in 1.5 s, one every
    // half second.
    if (name == "water") return Swell(rate, 1.5, 900, 3, 0.6f, 0.5f);
    if (name == "wind") return Swell(rate, 1.8, 250, 1, 0.7f, 0.6f);
    return {};
}

const std::vector<std::string> &SoundNames() {
    // Kept by hand beside the chain in Synthesize; a new sound has to be added in both places.
    static const std::vector<std::string> names = {"fire",     "explosion", "pickup", "jump",    "door",
                                                   "ricochet", "tink",      "zap",    "thunder", "step",
                                                   "thud",     "hit",       "water",  "wind"};
    return names;
}

std::vector<uint8_t> Chunk(const char *tag, const std::vector<uint8_t> &payload, int64_t length, bool pad) {
    std::vector<uint8_t> out;
    PutTag(out, tag);
    // A given length is written even when it disagrees with the payload, which is still stored
    // whole. Padding follows the payload's real size and is never included in the length.
    PutLong(out, static_cast<uint32_t>(length >= 0 ? length : static_cast<int64_t>(payload.size())));
    out.insert(out.end(), payload.begin(), payload.end());
    if (pad && (payload.size() & 1)) out.push_back(0);
    return out;
}

std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>> &chunks) {
    // Starts at 4 for the "WAVE" tag; each chunk then adds its full size with header and padding.
    size_t total = 4;
    for (const auto &c : chunks)
        total += c.size();
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutLong(out, static_cast<uint32_t>(total));
    PutTag(out, "WAVE");
    for (const auto &c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::vector<uint8_t> FmtPayload(int channels, int rate, int bits, int formatTag) {
    std::vector<uint8_t> out;
    // Bytes per sample frame: 16-bit stereo gives 4, hence 44100 bytes per second at 11025 Hz.
    const uint32_t align = static_cast<uint32_t>(channels * (bits / 8));
    PutShort(out, static_cast<uint16_t>(formatTag));
    PutShort(out, static_cast<uint16_t>(channels));
    PutLong(out, static_cast<uint32_t>(rate));
    PutLong(out, static_cast<uint32_t>(rate) * align);
    PutShort(out, static_cast<uint16_t>(align));
    PutShort(out, static_cast<uint16_t>(bits));
    return out;
}

std::vector<uint8_t> CuePayload(int32_t sampleOffset) {
    std::vector<uint8_t> out;
    PutLong(out, 1); // points
    PutLong(out, 1); // id
    PutLong(out, 0); // position
    PutTag(out, "data");
    PutLong(out, 0); // chunk start
    PutLong(out, 0); // block start
    PutLong(out, static_cast<uint32_t>(sampleOffset));
    return out;
}

std::vector<uint8_t> MarkListPayload(int32_t sampleLength) {
    std::vector<uint8_t> out;
    PutTag(out, "adtl");
    PutTag(out, "ltxt");
    // Covers the five items that follow: id 4, sample length 4, purpose 4 and four 2-byte fields
    // 8.
    PutLong(out, 20); // the labelled text's own length
    PutLong(out, 1);  // cue id
    PutLong(out, static_cast<uint32_t>(sampleLength));
    PutTag(out, "mark");
    PutShort(out, 0); // country, language, dialect, code page
    PutShort(out, 0);
    PutShort(out, 0);
    PutShort(out, 0);
    return out;
}

// Values are not clamped, unlike in Write: with 8 bits, 256 wraps to 0 and -1 to 255. Any width
// other than 8 is written as 16 bits.
std::vector<uint8_t> SampleBytes(const std::vector<int> &values, int bits) {
    std::vector<uint8_t> out;
    for (int v : values) {
        if (bits == 8)
            out.push_back(static_cast<uint8_t>(v));
        else
            PutShort(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return out;
}

} // namespace wav
