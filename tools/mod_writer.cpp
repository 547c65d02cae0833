// Four-channel tracker module writer.
#include "mod_writer.h"

#include <cmath>

namespace tracker {

namespace {

// High byte first, unlike the little-endian writers of the other formats; 856 (0x358) becomes 03
// 58. Only the low 16 bits are kept.
void PutWord(std::vector<uint8_t> &out, int v) {
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

// Fills exactly `size` bytes: longer text is cut, shorter text is padded with zeros, and text that
// just fits has no terminator.
void PutText(std::vector<uint8_t> &out, const std::string &s, size_t size) {
    for (size_t i = 0; i < size; i++)
        out.push_back(i < s.size() ? (uint8_t)s[i] : 0);
}

// One line per octave of twelve semitones. A smaller period is a higher pitch, so the same note an
// octave up has about half the period: 856, 428, 214.
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// The length should be a whole number of periods so that a loop over all of it joins without a
// step. The amplitude has to stay within 127 to fit a signed byte.
std::vector<int8_t> Square(int length, int period, int amplitude) {
    std::vector<int8_t> d((size_t)length);
    for (int i = 0; i < length; i++)
        d[(size_t)i] = (int8_t)((i % period) < period / 2 ? amplitude : -amplitude);
    return d;
}

std::vector<int8_t> Triangle(int length, int period, int amplitude) {
    std::vector<int8_t> d((size_t)length);
    for (int i = 0; i < length; i++) {
        double phase = (double)(i % period) / period;
        // Rises from -1 at phase 0 to 1 at phase 0.5, then falls back, passing 0 at 0.25 and 0.75.
        double v = phase < 0.5 ? phase * 4 - 1 : 3 - phase * 4;
        d[(size_t)i] = (int8_t)std::lround(v * amplitude);
    }
    return d;
}

} // namespace

// Out of range gives 0, which a note reads as no pitch.
int Period(int semitone) {
    return semitone >= 0 && semitone < 36 ? kPeriods[semitone] : 0;
}

std::vector<uint8_t> WriteMod(const Song &song) {
    if (song.samples.size() > 31 || song.orders.empty() || song.orders.size() > 128 ||
        song.patterns.empty() || song.patterns.size() > 64)
        return {};
    // Lengths and loop points are stored as 16-bit counts of two-byte words, so they must be even
    // and the data at most 65535 x 2 = 131070 bytes.
    for (const Sample &s : song.samples)
        if (s.data.size() % 2 || s.data.size() > 131070 || s.loopStart % 2 || s.loopLength % 2 ||
            s.loopStart + s.loopLength > (int)s.data.size())
            return {};
    for (int o : song.orders)
        if (o < 0 || o >= (int)song.patterns.size()) return {};

    std::vector<uint8_t> out;
    PutText(out, song.title, 20);
    for (size_t i = 0; i < 31; i++) {
        if (i < song.samples.size()) {
            const Sample &s = song.samples[i];
            PutText(out, s.name, 22);
            PutWord(out, (int)s.data.size() / 2);
            out.push_back(0);
            out.push_back((uint8_t)(s.volume < 0 ? 0 : s.volume > 64 ? 64 : s.volume));
            // A looped sample of 64 bytes from its start is written as 0 and 32; an unlooped one
            // as 0 and 1.
            PutWord(out, s.loopLength ? s.loopStart / 2 : 0);
            PutWord(out, s.loopLength ? s.loopLength / 2 : 1);
        } else {
            // All 31 headers are written even when unused, which keeps the order count at byte 20
            // + 31 x 30 = 950 and the patterns at 1084.
            PutText(out, "", 22);
            PutWord(out, 0);
            out.push_back(0);
            out.push_back(0);
            PutWord(out, 0);
            PutWord(out, 1);
        }
    }
    out.push_back((uint8_t)song.orders.size());
    out.push_back(127);
    for (size_t i = 0; i < 128; i++)
        out.push_back(i < song.orders.size() ? (uint8_t)song.orders[i] : 0);
    for (char c : std::string("M.K."))
        out.push_back((uint8_t)c);
    for (const Pattern &p : song.patterns)
        for (const auto &row : p.rows)
            for (const Note &n : row) {
                // The sample number is split around the 12-bit period: sample 2 at period 508
                // (0x1FC) gives 01 FC 20 00.
                out.push_back((uint8_t)((n.sample & 0xf0) | ((n.period >> 8) & 0x0f)));
                out.push_back((uint8_t)n.period);
                out.push_back((uint8_t)(((n.sample & 0x0f) << 4) | (n.effect & 0x0f)));
                out.push_back((uint8_t)n.param);
            }
    // The data carries no markers, so it must follow the order of the headers, whose lengths alone
    // separate the samples.
    for (const Sample &s : song.samples)
        for (int8_t v : s.data)
            out.push_back((uint8_t)v);
    return out;
}

Song DemoSong() {
    Song song;
    song.title = "sardovin theme";
    Sample lead{"lead", Square(64, 32, 40), 40, 0, 64};
    Sample bass{"bass", Triangle(128, 64, 90), 56, 0, 128};
    song.samples = {lead, bass};
    // Four bars of a minor progression; the lead walks an arpeggio over each root.
    const int roots[4] = {9, 5, 0, 7}; // A, F, C, G (octave 1)
    const int chord[4][3] = {{0, 3, 7}, {0, 4, 7}, {0, 4, 7}, {0, 4, 7}};
    for (int bar = 0; bar < 4; bar++) {
        Pattern p{};
        // A lead note falls on every fourth row and a bass note on every sixteenth. From step 8
        // the arpeggio moves up an octave, but a tone above 35 has no period and drops back: 9 +
        // 12 + 7 + 12 = 40 becomes 28.
        for (int row = 0; row < 64; row += 4) {
            int step = row / 4;
            int tone = roots[bar] + 12 + chord[bar][step % 3] + (step >= 8 ? 12 : 0);
            if (tone > 35) tone -= 12;
            p.rows[row][0] = {1, Period(tone), 0, 0};
            if (row % 16 == 0) p.rows[row][1] = {2, Period(roots[bar]), 0, 0};
        }
        // The speed command sits on the third channel, which plays nothing, so it displaces no
        // note.
        p.rows[0][2] = {0, 0, 0xf, 6}; // speed 6
        song.patterns.push_back(p);
    }
    song.orders = {0, 1, 2, 3};
    return song;
}

} // namespace tracker
