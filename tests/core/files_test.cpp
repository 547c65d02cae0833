// Search path, PACK archives, loose-file look-up, loading modes and safe writes.
#include "core.h"
#include "../../platform/plat_files.h"
#include "pack.h"
#include "support.h"
#include <dirent.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One block of 16 << 20 = 16777216 bytes, static because the memory manager keeps using it until
// the process ends.
std::vector<byte> &HeapBlock() {
    static std::vector<byte> block(16 << 20);
    return block;
}

// Turns a fatal stop into an exception: the throw leaves the failing engine call at once, and
// FatalOf picks up the message.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Closes the archives of the previous search path so every test starts with a free file table.
void ReleaseSearchPath() {
    for (SearchPath *s = com_searchpaths; s; s = s->next)
        if (s->pack) Sys_CloseFile(s->pack->handle);
    com_searchpaths = nullptr;
}

// The memory manager, the command table and COM_Setup's registrations are made once per process
// (they live on the hunk); every later start frees the hunk back to the mark taken after them.
void StartMemory() {
    static bool started;
    static int mark;
    sys_fatalHook = ThrowFatal;
    // The old list has to be walked and dropped first, while the hunk still holds what the last
    // start put there.
    ReleaseSearchPath();
    if (started) {
        Hunk_FreeToLowMark(mark);
        return;
    }
    started = true;
    Memory_Init(HeapBlock().data(), (int)HeapBlock().size());
    Cbuf_Init();
    Cmd_Setup();
    char a0[] = "", a1[] = "-game", a2[] = "mod";
    char *argv[] = {a0, a1, a2};
    // The order counts: memory comes first, and the words are set before COM_Setup, which stores
    // them in the cmdline cvar.
    COM_SetupArgs(argv, 3);
    TempDir empty;
    COM_Setup(empty.path.c_str());
    ReleaseSearchPath();
    mark = Hunk_LowMark();
}

// A search path built from `args` (the words after the program name),
// without the cvar and command registration of COM_Setup, so one process can build many.
void StartFiles(const std::string &basedir, const std::vector<std::string> &args) {
    StartMemory();
    // Static, so the pointers given to COM_SetupArgs stay valid after the return.
    static std::vector<std::string> words;
    static std::vector<char *> argv;
    words.assign(1, "");
    words.insert(words.end(), args.begin(), args.end());
    // The pointers are taken after `words` is complete: adding a word could move the strings and
    // leave them dangling.
    argv.clear();
    for (auto &w : words)
        argv.push_back(w.data());
    COM_SetupArgs(argv.data(), (int)argv.size());
    static std::string keep;
    // A copy that outlives the caller's string, since host_parms stores just the pointer.
    keep = basedir;
    host_parms.basedir = keep.c_str();
    // No cache unless the words have -cachedir, so tests do not inherit one from an earlier start.
    host_parms.cachedir = nullptr;
    COM_SetupSearchPath();
}

std::vector<uint8_t> Vec(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return pack::WriteFileBytes(path, data);
}

// ASSERT_TRUE in a helper ends the helper alone: the test goes on after a failed write, with the
// failure recorded.
void WritePack(const std::string &path, const std::vector<std::pair<std::string, std::string>> &files) {
    std::vector<pack::Entry> entries;
    for (auto &f : files)
        entries.push_back({f.first, Vec(f.second)});
    std::string error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(pack::Write(path, entries, &error)) << error;
}

// The contents the search path yields for a name, or "<none>".
std::string Find(const char *name) {
    FILE *f = nullptr;
    // Null for the handle asks for a stream, and the length is the entry's: a stream from an
    // archive runs on into the data behind the entry, so just `len` bytes are read.
    int len = COM_FindFile(name, nullptr, &f);
    if (!f) return "<none>";
    std::string out((size_t)len, '\0');
    size_t got = fread(out.data(), 1, (size_t)len, f);
    fclose(f);
    // A short read shortens the text, so it fails the comparison instead of hiding behind zero
    // bytes.
    out.resize(got);
    return out;
}

