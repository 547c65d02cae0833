// CRC-16 and the vector helpers.
#include "core.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Compares the CRC and the vector functions with known results, mostly through tables of cases
// that are copied into vec3_t arrays and passed to the function under test. The CRC is also
// checked against a slow bitwise version written here, and the perpendicular basis against the
// properties it must have. Plane builds the planes for the box test, including the type and sign
// bits that the test function reads. The throwing hook is installed only for the one case that
// must end in a fatal error, and removed after it.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

struct Vec {
    float x, y, z;
};

// Compares component by component; a tolerance of 0 demands exact values.
void ExpectNear(const vec3_t v, Vec e, float tol = 1e-5f) {
    EXPECT_NEAR(v[0], e.x, tol);
    EXPECT_NEAR(v[1], e.y, tol);
    EXPECT_NEAR(v[2], e.z, tol);
}

// 0x29B1 is the usual check value of the CRC-16 with polynomial 0x1021 and start value 0xFFFF. An
// empty block returns the start value, and its pointer may be null.
TEST(Crc16, KnownValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(CRC16_Block(reinterpret_cast<const byte *>(digits.data()), 9), 0x29B1);
    EXPECT_EQ(CRC16_Block(nullptr, 0), 0xFFFF);
    const byte a = 'A';
    EXPECT_EQ(CRC16_Block(&a, 1), 0xB915);
    std::vector<byte> high(256);
    for (int i = 0; i < 256; i++)
        high[i] = (byte)(255 - i);
    // The same bytes give the same CRC, a single changed byte a different one.
    unsigned short c1 = CRC16_Block(high.data(), 256);
    // Flips a single bit, a change that a CRC always detects, so the comparison cannot fail by
    // chance.
    high[100] ^= 1;
    EXPECT_NE(CRC16_Block(high.data(), 256), c1);
}

// The bit-at-a-time definition of the CRC, against which the table walk (eight bytes per step, then
// one at a time) is checked for every length and start offset around the eight-byte steps.
unsigned short BitwiseCrc(const byte *data, int length) {
    unsigned crc = 0xffff;
    for (int i = 0; i < length; i++) {
        // The byte enters at the top of the register: for 'A' the start value 0xffff becomes
        // 0xbeff before the eight shifts.
        crc ^= (unsigned)data[i] << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    }
    return (unsigned short)crc;
}

TEST(Crc16, MatchesTheBitwiseDefinitionAtEveryLengthAndOffset) {
    std::vector<byte> data(300);
    unsigned x = 12345;
    for (byte &b : data) {
        // A fixed start value makes the data the same on each run. The byte is taken from the
        // upper bits because the lowest bits of such a generator repeat after a short period.
        x = x * 214013u + 2531011u;
        b = (byte)(x >> 16);
    }
    // Lengths 0 to 40 cover none to five full eight-byte steps with each possible remainder. The
    // farthest byte read is at 7 + 39 = 46, well inside the 300.
    for (int offset = 0; offset < 8; offset++)
        for (int length = 0; length <= 40; length++)
            ASSERT_EQ(CRC16_Block(data.data() + offset, length), BitwiseCrc(data.data() + offset, length))
                << "offset " << offset << " length " << length;
    // 300 is 37 steps of eight and 4 single bytes, a longer run than the loops above reach.
    EXPECT_EQ(CRC16_Block(data.data(), 300), BitwiseCrc(data.data(), 300));
}

// The angles are in degrees: the first tilts forward down, the second turns it from +x to +y, and
// the third rolls about it. With no rotation right is -y, not +y.
TEST(Vectors, AnglesToVectors) {
    struct Case {
        Vec angles, forward, right, up;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},   {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}}, {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 180, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angles.x << " " << c.angles.y << " " << c.angles.z);
        vec3_t angles = {c.angles.x, c.angles.y, c.angles.z};
        vec3_t f, r, u;
        AnglesToVectors(angles, f, r, u);
        ExpectNear(f, c.forward);
        ExpectNear(r, c.right);
        ExpectNear(u, c.up);

        vec3_t pf, pl, pu;
        AnglesToVectorsPrecise(angles, pf, pl, pu);
        ExpectNear(pf, c.forward);
        // The precise version delivers left where the other delivers right, so the expected vector
        // is negated.
        ExpectNear(pl, {-c.right.x, -c.right.y, -c.right.z});
        ExpectNear(pu, c.up);
    }

    // Optional outputs.
    vec3_t angles = {30, 60, 10}, f, f2, u;
    AnglesToVectors(angles, f, nullptr, nullptr);
    AnglesToVectorsPrecise(angles, f2, nullptr, u);
    ExpectNear(f, {f2[0], f2[1], f2[2]});
    AnglesToVectorsPrecise(angles, nullptr, nullptr, nullptr);
}

