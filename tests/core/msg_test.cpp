// Message buffers and encodings: writer bytes, round trips, overflow rules and the values the
// readers yield past the end of a message.
#include "core.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the message buffer in both directions: writers and SZ functions append to a sizebuf,
// and readers take values from the global net_message. A test fills a Buffer or a plain byte
// vector, points net_message at those bytes and restarts reading; msg_readcount and msg_badread
// then show how far the reader got and whether it ran out. Fatal errors are turned into exceptions
// by a hook that the fixture installs and removes for each test. Values carry no type tags, so
// reads must follow the order of the writes.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Returns a fixed text when nothing was thrown, so a missing error shows up as a readable mismatch
// instead of ending the test.
std::string FatalText(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SysFatalException &e) {
        return e.message;
    }
    return "(no fatal error)";
}

// A buffer over local storage, and net_message pointed at its bytes for reading back.
struct Buffer {
    std::vector<byte> storage;
    sizebuf sb{};
    // sb.data points into this object's storage. A copied Buffer would still write to the
    // original's bytes, so the tests pass the address of sb instead.
    explicit Buffer(int size, int allowoverflow = 0) : storage((size_t)size) {
        sb.data = storage.data();
        sb.maxsize = size;
        sb.allowoverflow = allowoverflow;
    }
    std::vector<byte> bytes() const { return {sb.data, sb.data + sb.cursize}; }
    // Copies the descriptor, not the bytes, so call it after the last write: a later one would not
    // change the size the reader sees. The Buffer must outlive the reading.
    void startReading() {
        net_message = sb;
        MSG_StartReading();
    }
};

// The vector is not copied and must outlive the reads. Its whole length counts as message.
void ReadFrom(std::vector<byte> &bytes) {
    net_message = sizebuf{};
    net_message.data = bytes.data();
    net_message.maxsize = (int)bytes.size();
    net_message.cursize = (int)bytes.size();
    MSG_StartReading();
}

class MsgTest : public ::testing::Test {
  protected:
    void SetUp() override { sys_fatalHook = ThrowFatal; }
    // net_message may still point into a test's local storage, which is gone after the test, so it
    // is emptied here.
    void TearDown() override {
        sys_fatalHook = nullptr;
        net_message = sizebuf{};
    }
};