// Runs `fn` and returns the fatal message, or "<no fatal>" when it comes back normally, which
// matches no expected message. Other exceptions pass through.
std::string FatalOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SysFatalException &e) {
        return e.message;
    }
    return "<no fatal>";
}

// The count includes ".", ".." and the descriptor of this very listing, so it is useful for
// comparing two calls and not as a number of open files.
int OpenDescriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d))
        n++;
    if (d) closedir(d);
    return n;
}

} // namespace

struct SearchCase {
    const char *what;
    std::vector<std::string> args;
    const char *name;
    const char *expect;
};

// One tree holds every source a name can come from; each case picks a command line.
class SearchOrder : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchOrder, FindsTheNewestSource) {
    TempDir base;
    // Each file holds the name of the place it was put, so the text that Find returns tells which
    // source won.
    WritePack(base.file("vo1/pak0.pak"),
              {{"a.txt", "vo1-pak0"}, {"b.txt", "vo1-pak0"}, {"Maps/Mixed.bsp", "vo1-pak0"}});
    WritePack(base.file("vo1/PAK1.pak"), {{"b.txt", "vo1-PAK1"}, {"c.txt", "vo1-PAK1"}});
    WritePack(base.file("vo1/zz.tpak"), {{"c.txt", "vo1-tpak"}});
    WriteFile(base.file("vo1/d.txt"), "vo1-loose");
    WriteFile(base.file("vo1/c.txt"), "vo1-loose");
    WriteFile(base.file("vo1/progs.dat"), "vo1-progs");
    WriteFile(base.file("mod/a.txt"), "mod-loose");
    WriteFile(base.file("mod/progs.dat"), "mod-progs");
    WriteFile(base.file("d1/d.txt"), "d1");
    WriteFile(base.file("d2/d.txt"), "d2");
    WriteFile(base.file("x/e.txt"), "x");
    WritePack(base.file("y.pak"), {{"e.txt", "y.pak"}, {"f.txt", "y.pak"}});
    WritePack(base.file("w.tpak"), {{"e.txt", "w.tpak"}});
    WritePack(base.file("vo1/.hidden.pak"), {{"h.txt", "hidden"}});
    // Words such as y.pak and x are relative, so the tree must be the current directory.
    std::filesystem::current_path(base.path);

    const SearchCase &c = GetParam();
    StartFiles(base.path, c.args);
    EXPECT_EQ(Find(c.name), c.expect) << c.what;
}

// The later source wins in these cases. pak0 and PAK1 compare without case, so PAK1 comes second
// and serves b.txt; by byte value 'P' sorts before 'p' and pak0 would win. c.txt sits in PAK1, in
// zz.tpak and loose, and the .tpak gives it. -proghack passes over mod's progs.dat, the newest,
// and takes the base game's.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchOrder,
    ::testing::Values(
        SearchCase{
            "a -game directory's loose file beats a base archive", {"-game", "mod"}, "a.txt", "mod-loose"},
        SearchCase{"without -game the base archive serves", {}, "a.txt", "vo1-pak0"},
        SearchCase{"archives of one directory go in case-insensitive order", {}, "b.txt", "vo1-PAK1"},
        SearchCase{"a .tpak beats a .pak of the same directory", {}, "c.txt", "vo1-tpak"},
        SearchCase{"loose files come after the directory's archives", {}, "d.txt", "vo1-loose"},
        SearchCase{"archive entries match case exactly", {}, "maps/mixed.bsp", "<none>"},
        SearchCase{"the exact archive name is found", {}, "Maps/Mixed.bsp", "vo1-pak0"},
        SearchCase{
            "-data directories stack in command-line order", {"-data", "d1", "-data", "d2"}, "d.txt", "d2"},
        SearchCase{"-game beats -data", {"-data", "mod", "-game", "d1"}, "d.txt", "d1"},
        SearchCase{"-path: the last word is searched first", {"-path", "y.pak", "x"}, "e.txt", "x"},
        SearchCase{"-path: earlier words still serve", {"-path", "y.pak", "x"}, "f.txt", "y.pak"},
        SearchCase{"-path replaces the base game", {"-path", "y.pak", "x"}, "d.txt", "<none>"},
        SearchCase{"-path opens a .tpak word as an archive", {"-path", "x", "w.tpak"}, "e.txt", "w.tpak"},
        SearchCase{"archives whose names begin with '.' are skipped", {}, "h.txt", "<none>"},
        SearchCase{"-proghack skips the newest entry for progs.dat",
                   {"-game", "mod", "-proghack"},
                   "progs.dat",
                   "vo1-progs"},
        SearchCase{
            "without -proghack progs.dat comes from -game", {"-game", "mod"}, "progs.dat", "mod-progs"},
        SearchCase{"a missing name", {}, "nothere.txt", "<none>"}));