// The return value is the length before scaling: sqrt(9 + 16) = 5. A zero vector returns 0 and
// stays exactly zero, so no division by its length may take place.
TEST(Vectors, Normalize) {
    vec3_t v = {3, 0, 4};
    EXPECT_FLOAT_EQ(NormalizeVector(v), 5.0f);
    ExpectNear(v, {0.6f, 0, 0.8f});
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(NormalizeVector(zero), 0.0f);
    ExpectNear(zero, {0, 0, 0}, 0);
    vec3_t w = {0, -2, 0};
    EXPECT_FLOAT_EQ(VectorLength(w), 2.0f);
}

// The result falls on one of 65536 steps per turn, cut downwards. 725 is 5 degrees past two turns,
// or 910.2 steps, and 910 * 360 / 65536 = 4.998779296875. Values that cannot be converted
// sensibly, such as NAN and 1e20, give 0.
TEST(Vectors, WrapAngle) {
    struct Case {
        float in, out;
    };
    const std::vector<Case> cases = {
        {-90, 270}, {360, 0}, {725, 4.998779296875f}, {0, 0}, {359.99f, 359.989014f}, {-720, 0},
        {1e20f, 0}, {NAN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_FLOAT_EQ(WrapAngle(c.in), c.out);
    }
}

// Which perpendicular pair comes out is mostly left open; the rows ask for unit length and right
// angles between the three vectors.
TEST(Vectors, PerpendicularBasisIsOrthonormal) {
    const float s = 1.0f / sqrtf(3.0f);
    const std::vector<Vec> normals = {
        {0, 0, 1},
        {1, 0, 0},
        {0, -1, 0},
        {s, s, -s},
        {-s, -s, s},
        {s, -s, s},
        {0.6f, 0, 0.8f},
        {s, s, s},
        // Close to (1,1,-1): the start vector nearly vanishes after the projection.
        {0.57735f, 0.577351f, -0.57735f},
    };
    for (const auto &n0 : normals) {
        SCOPED_TRACE(testing::Message() << n0.x << " " << n0.y << " " << n0.z);
        vec3_t n = {n0.x, n0.y, n0.z};
        // The rounded table values are brought to unit length first, so that the input does not
        // use up the tolerance.
        NormalizeVector(n);
        vec3_t r, u;
        PerpendicularBasis(n, r, u);
        EXPECT_NEAR(VectorLength(r), 1.0f, 1e-4f);
        EXPECT_NEAR(VectorLength(u), 1.0f, 1e-4f);
        EXPECT_NEAR(DotProduct(r, n), 0.0f, 1e-4f);
        EXPECT_NEAR(DotProduct(u, n), 0.0f, 1e-4f);
        EXPECT_NEAR(DotProduct(r, u), 0.0f, 1e-4f);
    }

    // The documented start vector for an ordinary normal.
    vec3_t n = {0, 0, 1}, r, u;
    PerpendicularBasis(n, r, u);
    ExpectNear(r, {1, 0, 0});
    // Fixes the direction of the second vector as well: here it is r x n, and swapping the factors
    // would give (0, 1, 0).
    ExpectNear(u, {0, -1, 0});
}

// Positive angles follow the right-hand rule: 90 degrees about z takes x to y. The axes in the
// table have unit length, and a point on the axis stays where it is.
TEST(Vectors, RotatePointAboutAxis) {
    const float s = 1.0f / sqrtf(3.0f);
    struct Case {
        Vec axis, point;
        float degrees;
        Vec out;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}, -90, {0, -1, 0}},
        {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, 90, {1, 0, 0}},
        {{0, 0, 1}, {2, 3, 5}, 360, {2, 3, 5}},
        {{0, 0, 1}, {0, 0, 7}, 45, {0, 0, 7}},
        // About the diagonal (1,1,-1) a third of a turn permutes the axes (with signs).
        {{s, s, -s}, {1, 0, 0}, 120, {0, 0, -1}},
        {{s, s, -s}, {0, 1, 0}, 120, {1, 0, 0}},
        {{-s, -s, s}, {1, 0, 0}, 120, {0, 1, 0}},
        {{s, s, -s}, {s, s, -s}, 77, {s, s, -s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.axis.x << " " << c.axis.y << " " << c.axis.z << " by " << c.degrees);
        vec3_t axis = {c.axis.x, c.axis.y, c.axis.z}, p = {c.point.x, c.point.y, c.point.z}, out;
        RotatePointAboutAxis(out, axis, p, c.degrees);
        ExpectNear(out, c.out, 1e-4f);
    }
}