// An angle becomes one of 256 steps, rounded to the nearest: 90 * 256 / 360 = 64, and 1.0 gives
// 0.71, hence 1. A coordinate is stored in eighths, cut towards zero: 1.99 * 8 = 15.92 gives 15.
// At 4096 the result 32768 wraps to the bytes of -32768, while a value far out of range is written
// as 0.
TEST_F(MsgTest, WritersProduceLittleEndianBytes) {
    struct Case {
        const char *what;
        std::function<void(sizebuf *)> put;
        std::vector<byte> bytes;
    };
    const std::vector<Case> cases = {
        {"char -1", [](sizebuf *s) { MSG_PutChar(s, -1); }, {0xff}},
        {"byte 300", [](sizebuf *s) { MSG_PutByte(s, 300); }, {0x2c}},
        {"short -2", [](sizebuf *s) { MSG_PutShort(s, -2); }, {0xfe, 0xff}},
        {"short 0x1234", [](sizebuf *s) { MSG_PutShort(s, 0x1234); }, {0x34, 0x12}},
        {"long", [](sizebuf *s) { MSG_PutLong(s, 0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"long min", [](sizebuf *s) { MSG_PutLong(s, INT32_MIN); }, {0, 0, 0, 0x80}},
        {"float 1", [](sizebuf *s) { MSG_PutFloat(s, 1.0f); }, {0, 0, 0x80, 0x3f}},
        {"string", [](sizebuf *s) { MSG_PutString(s, "ab"); }, {'a', 'b', 0}},
        {"null string", [](sizebuf *s) { MSG_PutString(s, nullptr); }, {0}},
        {"angle 90", [](sizebuf *s) { MSG_PutAngle(s, 90); }, {64}},
        {"angle -90", [](sizebuf *s) { MSG_PutAngle(s, -90); }, {192}},
        {"angle 0.7", [](sizebuf *s) { MSG_PutAngle(s, 0.7f); }, {0}},
        {"angle 1.0", [](sizebuf *s) { MSG_PutAngle(s, 1.0f); }, {1}},
        {"angle 360", [](sizebuf *s) { MSG_PutAngle(s, 360); }, {0}},
        {"angle -0.7", [](sizebuf *s) { MSG_PutAngle(s, -0.7f); }, {0}},
        {"angle NaN", [](sizebuf *s) { MSG_PutAngle(s, NAN); }, {0}},
        {"coord 1.99", [](sizebuf *s) { MSG_PutCoord(s, 1.99f); }, {15, 0}},
        {"coord -1.99", [](sizebuf *s) { MSG_PutCoord(s, -1.99f); }, {0xf1, 0xff}},
        {"coord 4096", [](sizebuf *s) { MSG_PutCoord(s, 4096); }, {0, 0x80}},
        {"coord huge", [](sizebuf *s) { MSG_PutCoord(s, 1e30f); }, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Buffer b(16);
        c.put(&b.sb);
        EXPECT_EQ(b.bytes(), c.bytes);
    }
}

// Extremes of each integer size are mixed with values that lose precision: 0.124 * 8 = 0.992 is
// cut to 0 and so comes back as 0.
TEST_F(MsgTest, EveryEncodingRoundTrips) {
    Buffer b(256);
    MSG_PutChar(&b.sb, -128);
    MSG_PutChar(&b.sb, 127);
    MSG_PutByte(&b.sb, 0);
    MSG_PutByte(&b.sb, 255);
    MSG_PutShort(&b.sb, -32768);
    MSG_PutShort(&b.sb, 32767);
    MSG_PutLong(&b.sb, INT32_MIN);
    MSG_PutLong(&b.sb, -1);
    MSG_PutFloat(&b.sb, -3.25f);
    MSG_PutFloat(&b.sb, INFINITY);
    MSG_PutString(&b.sb, "hello world");
    MSG_PutString(&b.sb, "");
    MSG_PutCoord(&b.sb, -123.5f);
    MSG_PutCoord(&b.sb, 0.124f);
    MSG_PutAngle(&b.sb, 45);
    MSG_PutAngle(&b.sb, -90);
    MSG_PutAngle(&b.sb, 270);
    b.startReading();

    EXPECT_EQ(MSG_GetChar(), -128);
    EXPECT_EQ(MSG_GetChar(), 127);
    EXPECT_EQ(MSG_GetByte(), 0);
    EXPECT_EQ(MSG_GetByte(), 255);
    EXPECT_EQ(MSG_GetShort(), -32768);
    EXPECT_EQ(MSG_GetShort(), 32767);
    EXPECT_EQ(MSG_GetLong(), INT32_MIN);
    EXPECT_EQ(MSG_GetLong(), -1);
    EXPECT_EQ(MSG_GetFloat(), -3.25f);
    EXPECT_EQ(MSG_GetFloat(), INFINITY);
    EXPECT_STREQ(MSG_GetString(), "hello world");
    EXPECT_STREQ(MSG_GetString(), "");
    EXPECT_EQ(MSG_GetCoord(), -123.5f);
    EXPECT_EQ(MSG_GetCoord(), 0.0f);
    EXPECT_EQ(MSG_GetAngle(), 45.0f);
    EXPECT_EQ(MSG_GetAngle(), -90.0f);
    EXPECT_EQ(MSG_GetAngle(), -90.0f) << "270 wraps to the same byte as -90";
    EXPECT_EQ(msg_badread, 0);
    // All 44 bytes written were consumed, so no reader took more or fewer bytes than its writer
    // put.
    EXPECT_EQ(msg_readcount, b.sb.cursize);
}

// Each row offers one byte less than the value needs. The failed read yields -1, and the scaled
// types scale it too: -1 / 8 = -0.125 for a coordinate and -360 / 256 = -1.40625 for an angle.
TEST_F(MsgTest, ReadsPastTheEndYieldTheBadReadValues) {
    struct Case {
        const char *what;
        int available; // bytes left in the message
        std::function<float()> read;
        float value;
    };
    const std::vector<Case> cases = {
        {"char", 0, [] { return (float)MSG_GetChar(); }, -1},
        {"byte", 0, [] { return (float)MSG_GetByte(); }, -1},
        {"short", 1, [] { return (float)MSG_GetShort(); }, -1},
        {"long", 3, [] { return (float)MSG_GetLong(); }, -1},
        {"float", 3, [] { return MSG_GetFloat(); }, -1},
        {"coord", 1, [] { return MSG_GetCoord(); }, -0.125f},
        {"angle", 0, [] { return MSG_GetAngle(); }, -1.40625f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<byte> bytes = {9, 0x11, 0x22, 0x33};
        ReadFrom(bytes);
        EXPECT_EQ(MSG_GetByte(), 9);
        // Cut down only after one good read, so the position is 1 and a short read that moved it
        // would be noticed.
        net_message.cursize = 1 + c.available;
        EXPECT_EQ(c.read(), c.value);
        EXPECT_EQ(msg_badread, 1);
        EXPECT_EQ(msg_readcount, 1) << "a short read does not move the position";
    }
}

// The fields of net_message are set to values that contradict each other, and the readers must
// still stay inside the two stored bytes.
TEST_F(MsgTest, ReadersDoNotTrustABrokenBuffer) {
    std::vector<byte> bytes = {1, 2};
    ReadFrom(bytes);
    net_message.cursize = 1000; // larger than the storage
    // maxsize is still 2, so it has to bound the read as well as cursize; the bytes 1 and 2 form
    // 0x0201.
    EXPECT_EQ(MSG_GetShort(), 0x0201);
    EXPECT_EQ(MSG_GetByte(), -1);
    EXPECT_EQ(msg_badread, 1);

    ReadFrom(bytes);
    msg_readcount = -5;
    EXPECT_EQ(MSG_GetByte(), -1);
    // Adding the four bytes of a long to this position does not fit in an int, so a plain end
    // check on the sum would go wrong.
    msg_readcount = INT32_MAX - 1;
    EXPECT_EQ(MSG_GetLong(), -1);

    // No data pointer and no size: the readers must answer without touching memory.
    net_message = sizebuf{};
    MSG_StartReading();
    EXPECT_EQ(MSG_GetLong(), -1);
    EXPECT_STREQ(MSG_GetString(), "");
}

TEST_F(MsgTest, StringReading) {
    // A 0xFF byte ends a string and is consumed.
    std::vector<byte> bytes = {'a', 'b', 0xff, 'c', 'd'};
    ReadFrom(bytes);
    EXPECT_STREQ(MSG_GetString(), "ab");
    // Two characters and the 0xFF; the next string begins right at 'c'.
    EXPECT_EQ(msg_readcount, 3);
    EXPECT_EQ(msg_badread, 0);
    // The end of the message ends the string and is a bad read.
    EXPECT_STREQ(MSG_GetString(), "cd");
    EXPECT_EQ(msg_badread, 1);

    // 2047 characters at most; the rest stays in the message.
    std::vector<byte> longer(3000, 'x');
    longer[2500] = 'y';
    longer.push_back(0);
    ReadFrom(longer);
    std::string first = MSG_GetString();
    EXPECT_EQ(first.size(), 2047u);
    // The position stops exactly after the characters returned, so nothing is lost between the two
    // pieces. The second has 3000 - 2047 = 953 characters, and the marker at 2500 appears in it at
    // 453.
    EXPECT_EQ(msg_readcount, 2047);
    std::string rest = MSG_GetString();
    EXPECT_EQ(rest.size(), 3000u - 2047u);
    EXPECT_EQ(rest[2500 - 2047], 'y');
    EXPECT_EQ(msg_badread, 0);
}

TEST_F(MsgTest, OverflowRules) {
    {
        Buffer b(4);
        // The long fills the four bytes exactly and is accepted; only the extra byte is fatal.
        EXPECT_EQ(FatalText([&] { MSG_PutLong(&b.sb, 1), MSG_PutByte(&b.sb, 1); }),
                  "SZ_GetSpace: overflow without allowoverflow set");
    }
    {
        Buffer b(4, 1);
        // Even with overflow allowed, a request larger than the whole buffer is fatal, since
        // emptying the buffer would not make room for it.
        EXPECT_EQ(FatalText([&] { SZ_Append(&b.sb, "12345", 5); }), "SZ_GetSpace: 5 is > full buffer size");
    }
    {
        Buffer b(4, 1);
        SZ_Append(&b.sb, "abcd", 4);
        // 4 + 3 exceeds the size, so the old content is discarded, the flag is set and the new
        // data starts at the beginning.
        SZ_Append(&b.sb, "xyz", 3);
        EXPECT_EQ(b.sb.overflowed, 1);
        EXPECT_EQ(b.bytes(), (std::vector<byte>{'x', 'y', 'z'}));
    }
    {
        Buffer b(4, 1);
        EXPECT_EQ(FatalText([&] { SZ_GetSpace(&b.sb, -1); }), "SZ_GetSpace: bad length -1");
        EXPECT_EQ(FatalText([&] { SZ_GetSpace(&b.sb, INT32_MAX); }),
                  "SZ_GetSpace: 2147483647 is > full buffer size");
        // Refused requests must leave the used size unchanged.
        EXPECT_EQ(b.sb.cursize, 0);
    }
}

// A final 0 is overwritten by the next text, so two appends make one string instead of two.
TEST_F(MsgTest, AppendTextKeepsOneTerminatedText) {
    Buffer b(16);
    SZ_AppendText(&b.sb, "a");
    SZ_AppendText(&b.sb, "b");
    EXPECT_EQ(b.bytes(), (std::vector<byte>{'a', 'b', 0}));

    // After binary data that does not end in 0 the text is simply appended.
    Buffer c(16);
    MSG_PutByte(&c.sb, 7);
    SZ_AppendText(&c.sb, "hi");
    EXPECT_EQ(c.bytes(), (std::vector<byte>{7, 'h', 'i', 0}));

    // An overflow that empties the buffer leaves only the new text, terminated.
    Buffer d(8, 1);
    SZ_AppendText(&d.sb, "abcdef");
    // The first text takes 7 of 8 bytes with its terminator. The second does not fit and empties
    // the buffer, after which there is no old terminator to overwrite and the text must start at
    // the first byte.
    SZ_AppendText(&d.sb, "ghij");
    EXPECT_EQ(d.sb.overflowed, 1);
    EXPECT_EQ(d.bytes(), (std::vector<byte>{'g', 'h', 'i', 'j', 0}));
}

TEST_F(MsgTest, AllocateTakesAtLeast1024BytesFromTheHunk) {
    // Static, because the hunk keeps living in this block after the test has returned.
    static std::vector<byte> block(2 << 20);
    char empty[] = "";
    char *argv[] = {empty};
    COM_SetupArgs(argv, 1);
    Memory_Init(block.data(), (int)block.size());
    sizebuf b{};
    int mark = Hunk_LowMark();
    SZ_Allocate(&b, 10);
    EXPECT_EQ(b.maxsize, 1024);
    EXPECT_EQ(b.cursize, 0);
    // The request for 10 is raised to 1024, and the hunk adds a 16-byte header of its own.
    EXPECT_EQ(Hunk_LowMark() - mark, 1024 + 16);
    SZ_Allocate(&b, 5000);
    EXPECT_EQ(b.maxsize, 5000);
}

// The expected values hold on a little-endian machine, where the Little functions change nothing
// and the Big ones reverse the bytes.
TEST_F(MsgTest, ByteOrder) {
    MSG_SetupByteOrder();
    EXPECT_EQ(host_bigendian, 0);
    EXPECT_EQ(LittleShort(0x1234), 0x1234);
    EXPECT_EQ(BigShort(0x1234), 0x3412);
    // As a short this is negative; the result must be plain 0x00ff, with no sign bits carried into
    // it.
    EXPECT_EQ(BigShort((short)0xff00), 0x00ff);
    EXPECT_EQ(LittleLong(0x12345678), 0x12345678);
    EXPECT_EQ(BigLong(0x12345678), 0x78563412);
    EXPECT_EQ(LittleFloat(1.5f), 1.5f);
    EXPECT_EQ(BigFloat(BigFloat(1.5f)), 1.5f);
    float f = BigFloat(1.0f);
    uint32_t bits;
    // Copies the bits out to compare them exactly: 1.0f is 0x3f800000, which reversed is
    // 0x0000803f.
    memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, 0x0000803fu);
}

} // namespace