TEST(Files, DirectorySearchMatchesWildcardsWithoutCase) {
    // '*' may stand for nothing and '?' for exactly one character, and the pattern must cover the
    // whole name: "*.pak" fails on x.tpak, which lacks ".pak", and "*a*b" fails on a trailing c.
    struct {
        const char *pattern, *name;
        int match;
    } cases[] = {
        {"*.pak", "pak0.pak", 1},    {"*.pak", "PAK0.PAK", 1},
        {"*.pak", "x.tpak", 0},      {"*.pak", "x.pak1", 0},
        {"*.tpak", "a.TPak", 1},     {"*.pak", ".pak", 1},
        {"a?c", "abc", 1},           {"a?c", "ac", 0},
        {"*_*.skin", "m_1.skin", 1}, {"*", "", 1},
        {"*a*b", "xaxxb", 1},        {"*a*b", "xaxxbc", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(Plat_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

    TempDir dir;
    // .x.pak is left out of the result although "*.pak" alone would match it: the directory search
    // drops names that begin with a dot. The names come back sorted.
    for (const char *n : {"b.pak", "A.pak", "c.PAK", ".x.pak", "d.txt"})
        WriteFile(dir.file(n), "");
    std::vector<std::string> names;
    Plat_FindFiles(dir.path.c_str(), "*.pak", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"A.pak", "b.pak", "c.PAK"}));
    // `names` still holds three entries, so an empty result shows that a missing directory clears
    // the list.
    Plat_FindFiles(dir.file("missing").c_str(), "*", &names);
    EXPECT_TRUE(names.empty());
}

TEST(Files, GameDirectoryIsTheLastDirectoryAdded) {
    TempDir base;
    std::filesystem::create_directories(base.file("mod"));
    StartFiles(base.path, {"-game", "mod"});
    EXPECT_EQ(std::string(com_gamedir), base.file("mod"));
    EXPECT_STREQ(com_gameword, "mod");
    StartFiles(base.path + "/", {});
    EXPECT_EQ(std::string(com_gamedir), base.file("sardovin"))
        << "one trailing slash of the base directory is dropped";
    EXPECT_STREQ(com_gameword, "");
}

TEST(Files, BasedirSwitchOverridesTheHostDirectory) {
    TempDir a, b;
    WriteFile(a.file("vo1/x.txt"), "a");
    WriteFile(b.file("vo1/x.txt"), "b");
    StartFiles(a.path, {"-basedir", b.path});
    EXPECT_EQ(Find("x.txt"), "b");
    StartFiles(a.path, {"-basedir"}); // last word: the sentinel is no directory
    EXPECT_EQ(Find("x.txt"), "a");
}

TEST(Files, LooseFilesFallBackToCaseInsensitiveMatch) {
    TempDir base;
    WriteFile(base.file("vo1/Maps/Start.BSP"), "start");
    // These two names differ only in case, so the test needs a file system that tells them apart;
    // the exact name must win over its twin.
    WriteFile(base.file("vo1/sound/a.wav"), "lower");
    WriteFile(base.file("vo1/sound/A.WAV"), "upper");
    StartFiles(base.path, {});
    struct {
        const char *name, *expect;
    } cases[] = {
        {"Maps/Start.BSP", "start"},  {"maps/start.bsp", "start"}, {"MAPS/START.bsp", "start"},
        {"maps\\start.bsp", "start"}, {"sound/a.wav", "lower"},    {"sound/A.WAV", "upper"},
        {"maps/start.bs", "<none>"},  {"maps", "<none>"}, // a directory is not a file
    };
    for (auto &c : cases) {
        // Every name is looked up three ways, as a stream, as a handle and with the yes/no test,
        // and the three must agree. com_filesize follows the result, -1 included.
        EXPECT_EQ(Find(c.name), c.expect) << c.name;
        int h;
        int len = COM_FindFile(c.name, &h, nullptr);
        EXPECT_EQ(len, c.expect == std::string("<none>") ? -1 : (int)strlen(c.expect)) << c.name;
        EXPECT_EQ(com_filesize, len);
        // h is -1 after a miss; a handle left open would use up a slot of the file table.
        if (h != -1) COM_ReleaseHandle(h);
        EXPECT_EQ(COM_FileInSearchPath(c.name), len >= 0) << c.name;
    }
}

TEST(Files, FindFileNeedsExactlyOneOutput) {
    TempDir base;
    StartFiles(base.path, {});
    int h;
    FILE *f;
    // The file "x" does not exist, so a fatal message instead of -1 shows that the outputs are
    // checked before the search.
    EXPECT_EQ(FatalOf([&] { COM_FindFile("x", &h, &f); }), "COM_FindFile: both handle and file set");
    EXPECT_EQ(FatalOf([&] { COM_FindFile("x", nullptr, nullptr); }),
              "COM_FindFile: neither handle or file set");
}

TEST(Files, ArchiveWith2048EntriesAndPaddedDirectoryLoads) {
    TempDir base;
    std::vector<pack::Entry> entries;
    for (int i = 0; i < 2048; i++)
        entries.push_back({"f" + std::to_string(i), Vec(std::to_string(i * 7))});
    std::vector<uint8_t> img;
    std::string error;
    ASSERT_TRUE(pack::Build(entries, &img, &error));
    img.insert(img.end(), 10, 0);          // ten stray bytes after the directory...
    // Bytes 8 to 11 hold the directory's length and an entry takes 64: (131072 + 10) / 64 is 2048
    // with 10 left over, which are ignored.
    pack::SetLE32(img, 8, 64 * 2048 + 10); // ...counted in its length: still 2048 entries
    ASSERT_TRUE(WriteBytes(base.file("vo1/big.pak"), img));
    StartFiles(base.path, {});
    PackArchive *pak = nullptr;
    for (SearchPath *s = com_searchpaths; s; s = s->next)
        if (s->pack) pak = s->pack;
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(pak->numfiles, 2048);
    EXPECT_EQ(Find("f0"), "0");
    EXPECT_EQ(Find("f2047"), std::to_string(2047 * 7));
}

TEST(Files, ArchiveWith2049EntriesIsFatal) {
    TempDir base;
    std::vector<pack::Entry> entries;
    for (int i = 0; i < 2049; i++)
        entries.push_back({"f" + std::to_string(i), {}});
    std::string error;
    std::filesystem::create_directories(base.file("vo1"));
    ASSERT_TRUE(pack::Write(base.file("vo1/big.pak"), entries, &error));
    EXPECT_EQ(FatalOf([&] { StartFiles(base.path, {}); }), base.file("vo1/big.pak") + " has 2049 files");
}

struct Corruption {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *message; // after the archive path
};

// Every header and directory field is checked against the file size before anything is read.
TEST(Files, CorruptArchivesAreRefusedBeforeUse) {
    // The header holds the magic, then the directory's offset at 4 and length at 8. The directory
    // ends the file, so the last eight bytes are the position and length of the last entry. A
    // length of 64 * 3 for two entries runs 64 bytes past the end. In the overflow case the sum
    // 0xfffffe00 is -512 as a signed 32-bit number and would slip under a plain comparison with
    // the size.
    const Corruption cases[] = {
        {"magic", [](std::vector<uint8_t> &v) { v[0] = 'K'; }, " is not a packfile"},
        {"short header", [](std::vector<uint8_t> &v) { v.resize(8); }, " is not a packfile"},
        {"negative directory offset", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 4, 0xfffffff0u); },
         " has a corrupt directory"},
        {"negative directory length", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 8, 0x80000000u); },
         " has a corrupt directory"},
        {"directory past the end", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 8, 64 * 3); },
         " has a corrupt directory"},
        {"offset + length overflow",
         [](std::vector<uint8_t> &v) {
             pack::SetLE32(v, 4, 0x7fffff00u);
             pack::SetLE32(v, 8, 0x7fffff00u);
         },
         " has a corrupt directory"},
        {"entry past the end", [](std::vector<uint8_t> &v) { pack::SetLE32(v, v.size() - 8, 1000000); },
         " has a corrupt directory"},
        {"negative entry length",
         [](std::vector<uint8_t> &v) { pack::SetLE32(v, v.size() - 4, 0xffffffffu); },
         " has a corrupt directory"},
        {"entry length too long",
         [](std::vector<uint8_t> &v) { pack::SetLE32(v, v.size() - 4, (uint32_t)v.size()); },
         " has a corrupt directory"},
        {"negative entry position",
         [](std::vector<uint8_t> &v) { pack::SetLE32(v, v.size() - 8, 0x80000000u); },
         " has a corrupt directory"},
    };
    for (const Corruption &c : cases) {
        TempDir base;
        std::vector<uint8_t> img;
        std::string error;
        ASSERT_TRUE(pack::Build({{"a.txt", Vec("alpha")}, {"b.txt", Vec("beta")}}, &img, &error));
        c.damage(img);
        ASSERT_TRUE(WriteBytes(base.file("vo1/bad.pak"), img));
        // Counted before the start, so a stream left open by the refusal would show as one more.
        int before = OpenDescriptors();
        EXPECT_EQ(FatalOf([&] { StartFiles(base.path, {}); }), base.file("vo1/bad.pak") + c.message)
            << c.what;
        EXPECT_EQ(OpenDescriptors(), before) << c.what << ": the archive stream is closed";
    }
}