// Derives type and signbits from the normal as BoxOnPlaneSide expects them. Types 0 to 2 name the
// axis of a normal of exactly 1 or -1, and 3 is any other direction. Bit i is set for a negative
// component i, so (-s, 0, -s) gives 1 + 4 = 5.
MapPlane Plane(Vec n, float dist) {
    MapPlane p{};
    p.normal[0] = n.x;
    p.normal[1] = n.y;
    p.normal[2] = n.z;
    p.dist = dist;
    if (n.x == 1 || n.x == -1)
        p.type = 0;
    else if (n.y == 1 || n.y == -1)
        p.type = 1;
    else if (n.z == 1 || n.z == -1)
        p.type = 2;
    else
        p.type = 3;
    for (int i = 0; i < 3; i++)
        if (p.normal[i] < 0) p.signbits |= (byte)(1 << i);
    return p;
}

// The answer is 1 for in front, 2 for behind and 3 for crossing. Touching does not count as
// crossing: for the normal (s, s, 0) the nearest corner of the box lies at -2s, so a plane at -2s
// still answers 1.
TEST(Vectors, BoxOnPlaneSide) {
    const vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    const float s = 1.0f / sqrtf(2.0f);
    struct Case {
        const char *what;
        MapPlane plane;
        int side;
    };
    const std::vector<Case> cases = {
        {"axial front", Plane({1, 0, 0}, -5), 1},
        {"axial touching min", Plane({1, 0, 0}, -1), 1},
        {"axial back", Plane({0, 1, 0}, 5), 2},
        {"axial touching max", Plane({0, 0, 1}, 1), 2},
        {"axial crossing", Plane({0, 0, 1}, 0), 3},
        {"diagonal front", Plane({s, s, 0}, -2), 1},
        {"diagonal back", Plane({s, s, 0}, 2), 2},
        {"diagonal crossing", Plane({s, -s, 0}, 0.5f), 3},
        {"negative normal front", Plane({-s, 0, -s}, -1.5f), 1},
        {"negative normal back", Plane({-s, -s, 0}, 1.5f), 2},
        {"corner touching", Plane({s, s, 0}, -2 * s), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &c.plane), c.side);
    }

    sys_fatalHook = ThrowFatal;
    MapPlane bad = Plane({s, s, 0}, 0);
    // Three components give sign bits from 0 to 7, so 8 is the first value no normal can produce.
    bad.signbits = 8;
    // Stays empty if nothing is thrown, and then the comparison below fails.
    std::string message;
    try {
        BoxOnPlaneSide(mins, maxs, &bad);
    } catch (const SysFatalException &e) {
        message = e.message;
    }
    EXPECT_EQ(message, "BoxOnPlaneSide:  Bad signbits");
    sys_fatalHook = nullptr;
}

TEST(Vectors, SmallHelpers) {
    vec3_t a = {1, 2, 3}, b = {4, 5, 6}, c;
    CrossProduct(a, b, c);
    ExpectNear(c, {-3, 6, -3}, 0);
    // The output is also an input, so the function must finish reading a before it stores the
    // first component.
    CrossProduct(a, b, a); // in place
    ExpectNear(a, {-3, 6, -3}, 0);
    // Start, factor, direction, result: b + 2 * b = (12, 15, 18).
    VectorMA(b, 2, b, c);
    ExpectNear(c, {12, 15, 18}, 0);
    VectorScale(b, 0.5f, c);
    ExpectNear(c, {2, 2.5f, 3}, 0);
    // The normal takes 12 bytes and dist 4, which leaves 4 for the remaining three fields
    // together.
    static_assert(sizeof(MapPlane) == 20, "normal, dist, type, signbits, pad");
}

} // namespace
