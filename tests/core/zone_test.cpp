// Hunk, cache and zone: marks, the temporary block, relocation and LRU eviction, zone splitting
// and merging, and the fatal errors with their exact texts.
#include "core.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Every test gets a fresh block that stays alive for the whole run: commands registered by
// Memory_Init live inside the hunk, and the command list still points at earlier blocks.
std::vector<std::unique_ptr<byte[]>> &Blocks() {
    // The vector holds owning pointers, so when it grows only the pointers move and the blocks
    // keep their addresses.
    static std::vector<std::unique_ptr<byte[]>> blocks;
    return blocks;
}

// Both vectors are static because the pointers handed over must stay valid after this returns; the
// next call replaces them. The empty program name goes in before any pointer is taken, since
// inserting at the front moves the strings.
void SetArgs(std::vector<std::string> words) {
    static std::vector<std::string> storage;
    static std::vector<char *> argv;
    storage = std::move(words);
    storage.insert(storage.begin(), "");
    argv.clear();
    for (auto &w : storage)
        argv.push_back(w.data());
    COM_SetupArgs(argv.data(), (int)argv.size());
}

// The arguments come first because Memory_Init looks for -zone among them. The new block is left
// uninitialised, so zero bytes a test relies on must come from the allocators.
void InitMemory(int size, std::vector<std::string> args = {}) {
    SetArgs(std::move(args));
    Blocks().emplace_back(new byte[(size_t)size]);
    Memory_Init(Blocks().back().get(), size);
}

// The space between the low and high ends, which is also where the cache lives. Cache blocks are
// not subtracted. The size must be the one given to InitMemory.
int FreeHunk(int size) {
    return size - Hunk_LowMark() - Hunk_HighMark();
}

// Gives a fixed text when no error occurs, so a comparison fails with a readable message instead
// of passing unnoticed.
std::string FatalText(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SysFatalException &e) {
        return e.message;
    }
    return "(no fatal error)";
}

bool Filled(const void *p, int size, byte value) {
    const auto *b = static_cast<const byte *>(p);
    for (int i = 0; i < size; i++)
        if (b[i] != value) return false;
    return true;
}

// Each test starts from its own 4 MiB hunk with a 256 KB zone taken from the low end. The zone is
// kept small so that the zone tests can fill it quickly.
class MemoryTest : public ::testing::Test {
  protected:
    static constexpr int kHunk = 4 << 20;
    void SetUp() override {
        sys_fatalHook = ThrowFatal;
        InitMemory(kHunk, {"-zone", "256"});
    }
    void TearDown() override { sys_fatalHook = nullptr; }
};

TEST_F(MemoryTest, HunkBlocksAreAlignedHeaderedAndZeroFilled) {
    int mark = Hunk_LowMark();
    auto *marker = static_cast<byte *>(Hunk_AllocName(0, "mark"));
    // Even an empty block takes its 16-byte header.
    EXPECT_EQ(Hunk_LowMark() - mark, 16) << "a zero-byte block is a header-only marker";

    auto *p = static_cast<byte *>(Hunk_AllocName(20, "longername"));
    // The marker's data address is where the next header begins, so the next data starts 16 bytes
    // later.
    EXPECT_EQ(p, marker + 16);
    // 20 bytes round up to 32, and the header brings the block to 48.
    EXPECT_EQ(Hunk_LowMark() - mark, 16 + 48);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // All 32 rounded bytes are cleared, not just the 20 asked for.
    EXPECT_TRUE(Filled(p, 32, 0));

    // The header before the data has the sentinel at -16, the size at -12 and the name at -8. The
    // stored size includes the header, as Hunk_Check needs it to step to the next block.
    int32_t sentinel, size;
    memcpy(&sentinel, p - 16, 4);
    memcpy(&size, p - 12, 4);
    EXPECT_EQ(sentinel, 0x1df001ed);
    EXPECT_EQ(size, 48);
    EXPECT_EQ(memcmp(p - 8, "longerna", 8), 0) << "8 characters, no terminator";
    EXPECT_EQ(p[0], 0) << "nothing written past the header";
    Hunk_Check();
}

