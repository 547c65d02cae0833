// The model and sound writers checked against their file layouts: a reader written here from the
// layouts walks every header field, count and chunk, and the demo game's generated files go through
// the same reader.
#include "mdl_writer.h"
#include "support.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// Bridges the helper that reads a file into a string and the readers, which take bytes. An empty
// string gives an empty vector, which ReadMdl reports as "short header" and ReadWav as
// "RIFF/WAVE".
std::vector<uint8_t> Bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Builds the value from its lowest byte up, so the result doesn't depend on the host's byte order.
// The shifts are done unsigned because a top byte of 0x80 or more would not fit a signed int, and
// at() throws instead of reading past the end.
int32_t Long(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return static_cast<int32_t>(v);
}
// The cast to int16_t restores the sign: the bytes 00 C0 make 0xC000, which comes back as -16384.
// Without it the negative samples of a 16-bit sound would read as large positive numbers.
int Short(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// Copies the bit pattern with memcpy, since reading an integer through a float pointer would break
// the aliasing rules.
float Float(const std::vector<uint8_t> &b, size_t at) {
    int32_t v = Long(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ---- MDL ----

struct MdlInfo {
    std::string error; // empty when the file is well-formed
    int32_t numskins = 0, skinwidth = 0, skinheight = 0, numverts = 0, numtris = 0, numframes = 0;
    // A packed byte q on axis k stands for the position q * scale[k] + origin[k].
    float scale[3] = {}, origin[3] = {}, radius = 0;
    std::vector<std::array<float, 3>> firstPose; // unpacked positions of the first frame
};

// Walks an MDL file as the loader does: header, single skins, texture vertices, triangles, single
// poses; every count is checked against the engine's limits and every byte against the file size.
MdlInfo ReadMdl(const std::vector<uint8_t> &b) {
    MdlInfo m;
    // The comma form sets the error and then returns the record, so a caller still sees the fields
    // read up to that point. This size check comes first because memcmp below reads without bounds
    // checks.
    if (b.size() < static_cast<size_t>(mdl::kHeaderSize)) return m.error = "short header", m;
    if (std::memcmp(b.data(), "VOPO", 4) != 0) return m.error = "magic", m;
    if (Long(b, 4) != 6) return m.error = "version", m;
    // Two runs of three floats: scale in bytes 8 to 19, origin in bytes 20 to 31.
    for (int k = 0; k < 3; k++) {
        m.scale[k] = Float(b, 8 + 4 * k);
        m.origin[k] = Float(b, 20 + 4 * k);
    }
    m.radius = Float(b, 32);
    m.numskins = Long(b, 48);
    m.skinwidth = Long(b, 52);
    m.skinheight = Long(b, 56);
    m.numverts = Long(b, 60);
    m.numtris = Long(b, 64);
    m.numframes = Long(b, 68);
    // The counts are checked before the loops use them, as they drive both the loop ends and the
    // size arithmetic below.
    if (m.numskins < 1 || m.numskins > 1024) return m.error = "numskins", m;
    if (m.skinwidth <= 0 || m.skinheight <= 0 || m.skinheight > 1023) return m.error = "skin size", m;
    if (m.numverts <= 0 || m.numverts > 4095) return m.error = "numverts", m;
    if (m.numtris <= 0 || m.numtris > 8191) return m.error = "numtris", m;
    if (m.numframes < 1 || m.numframes > 2047) return m.error = "numframes", m;
    size_t at = mdl::kHeaderSize;
    // Captures the read position by reference, so each call tests against where the walk stands
    // now.
    auto need = [&](size_t n) { return at + n <= b.size(); };
    for (int i = 0; i < m.numskins; i++) {
        // need() has to come first: Long would throw on a cut-off file, where the test wants a
        // named error.
        if (!need(4) || Long(b, at) != 0) return m.error = "skin type", m;
        // Steps over the type word and one byte per pixel. The pixels themselves aren't looked at,
        // only that they end inside the file.
        at += 4 + static_cast<size_t>(m.skinwidth) * m.skinheight;
        if (at > b.size()) return m.error = "skin pixels", m;
    }
    for (int i = 0; i < m.numverts; i++, at += 12) {
        if (!need(12)) return m.error = "texture vertices", m;
        int32_t s = Long(b, at + 4), t = Long(b, at + 8);
        // s and t are texel positions inside the skin, so the width and height themselves are
        // already out of range.
        if (s < 0 || s >= m.skinwidth || t < 0 || t >= m.skinheight) return m.error = "texture vertex", m;
    }
    for (int i = 0; i < m.numtris; i++, at += 16) {
        if (!need(16)) return m.error = "triangles", m;
        for (int k = 0; k < 3; k++) {
            int32_t v = Long(b, at + 4 + 4 * k);
            // With the 8 vertices of a box the valid indices are 0 to 7.
            if (v < 0 || v >= m.numverts) return m.error = "triangle index", m;
        }
    }
    for (int f = 0; f < m.numframes; f++) {
        // A pose is a type word, two 4-byte box corners, 16 bytes of name and 4 bytes per vertex:
        // 28 + 4 * 8 = 60 bytes for a box. The unchecked b[] reads below rely on need(pose) having
        // covered this whole span.
        size_t pose = 4 + 8 + 16 + 4 * static_cast<size_t>(m.numverts);
        if (!need(pose) || Long(b, at) != 0) return m.error = "frame", m;
        const size_t verts = at + 4 + 8 + 16;
        for (int v = 0; v < m.numverts; v++) {
            std::array<float, 3> p;
            for (int k = 0; k < 3; k++) {
                uint8_t q = b[verts + 4 * v + k];
                // The pose's box holds every vertex.
                if (q < b[at + 4 + k] || q > b[at + 8 + k]) return m.error = "pose box", m;
                p[k] = q * m.scale[k] + m.origin[k];
            }
            // Later frames are still checked against their boxes, but their positions are not
            // kept.
            if (f == 0) m.firstPose.push_back(p);
        }
        at += pose;
    }
    if (at != b.size()) return m.error = "trailing bytes", m;
    return m;
}

// The expected counts follow from the shapes: a box has 8 corners and two triangles on each of 6
// sides, a diamond has 6 points and 8 faces.
TEST(MdlWriter, MeshesRoundTripThroughTheLayout) {
    struct Case {
        const char *what;
        mdl::Model model;
        int verts, tris;
    } cases[] = {
        {"box", mdl::Box({-16, -16, -24}, {16, 16, 32}, 10, 20), 8, 12},
        {"diamond", mdl::Diamond(-10, 10, 3, 30, 40), 6, 8},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = mdl::Write(c.model);
        MdlInfo m = ReadMdl(bytes);
        ASSERT_EQ(m.error, "") << c.what;
        EXPECT_EQ(m.numskins, 1) << c.what;
        EXPECT_EQ(m.numverts, c.verts) << c.what;
        EXPECT_EQ(m.numtris, c.tris) << c.what;
        EXPECT_EQ(m.numframes, 1) << c.what;
        // Packed positions come back within half a packing step of the mesh's own.
        const auto &src = c.model.frames[0].verts;
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same v.
        ASSERT_EQ(m.firstPose.size(), src.size()) << c.what;
        // Collects the distance of the farthest vertex from the model's origin, which the header's
        // radius must reach. For the box that is the corner (16, 16, 32), at the square root of
        // 1536, about 39.2.
        float far = 0;
        for (size_t v = 0; v < src.size(); v++) {
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(m.firstPose[v][k], src[v][k], m.scale[k] / 2 + 1e-4f)
                    << c.what << " vertex " << v;
            far = std::max(far,
                           std::sqrt(src[v][0] * src[v][0] + src[v][1] * src[v][1] + src[v][2] * src[v][2]));
        }
        EXPECT_GE(m.radius, far - 1e-3f) << c.what;
    }
}

// Each case copies a good model, breaks one thing and expects Write to answer with an empty
// vector, its sign of refusal. The good box has 8 vertices, so index 8 is the first one past the
// end.
TEST(MdlWriter, RefusesInconsistentModels) {
    mdl::Model good = mdl::Box({0, 0, 0}, {8, 8, 8}, 1, 2);
    struct Case {
        const char *what;
        void (*spoil)(mdl::Model &);
    } cases[] = {
        {"no skin", [](mdl::Model &m) { m.skins.clear(); }},
        {"skin of the wrong size", [](mdl::Model &m) { m.skins[0].pop_back(); }},
        {"no frame", [](mdl::Model &m) { m.frames.clear(); }},
        {"second frame with fewer vertices",
         [](mdl::Model &m) {
             m.frames.push_back(m.frames[0]);
             m.frames[1].verts.pop_back();
         }},
        {"texture vertices missing", [](mdl::Model &m) { m.st.pop_back(); }},
        {"triangle index past the vertices", [](mdl::Model &m) { m.tris[3][1] = 8; }},
        {"negative triangle index", [](mdl::Model &m) { m.tris[0][0] = -1; }},
    };
    // Without this check a writer that refused everything would pass all the cases below.
    ASSERT_FALSE(mdl::Write(good).empty());
    for (const Case &c : cases) {
        mdl::Model m = good;
        c.spoil(m);
        EXPECT_TRUE(mdl::Write(m).empty()) << c.what;
    }
}

TEST(MdlWriter, FlatMeshKeepsAUsableScale) {
    // A mesh without depth along one axis must not divide by zero when packing.
    mdl::Model m = mdl::Box({0, 0, 0}, {8, 8, 8}, 1, 2);
    // Puts all vertices at z = 4, so the lowest and highest z are equal and the extent to pack is
    // zero.
    for (auto &v : m.frames[0].verts)
        v[2] = 4;
    MdlInfo info = ReadMdl(mdl::Write(m));
    ASSERT_EQ(info.error, "");
    EXPECT_GT(info.scale[2], 0);
    for (const auto &p : info.firstPose)
        EXPECT_FLOAT_EQ(p[2], 4);
}

// Unlike tests that skip when their input is absent, this one fails on an empty file, so the demo
// models have to be built before it runs.
TEST(DemoModels, GeneratedFilesAreWellFormed) {
    const std::string dir = SARDOVIN_BINARY_DIR "/demo/vo1/progs/";
    for (const char *name : {"player.mdl", "missile.mdl", "pickup.mdl"}) {
        std::vector<uint8_t> bytes = Bytes(testsupport::ReadFile(dir + name));
        ASSERT_FALSE(bytes.empty()) << name << " is generated by the build";
        MdlInfo m = ReadMdl(bytes);
        EXPECT_EQ(m.error, "") << name;
    }
    // The player model matches the player's collision box.
    MdlInfo p = ReadMdl(Bytes(testsupport::ReadFile(dir + "player.mdl")));
    ASSERT_EQ(p.error, "");
    EXPECT_NEAR(p.origin[0], -16, 1e-4);
    EXPECT_NEAR(p.origin[2], -24, 1e-4);
    // Byte 0 unpacks to the origin and byte 255 to the far side of the box: -24 + 255 * scale = 32
    // means a scale of 56/255.
    EXPECT_NEAR(p.origin[2] + 255 * p.scale[2], 32, 1e-3);
}

// ---- WAV ----

struct WavInfo {
    std::string error;
    int format = 0, channels = 0, rate = 0, bits = 0;
    // The offset counts from the start of the file to the first sample byte. The length is the one
    // stored in the chunk, without the pad byte.
    size_t dataOffset = 0, dataLength = 0;
};

// Reads the chunks as the sound loader does: RIFF/WAVE, then "fmt " and "data" searched chunk by
// chunk with lengths padded to even; every chunk must lie inside the file.
WavInfo ReadWav(const std::vector<uint8_t> &b) {
    WavInfo w;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return w.error = "RIFF/WAVE", w;
    // The stored length leaves out the first 8 bytes, the tag and the length itself: a 52-byte
    // file stores 44.
    if (static_cast<size_t>(Long(b, 4)) != b.size() - 8) return w.error = "RIFF length", w;
    bool fmt = false, data = false;
    for (size_t at = 12; at < b.size();) {
        if (at + 8 > b.size()) return w.error = "chunk header", w;
        int32_t len = Long(b, at + 4);
        // The sign is tested before the cast, which would turn a negative length into a huge size.
        if (len < 0 || at + 8 + static_cast<size_t>(len) > b.size()) return w.error = "chunk length", w;
        if (!std::memcmp(b.data() + at, "fmt ", 4)) {
            if (len < 16) return w.error = "fmt length", w;
            fmt = true;
            w.format = Short(b, at + 8);
            w.channels = Short(b, at + 10);
            w.rate = Long(b, at + 12);
            int byteRate = Long(b, at + 16), align = Short(b, at + 20);
            w.bits = Short(b, at + 22);
            // For mono 16-bit sound at 22050 Hz the block is 1 * 16 / 8 = 2 bytes and the byte
            // rate 44100.
            if (align != w.channels * w.bits / 8 || byteRate != w.rate * align)
                return w.error = "fmt rates", w;
        } else if (!std::memcmp(b.data() + at, "data", 4)) {
            data = true;
            w.dataOffset = at + 8;
            w.dataLength = static_cast<size_t>(len);
        }
        // An odd chunk is followed by one pad byte that its length doesn't count: length 7 moves
        // on by 8 + 7 + 1 = 16.
        at += 8 + static_cast<size_t>(len) + (len & 1);
        if (at > b.size()) return w.error = "pad byte missing", w;
    }
    // The flags separate a missing chunk from an empty one: a data chunk of length 0 is accepted.
    if (!fmt) return w.error = "no fmt", w;
    if (!data) return w.error = "no data", w;
    return w;
}

TEST(WavWriter, SamplesRoundTripAtBothWidths) {
    // An odd count makes the 8-bit data chunk odd, so it needs its pad byte.
    const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -3.0f};
    // 16-bit samples are signed. 8-bit ones are unsigned around 128, so 0.5 becomes 192 and -1
    // becomes 1. The inputs 2 and -3 expect the same values as 1 and -1, which pins the clamping.
    struct Case {
        int bits;
        int expect[7];
    } cases[] = {
        {16, {0, 16384, -16384, 32767, -32767, 32767, -32767}},
        {8, {128, 192, 64, 255, 1, 255, 1}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = wav::Write(samples, 22050, c.bits);
        WavInfo w = ReadWav(bytes);
        ASSERT_EQ(w.error, "") << c.bits;
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 22050);
        EXPECT_EQ(w.bits, c.bits);
        ASSERT_EQ(w.dataLength, samples.size() * c.bits / 8);
        for (size_t i = 0; i < samples.size(); i++) {
            int got = c.bits == 16 ? Short(bytes, w.dataOffset + 2 * i) : bytes[w.dataOffset + i];
            // Half of 32767 is 16383.5, so a tolerance of 1 accepts either way of rounding.
            EXPECT_NEAR(got, c.expect[i], 1) << c.bits << " bits, sample " << i;
        }
    }
}

TEST(WavWriter, RefusesWidthsAndRatesItCannotWrite) {
    EXPECT_TRUE(wav::Write({0.1f}, 11025, 12).empty());
    EXPECT_TRUE(wav::Write({0.1f}, 11025, 24).empty());
    EXPECT_TRUE(wav::Write({0.1f}, 0, 16).empty());
    // No samples is still a valid, empty sound.
    EXPECT_EQ(ReadWav(wav::Write({}, 11025, 16)).error, "");
}

TEST(WavWriter, SynthesisedSoundsAreShortAudibleAndRepeatable) {
    for (const std::string &name : wav::SoundNames()) {
        std::vector<float> s = wav::Synthesize(name);
        ASSERT_FALSE(s.empty()) << name;
        // 11025 * 2 samples are two seconds at a rate of 11025 Hz.
        EXPECT_LT(s.size(), 11025u * 2) << name << " lasts under two seconds";
        float peak = 0;
        for (float v : s)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f) << name;
        EXPECT_LE(peak, 1.0f) << name;
        // A second call must give exactly equal samples, so any noise in a sound has to come from
        // a sequence that restarts with each call.
        EXPECT_EQ(s, wav::Synthesize(name)) << name;
    }
    EXPECT_TRUE(wav::Synthesize("nothing").empty());
}

TEST(DemoSounds, GeneratedFilesAreMonoPcm) {
    const std::string dir = SARDOVIN_BINARY_DIR "/demo/vo1/sound/";
    for (const char *name : {"weapons/fire.wav", "weapons/r_exp3.wav", "items/pickup.wav", "player/jump.wav",
                             "doors/door.wav", "ambience/water1.wav", "ambience/wind2.wav"}) {
        std::vector<uint8_t> bytes = Bytes(testsupport::ReadFile(dir + name));
        ASSERT_FALSE(bytes.empty()) << name << " is generated by the build";
        WavInfo w = ReadWav(bytes);
        EXPECT_EQ(w.error, "") << name;
        EXPECT_EQ(w.format, 1) << name;
        EXPECT_EQ(w.channels, 1) << name;
        // Checked on its own because ReadWav also accepts a sound without samples.
        EXPECT_GT(w.dataLength, 0u) << name;
    }
}

} // namespace