TEST(Files, LongArchiveNamesAreCutAt56Characters) {
    TempDir base;
    std::vector<uint8_t> img;
    std::string error;
    ASSERT_TRUE(pack::Build({{"n", Vec("data")}}, &img, &error));
    // The directory's offset is read from the image; the first entry begins there with its 56-byte
    // name.
    size_t dir = pack::GetLE32(&img[4]);
    memset(&img[dir], 'q', 56); // no terminator inside the name field
    ASSERT_TRUE(WriteBytes(base.file("vo1/a.pak"), img));
    StartFiles(base.path, {});
    EXPECT_EQ(Find(std::string(56, 'q').c_str()), "data");
}

TEST(Files, PathCommandWordsEndAtASwitch) {
    TempDir base;
    WriteFile(base.file("x/e.txt"), "x");
    WriteFile(base.file("vo1/e.txt"), "vo1");
    std::filesystem::current_path(base.path);
    StartFiles(base.path, {"-path", "x", "+map", "start"});
    ASSERT_NE(com_searchpaths, nullptr);
    EXPECT_EQ(com_searchpaths->next, nullptr) << "only x is on the path";
    EXPECT_EQ(Find("e.txt"), "x");
}

TEST(Files, PathArchiveThatCannotOpenIsFatal) {
    TempDir base;
    std::filesystem::current_path(base.path);
    EXPECT_EQ(FatalOf([&] {
                  // A -path word with an archive's ending must open as one; the message has the
                  // word as it was typed.
                  StartFiles(base.path, {"-path", "missing.pak"});
              }),
              "Couldn't load packfile: missing.pak");
}