TEST_F(MemoryTest, FreeToLowMarkReturnsAndClearsTheSpace) {
    int mark = Hunk_LowMark();
    auto *a = static_cast<byte *>(Hunk_AllocName(1000, "a"));
    // Dirties the block so that the zeros found later prove the memory was cleared on reuse.
    memset(a, 0xAB, 1000);
    Hunk_FreeToLowMark(mark);
    EXPECT_EQ(Hunk_LowMark(), mark);
    auto *b = static_cast<byte *>(Hunk_AllocName(1000, "b"));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(Filled(b, 1000, 0));
    Hunk_Check();
}

TEST_F(MemoryTest, HighEndMarksAndTemporaryBlock) {
    int mark = Hunk_HighMark();
    auto *h = static_cast<byte *>(Hunk_HighAllocName(100, "high"));
    ASSERT_NE(h, nullptr);
    // 100 bytes round up to 112, plus 16 for the header.
    EXPECT_EQ(Hunk_HighMark() - mark, 128);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 16, 0u);
    // A pattern that shows whether any of the later high blocks runs into this one.
    memset(h, 0x55, 100);

    // Each temporary block replaces the previous one.
    auto *t1 = static_cast<byte *>(Hunk_AllocScratch(500));
    auto *t2 = static_cast<byte *>(Hunk_AllocScratch(500));
    EXPECT_EQ(t1, t2);
    // Five bytes are compared, so the terminator after "temp" counts as well.
    EXPECT_EQ(memcmp(t2 - 8, "temp", 5), 0);
    // The next high allocation releases it as well, and takes its place.
    auto *h2 = static_cast<byte *>(Hunk_HighAllocName(500, "high2"));
    // Both requests have the same size and the high end grows downwards. The addresses match only
    // if the temporary block was given back first.
    EXPECT_EQ(h2, t2);
    EXPECT_TRUE(Filled(h, 100, 0x55));

    Hunk_FreeToHighMark(mark);
    EXPECT_EQ(Hunk_HighMark(), mark);

    // A mark taken while a temporary block is active stays usable after the block goes away.
    Hunk_AllocScratch(64);
    // The temporary block takes 64 + 16 = 80 bytes and the next one only 32. If the mark counted
    // the temporary block, it would lie above what is in use later, and freeing to it would be
    // refused as a bad mark.
    int m = Hunk_HighMark();
    Hunk_HighAllocName(16, "x");
    Hunk_FreeToHighMark(m);
    EXPECT_EQ(Hunk_HighMark(), m);
}

// At the high end a lack of room is an ordinary result the caller must check for, whereas the low
// end treats it as fatal. With INT_MAX the header and rounding would overflow 32 bits, so the sum
// has to be made in a wider type.
TEST_F(MemoryTest, HighAllocationWithoutRoomReturnsNull) {
    EXPECT_EQ(Hunk_HighAllocName(kHunk, "big"), nullptr);
    EXPECT_EQ(Hunk_HighAllocName(INT_MAX, "big"), nullptr);
    EXPECT_EQ(Hunk_AllocScratch(INT_MAX), nullptr);
    EXPECT_NE(Hunk_HighAllocName(1000, "fits"), nullptr);
}

TEST(MemoryInit, ZoneSizeFromTheCommandLine) {
    sys_fatalHook = ThrowFatal;
    InitMemory(4 << 20, {"-zone", "2048"});
    int zoneBlock = Hunk_LowMark();
    EXPECT_GE(zoneBlock, 2 << 20);
    // The extra kilobyte allows for headers and other small allocations made during the set-up.
    EXPECT_LT(zoneBlock, (2 << 20) + 1024);
    EXPECT_NE(Z_Malloc(1500 * 1024), nullptr) << "a 2 MiB zone holds 1.5 MiB";

    InitMemory(4 << 20);
    zoneBlock = Hunk_LowMark();
    EXPECT_GE(zoneBlock, 1 << 20);
    EXPECT_LT(zoneBlock, (1 << 20) + 1024);
    // Without the switch the zone is 1 MiB, so the same request that fitted above now fails: 1500
    // * 1024 = 1536000.
    EXPECT_EQ(FatalText([] { Z_Malloc(1500 * 1024); }), "Z_Malloc: failed on allocation of 1536000 bytes");

    EXPECT_EQ(FatalText([] { InitMemory(4 << 20, {"-zone"}); }),
              "Memory_Init: you must specify a size in KB after -zone");
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the rest open.
    EXPECT_EQ(FatalText([] {
                  InitMemory(4 << 20, {"-zone", "0"});
              }).rfind("Memory_Init: bad zone size", 0),
              0u);
    // The size is in KB, so this asks for 8 MiB from a 4 MiB hunk. The number is acceptable as a
    // zone size, and it is the hunk allocation that fails.
    EXPECT_EQ(FatalText([] {
                  InitMemory(4 << 20, {"-zone", "8192"});
              }).rfind("Hunk_AllocName: failed on", 0),
              0u);
    EXPECT_TRUE(Cmd_IsDefined("flush"));
    sys_fatalHook = nullptr;
}