TEST(Files, LoadFileModes) {
    TempDir base;
    WriteFile(base.file("vo1/empty.txt"), "");
    WriteFile(base.file("vo1/text.txt"), "hello");
    WritePack(base.file("vo1/p.pak"), {{"packed.txt", "from pack"}});
    StartFiles(base.path, {});

    // These three modes must give the same contents and the same closing 0; a missing file is null
    // and not fatal.
    for (int mode : {0, 1, 2}) {
        byte *b = COM_LoadFile(mode, "empty.txt");
        ASSERT_NE(b, nullptr) << mode;
        EXPECT_EQ(b[0], 0) << "a 0-byte file is a block holding one 0";
        EXPECT_EQ(com_filesize, 0);
        b = COM_LoadFile(mode, "text.txt");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string((char *)b), "hello") << "terminated after the data, mode " << mode;
        b = COM_LoadFile(mode, "packed.txt");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string((char *)b), "from pack");
        EXPECT_EQ(COM_LoadFile(mode, "missing.txt"), nullptr);
    }

    CacheUser user = {nullptr};
    // Mode 3 puts the block in the cache under the user found here, so it has to be set before the
    // load.
    com_loadcache = &user;
    byte *cached = COM_LoadFile(3, "text.txt");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(Cache_Lookup(&user), cached);
    EXPECT_EQ(std::string((char *)cached), "hello");
    Cache_Free(&user); // the cache must not outlive its user on this stack
    // `user` lies on this stack; a pointer left behind would dangle once the test returns.
    com_loadcache = nullptr;

    byte fits[6], tight[5];
    EXPECT_EQ(COM_LoadIntoBuffer(fits, sizeof(fits), "text.txt"), fits) << "5 bytes and the 0 fit in 6";
    EXPECT_EQ(std::string((char *)fits), "hello");
    byte *other = COM_LoadIntoBuffer(tight, sizeof(tight), "text.txt");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, tight) << "no room for the 0: the temporary block is used";
    EXPECT_EQ(std::string((char *)other), "hello");

    EXPECT_EQ(FatalOf([] { COM_LoadFile(7, "text.txt"); }), "COM_LoadFile: bad usehunk");
    // The archive's own handle survives every load from it.
    EXPECT_NE(COM_LoadFile(0, "packed.txt"), nullptr);
}

TEST(Files, StreamFromArchiveStartsAtTheEntry) {
    TempDir base;
    WritePack(base.file("vo1/p.pak"), {{"one", "1111"}, {"two", "2222"}});
    StartFiles(base.path, {});
    FILE *f = nullptr;
    ASSERT_EQ(COM_FindFile("two", nullptr, &f), 4);
    ASSERT_NE(f, nullptr);
    char buf[5] = {};
    EXPECT_EQ(fread(buf, 1, 4, f), 4u);
    // The entry "one" lies ahead of this one in the archive, so reading "2222" shows that the
    // stream was placed at the entry.
    EXPECT_STREQ(buf, "2222");
    fclose(f);
}

TEST(Files, FileTableRunsOutAt255Slots) {
    TempDir base;
    WriteFile(base.file("f"), "x");
    // Frees the slots of earlier archives, and this base has none, so the loop below starts with
    // an empty table.
    StartFiles(base.path, {});
    std::vector<int> open;
    int h;
    for (int i = 0; i < 255; i++) {
        ASSERT_EQ(Sys_OpenFileRead(base.file("f").c_str(), &h), 1);
        // Handle 0 is not given out; handles run from 1 to 255.
        EXPECT_GE(h, 1);
        EXPECT_LE(h, 255);
        open.push_back(h);
    }
    EXPECT_EQ(FatalOf([&] { Sys_OpenFileRead(base.file("f").c_str(), &h); }), "out of handles");
    // The slots are given back, since the next look-ups and later tests need them.
    for (int x : open)
        Sys_CloseFile(x);
    EXPECT_EQ(Sys_OpenFileRead(base.file("nothere").c_str(), &h), -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(Sys_OpenFileRead(base.path.c_str(), &h), -1) << "a directory is not a file";
}

TEST(Files, UnsafeNamesAreRecognised) {
    // Refused are an empty name, a leading slash of either kind, a colon anywhere and two dots in
    // a row, even inside a name as in "x..y". Single dots and a backslash further on are accepted.
    struct {
        const char *name;
        int safe;
    } cases[] = {
        {"save/s0.sav", 1},
        {"config.cfg", 1},
        {"a.b/c", 1},
        {"../x", 0},
        {"a/../../x", 0},
        {"..", 0},
        {"/etc/passwd", 0},
        {"\\windows", 0},
        {"c:/x", 0},
        {"maps/e1m1:stream", 0},
        {"", 0},
        {"dir\\file.txt", 1},
        {"x..y", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(COM_IsSafeName(c.name), c.safe) << c.name;
    EXPECT_EQ(COM_IsSafeName(nullptr), 0);
}

TEST(Files, WritesStayInsideTheGameDirectory) {
    TempDir base;
    std::filesystem::create_directories(base.file("mod"));
    StartFiles(base.path, {"-game", "mod"});
    // The missing directories save and save/deep are made on the way.
    EXPECT_EQ(COM_WriteFile("save/deep/s0.sav", "data", 4), 1);
    EXPECT_EQ(ReadFile(base.file("mod/save/deep/s0.sav")), "data");
    EXPECT_EQ(COM_WriteFile("dir\\f.txt", "b", 1), 1);
    EXPECT_EQ(ReadFile(base.file("mod/dir/f.txt")), "b");

    for (const char *bad :
         {"../escape.txt", "save/../../escape.txt", "/tmp/escape.txt", "c:escape.txt", "\\escape.txt"})
        EXPECT_EQ(COM_WriteFile(bad, "x", 1), 0) << bad;
    // The first two names would land here: mod/.. is the base directory, and mod/save/../.. is
    // too.
    EXPECT_FALSE(std::filesystem::exists(base.file("escape.txt")));

    // A file that cannot be created is an error message, not a fatal stop.
    WriteFile(base.file("mod/blocker"), "a file where a directory should be");
    // blocker is a file, so the directory blocker/ cannot be made and the call returns 0.
    EXPECT_EQ(COM_WriteFile("blocker/x.txt", "x", 1), 0);
    // A freshly written file is found, also by another letter case.
    EXPECT_EQ(Find("SAVE/Deep/S0.SAV"), "data");
}

TEST(Files, CacheDirectoryKeepsACopy) {
    TempDir base, cache;
    WriteFile(base.file("vo1/maps/m.bsp"), "map");
    StartFiles(base.path, {"-cachedir", cache.path});
    EXPECT_STREQ(com_cachedir, cache.path.c_str());
    EXPECT_EQ(Find("maps/m.bsp"), "map");
    // The copy is kept under the cache directory by the full path of its source, so equal names
    // from different directories do not collide.
    std::string copy = cache.path + base.file("vo1/maps/m.bsp");
    EXPECT_EQ(ReadFile(copy), "map");
    // A different text, because with equal ones the next look-up could not show which file served.
    WriteFile(copy, "cached");
    EXPECT_EQ(Find("maps/m.bsp"), "cached") << "the cache copy is used once it exists";

    StartFiles(base.path, {"-cachedir", "-other"});
    EXPECT_STREQ(com_cachedir, "") << "a switch after -cachedir means no cache";
}

TEST(Files, SetupRegistersCmdlineAndPath) {
    StartMemory(); // ran COM_Setup with the words "-game mod"
    Cvar *v = Cvar_Find("cmdline");
    ASSERT_NE(v, nullptr);
    // A space follows each word, and the empty program name comes first, so the text begins with a
    // space.
    EXPECT_STREQ(v->string, " -game mod ");
    EXPECT_TRUE(v->server);
    EXPECT_TRUE(Cmd_IsDefined("path"));
}