TEST_F(MemoryTest, FatalErrorsHaveTheirExactTexts) {
    // Static, so the lambdas can use it without capturing it.
    static CacheUser user;
    user.data = nullptr;
    struct Case {
        const char *what;
        std::function<void()> fn;
        std::string message;
    };
    // Expected texts with a mark are built before any case runs. They stay right because the cases
    // leave the low mark where it was. The oversized requests show the 64-bit arithmetic: INT_MAX
    // rounds up to 2147483648, and 16 more for the header gives 2147483664.
    const std::vector<Case> cases = {
        {"negative low", [] { Hunk_AllocName(-1, "x"); }, "Hunk_AllocName: bad size: -1"},
        {"oversized low", [] { Hunk_AllocName(INT_MAX, "x"); }, "Hunk_AllocName: failed on 2147483664 bytes"},
        {"low beyond free", [] { Hunk_AllocName(kHunk, "x"); },
         "Hunk_AllocName: failed on " + std::to_string(kHunk + 16) + " bytes"},
        {"negative high", [] { Hunk_HighAllocName(-5, "x"); }, "Hunk_HighAllocName: bad size: -5"},
        {"low mark above", [] { Hunk_FreeToLowMark(Hunk_LowMark() + 16); },
         "Hunk_FreeToLowMark: bad mark " + std::to_string(Hunk_LowMark() + 16)},
        {"low mark negative", [] { Hunk_FreeToLowMark(-16); }, "Hunk_FreeToLowMark: bad mark -16"},
        {"high mark above", [] { Hunk_FreeToHighMark(32); }, "Hunk_FreeToHighMark: bad mark 32"},
        {"high mark negative", [] { Hunk_FreeToHighMark(-1); }, "Hunk_FreeToHighMark: bad mark -1"},
        {"cache twice",
         [] {
             // The first call succeeds and sets user.data, and that is what makes the second one
             // an error.
             Cache_Alloc(&user, 100, "a");
             Cache_Alloc(&user, 100, "a");
         },
         "Cache_Alloc: allready allocated"},
        {"cache size 0", [] { Cache_Alloc(&user, 0, "a"); }, "Cache_Alloc: size 0"},
        {"cache size negative", [] { Cache_Alloc(&user, -7, "a"); }, "Cache_Alloc: size -7"},
        {"cache free empty", [] { Cache_Free(&user); }, "Cache_Free: not allocated"},
        {"cache too big", [] { Cache_Alloc(&user, INT_MAX, "a"); },
         "Cache_TryAlloc: " +
             std::to_string(((int64_t)INT_MAX + (int64_t)sizeof(void *) * 8 + 15) / 16 * 16) +
             " is greater then free hunk"},
        {"zone tag 0", [] { Z_TagMalloc(10, 0); }, "Z_TagMalloc: tried to use a 0 tag"},
        {"zone negative", [] { Z_Malloc(-1); }, "Z_Malloc: failed on allocation of -1 bytes"},
        {"zone oversized", [] { Z_Malloc(INT_MAX); }, "Z_Malloc: failed on allocation of 2147483647 bytes"},
        {"zone null", [] { Z_Free(nullptr); }, "Z_Free: NULL pointer"},
        {"zone double free",
         [] {
             void *p = Z_Malloc(10);
             Z_Free(p);
             Z_Free(p);
         },
         "Z_Free: freed a freed pointer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The flush must come before the pointer is cleared. The case that allocates twice leaves
        // a live block behind, and clearing its owner's pointer first would leave that block in
        // the cache with an owner that looks empty.
        Cache_Flush_f();
        user.data = nullptr;
        EXPECT_EQ(FatalText(c.fn), c.message);
    }
}

TEST_F(MemoryTest, HunkCheckFindsTrashedHeaders) {
    auto *p = static_cast<byte *>(Hunk_AllocName(64, "victim"));
    // Gives the victim a neighbour, so the walk has a further header to reach.
    Hunk_AllocName(64, "after");
    Hunk_Check();

    int32_t saved;
    memcpy(&saved, p - 16, 4);
    // Flips a single bit of the sentinel, the smallest damage there can be. The saved value goes
    // back afterwards so that the size checks start from a sound header.
    p[-16] ^= 1;
    EXPECT_EQ(FatalText(Hunk_Check), "Hunk_Check: trahsed sentinal");
    memcpy(p - 16, &saved, 4);

    // Each size is wrong in its own way: 0 would keep the walk on one spot, 8 is smaller than the
    // header, 24 is not a multiple of 16, and 1 << 30 runs past the hunk.
    for (int32_t bad : {0, 8, 24, 1 << 30}) {
        SCOPED_TRACE(bad);
        memcpy(&saved, p - 12, 4);
        memcpy(p - 12, &bad, 4);
        EXPECT_EQ(FatalText(Hunk_Check), "Hunk_Check: bad size");
        memcpy(p - 12, &saved, 4);
    }
    // Passes once the bytes are restored, so the failed checks changed nothing themselves.
    Hunk_Check();
}

// Cache blocks fill the gap between the two hunk ends.
class CacheTest : public MemoryTest {
  protected:
    // Three blocks of this size fit in the free hunk, a fourth does not.
    int third() const { return FreeHunk(kHunk) / 3 - 1024; }
    static void Fill(CacheUser &u, int size, byte v) { memset(u.data, v, (size_t)size); }
};

TEST_F(CacheTest, LeastRecentlyUsedBlockIsEvictedFirst) {
    CacheUser a{}, b{}, c{}, d{};
    int size = third();
    ASSERT_NE(Cache_Alloc(&a, size, "a"), nullptr);
    ASSERT_NE(Cache_Alloc(&b, size, "b"), nullptr);
    ASSERT_NE(Cache_Alloc(&c, size, "c"), nullptr);
    Fill(a, size, 1);
    Fill(b, size, 2);
    Fill(c, size, 3);

    // A lookup is more than a read, as it also moves the block to the recent end. The order from
    // oldest to newest is now b, c, a.
    EXPECT_EQ(Cache_Lookup(&a), a.data) << "a becomes the most recently used";
    ASSERT_NE(Cache_Alloc(&d, size, "d"), nullptr);
    // Eviction clears the data pointer in the owner's CacheUser. Owners therefore have to look the
    // block up again before each use and reload it when the answer is null.
    EXPECT_EQ(b.data, nullptr) << "b was the least recently used";
    EXPECT_EQ(Cache_Lookup(&b), nullptr);
    ASSERT_NE(a.data, nullptr);
    ASSERT_NE(c.data, nullptr);
    // The new block went into the space b left, and its neighbours kept their contents.
    EXPECT_TRUE(Filled(a.data, size, 1));
    EXPECT_TRUE(Filled(c.data, size, 3));

    // Two more: c goes (oldest), then a.
    CacheUser e{};
    Fill(d, size, 4);
    ASSERT_NE(Cache_Alloc(&e, size, "e"), nullptr);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_NE(a.data, nullptr);
    EXPECT_TRUE(Filled(d.data, size, 4));

    // A block larger than the free hunk can never fit, even after evicting everything.
    CacheUser huge{};
    // Eviction goes on until the cache is empty, and only then is the request given up with a
    // fatal error. That is why a, d and e are gone below.
    EXPECT_EQ(FatalText([&] { Cache_Alloc(&huge, kHunk, "huge"); }).rfind("Cache_TryAlloc: ", 0), 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(e.data, nullptr);
}

TEST_F(CacheTest, GrowingLowEndMovesOrEvictsTheFirstBlock) {
    CacheUser a{}, b{};
    int size = 4096;
    ASSERT_NE(Cache_Alloc(&a, size, "a"), nullptr);
    Fill(a, size, 7);
    // Kept to show that the block really moved. A pointer copied from CacheUser goes stale in the
    // same way on any hunk allocation.
    void *old = a.data;

    // The low end grows over a: it moves above and keeps its contents.
    auto *h = static_cast<byte *>(Hunk_AllocName(100, "level"));
    ASSERT_NE(a.data, nullptr);
    EXPECT_NE(a.data, old);
    EXPECT_GT(static_cast<byte *>(a.data), h + 100);
    EXPECT_TRUE(Filled(a.data, size, 7));
    // These bytes held a's pattern a moment ago. The move must come before the clearing, or a
    // would have lost its contents.
    EXPECT_TRUE(Filled(h, 112, 0));
    // The block is still linked after the move and can be looked up and freed as usual.
    EXPECT_EQ(Cache_Lookup(&a), a.data);
    Cache_Free(&a);
    EXPECT_EQ(a.data, nullptr);

    // Now with no room left above: the block is evicted.
    int big = FreeHunk(kHunk) - 256;
    ASSERT_NE(Cache_Alloc(&b, big, "b"), nullptr);
    Hunk_AllocName(1024, "level2");
    EXPECT_EQ(b.data, nullptr);
    Hunk_Check();
}

TEST_F(CacheTest, GrowingHighEndEvictsABlockWithNowhereToGo) {
    CacheUser a{}, b{};
    int size = third();
    ASSERT_NE(Cache_Alloc(&a, size, "a"), nullptr);
    ASSERT_NE(Cache_Alloc(&b, size, "b"), nullptr);
    Fill(b, size, 2);
    Cache_Free(&a);

    // b is now the lowest block: the gap under it is not a place to move to, and above it there
    // is no room once the high end has grown, so it is evicted.
    auto *h = static_cast<byte *>(Hunk_HighAllocName(size + size / 2, "file"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(b.data, nullptr);
    // Part of this memory held b's pattern, so the zeros show that it was cleared for the new
    // owner.
    EXPECT_TRUE(Filled(h, size + size / 2, 0));
}

TEST_F(CacheTest, HighEndMovesBlockIntoAGapBetweenBlocks) {
    CacheUser a{}, b{}, c{};
    int size = third();
    ASSERT_NE(Cache_Alloc(&a, size, "a"), nullptr);
    ASSERT_NE(Cache_Alloc(&b, size, "b"), nullptr);
    ASSERT_NE(Cache_Alloc(&c, size, "c"), nullptr);
    Fill(c, size, 9);
    // Opens a gap of one block's size between a and c.
    Cache_Free(&b);
    // One third from the top covers the place where c lies. The gap is just large enough for c, so
    // it is moved and not evicted.
    ASSERT_NE(Hunk_HighAllocName(size, "file"), nullptr);
    ASSERT_NE(c.data, nullptr) << "c moved into b's old place";
    EXPECT_TRUE(Filled(c.data, size, 9));
    EXPECT_NE(a.data, nullptr);
}

TEST_F(CacheTest, FlushFreesEveryBlock) {
    CacheUser a{}, b{};
    Cache_Alloc(&a, 100, "a");
    Cache_Alloc(&b, 200, "b");
    EXPECT_TRUE(Cmd_IsDefined("flush"));
    // Goes through the command table, so the registered name and its handler are checked together.
    Cmd_ExecuteText(src_command, "flush");
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
    // The space is usable again from the bottom.
    CacheUser c{};
    EXPECT_NE(Cache_Alloc(&c, FreeHunk(kHunk) - 256, "c"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Zone

class ZoneTest : public MemoryTest {
  protected:
    static constexpr int S = 1024;
    byte *a = nullptr, *b = nullptr, *c = nullptr;
    int T = 0; // the total size of a zone block holding S bytes

    // Three neighbouring blocks, then the rest of the zone taken so that nothing else is free.
    void FillZone() {
        // The blocks come out side by side because the zone is still untouched.
        a = static_cast<byte *>(Z_Malloc(S));
        b = static_cast<byte *>(Z_Malloc(S));
        c = static_cast<byte *>(Z_Malloc(S));
        // The distance between two neighbours is the data size plus the zone's own overhead, so
        // the tests need not know how large that overhead is.
        T = (int)(b - a);
        ASSERT_EQ(c - b, T);
        // Large pieces take most of the zone, and the zero-byte requests then use up the remains.
        // Z_TagMalloc is used because it returns null when nothing fits, where Z_Malloc would
        // raise a fatal error. The count only guards against an endless loop.
        for (int i = 0; i < 100000 && Z_TagMalloc(4096, 1); i++) {
        }
        for (int i = 0; i < 100000 && Z_TagMalloc(0, 1); i++) {
        }
        ASSERT_EQ(Z_TagMalloc(0, 1), nullptr);
        Z_CheckHeap();
    }
};

TEST_F(ZoneTest, BlocksAreZeroFilledAndAligned) {
    auto *p = static_cast<byte *>(Z_Malloc(100));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_TRUE(Filled(p, 100, 0));
    // Dirties the block before it is freed, so a later allocation that reuses it has something to
    // clear.
    memset(p, 0xEE, 100);
    Z_Free(p);
    auto *q = static_cast<byte *>(Z_Malloc(100));
    EXPECT_TRUE(Filled(q, 100, 0));
    Z_CheckHeap();
}

TEST_F(ZoneTest, FreeingTheMiddleOfThreeMergesAllThree) {
    FillZone();
    Z_Free(a);
    Z_Free(c);
    Z_CheckHeap();
    // Three blocks cover 3 * T bytes, of which one overhead of T - S is needed. That leaves 2 * T
    // + S, the largest request the merged space can hold.
    EXPECT_EQ(Z_TagMalloc(2 * T + S, 1), nullptr) << "no single free block is large enough yet";
    Z_Free(b);
    Z_CheckHeap();
    EXPECT_EQ(Z_TagMalloc(2 * T + S, 1), a) << "one free block covers all three";
    // The request used up the merged block exactly, and nothing was left over.
    EXPECT_EQ(Z_TagMalloc(0, 1), nullptr);
}

TEST_F(ZoneTest, SplitNeverLeavesASmallFragment) {
    FillZone();
    // Remainders of 48 and 64 bytes stay inside the block; 80 bytes become a free block.
    struct Case {
        // How many bytes fewer than S are requested, and so how much of the old block is left
        // over.
        int less;
        bool fragment;
    };
    // The sizes are multiples of 16, so rounding does not change the remainder.
    for (Case k : {Case{48, false}, Case{64, false}, Case{80, true}}) {
        SCOPED_TRACE(k.less);
        Z_Free(b);
        void *p = Z_TagMalloc(S - k.less, 1);
        EXPECT_EQ(p, b);
        // The zone is otherwise full, so the smallest possible request succeeds only if the split
        // left a free piece.
        void *frag = Z_TagMalloc(0, 1);
        EXPECT_EQ(frag != nullptr, k.fragment);
        Z_CheckHeap();
        // The piece and the block both have to go back before they can merge into one block of the
        // full size.
        if (frag) Z_Free(frag);
        Z_Free(p);
        // This also takes the block again, so the next round can free b as before.
        EXPECT_EQ(Z_TagMalloc(S, 1), b) << "the whole block is free again";
    }
}

TEST_F(ZoneTest, SearchStartsAtTheRover) {
    auto *p1 = static_cast<byte *>(Z_Malloc(64));
    auto *p2 = static_cast<byte *>(Z_Malloc(64));
    auto *p3 = static_cast<byte *>(Z_Malloc(64));
    // Leaves a hole of just the right size low in the zone, which a search from the start would
    // pick.
    Z_Free(p1);
    // The rover stands after p3, so the next block comes from there, not from p1's hole.
    auto *p4 = static_cast<byte *>(Z_Malloc(64));
    EXPECT_GT(p4, p3);
    EXPECT_GT(p2, p1);
    Z_CheckHeap();
}

TEST_F(ZoneTest, ForeignPointerIsIgnored) {
    byte local[64] = {};
    // The header is looked for in front of the pointer. Starting 32 bytes into the array keeps
    // that read inside it, and the zeros there are not a valid marker.
    Z_Free(local + 32);
    auto *p = static_cast<byte *>(Z_Malloc(64));
    Z_Free(p + 16); // inside a block, not its start: no marker there
    // The two ignored calls did no damage, so the real start of the block can still be freed.
    Z_Free(p);
    Z_CheckHeap();
}

TEST_F(ZoneTest, CheckHeapFindsBrokenLinks) {
    auto *p = static_cast<byte *>(Z_Malloc(64));
    // A block behind the first one, whose start the first block's size has to reach.
    Z_Malloc(64);
    // The block header sits right before the data; its first word is the size.
    const int header = (int)(((sizeof(int32_t) * 3 + 2 * sizeof(void *)) + 15) / 16 * 16);
    int32_t size;
    memcpy(&size, p - header, 4);
    // With 16 bytes too many, the computed end lies beyond the start of the next block, and the
    // two no longer agree.
    int32_t bad = size + 16;
    memcpy(p - header, &bad, 4);
    EXPECT_EQ(FatalText(Z_CheckHeap), "Z_CheckHeap: block size does not touch the next block\n");
    memcpy(p - header, &size, 4);
    Z_CheckHeap();
}

} // namespace
