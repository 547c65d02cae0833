// Search path, PACK archives and file loading.
//
// The search path is a list of game directories and of the PACK archives inside them, newest
// first. Archive entries match exactly; loose files are tried by their exact name first and then
// by a case-insensitive match against cached directory listings, because the data was made on a
// file system that ignores case.
#include "core.h"
#include "platform/platform.h"
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Builds a newest-first linked list of directories and archives, then answers name lookups by
// walking it until an entry yields the file. Setup pushes entries at the head, so whatever is
// added last overrides what came before. Lookups return either a slot in the shared handle table
// or a separate stdio stream, and loading reads through such a slot into memory chosen by a mode.
// An archive keeps one slot open and shares it between lookups, so handles from a lookup go back
// through COM_ReleaseHandle. Writes go to the directory added last and drop the cached listings.
SearchPath *com_searchpaths;
// The directory most recently passed to COM_AddSearchDirectory, and the root that COM_WriteFile
// writes under.
char com_gamedir[512];
// Empty means no local copies are made; otherwise COM_FindFile mirrors loose files under this
// directory.
char com_cachedir[512];
// Length found by the latest COM_FindFile, or -1 when it found nothing. Another lookup overwrites
// it.
int com_filesize = -1;
int com_proghack;
char com_gameword[512];

// Must be set before COM_LoadFile is called with mode 3; a null value there ends in the fatal "not
// enough space" stop.
CacheUser *com_loadcache;
byte *com_loadbuf;
int com_loadsize;
void (*com_diskActivityHook)();

static Cvar cmdline = {"cmdline", "0", 0, 1};

enum { MAX_FILES_IN_PACK = 2048, MAX_SYS_HANDLES = 256, MAX_OSPATH = 512 };
// An archive directory record is a 56-byte name followed by a 4-byte position and a 4-byte length,
// 64 bytes in all.
enum { PACK_HEADER_SIZE = 12, PACK_DIRENTRY_SIZE = 64, PACK_NAME_SIZE = 56 };

// The system file table: slot 0 is never used so that a handle is never 0.
static FILE *sys_handles[MAX_SYS_HANDLES];

// Case-folded listings of the directories the fallback has looked into, keyed by directory path.
struct DirListing {
    std::unordered_map<std::string, std::string> byLower;
};
// Emptied when the search path is rebuilt and after files are written, because a stale listing
// would hide new names from the fallback.
static std::unordered_map<std::string, DirListing> com_dirCache;

static const char *com_basedirArg; // the host's base directory handed to COM_Setup

static void COM_Path_f();
static std::string COM_FoldCase(const std::string &s);

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 0C 01 00 00
// gives 12 + 256 = 268. A set top bit gives a negative number, which the archive checks reject.
static int32_t ReadLE32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24));
}

// A switch's following word, or null when the switch is absent, last, or followed by the " "
// sentinel that the argument builder appends.
static const char *COM_SwitchWord(const char *sw) {
    int i = COM_ArgIndex(sw);
    if (!i || i + 1 >= com_argc) return nullptr;
    const char *w = com_argv[i + 1];
    if (!w || !w[0] || !strcmp(w, " ")) return nullptr;
    return w;
}

// Truncates to size - 1 characters and still terminates, so size must be the full size of the
// destination.
static void COM_CopyBounded(char *dest, const char *src, size_t size) {
    snprintf(dest, size, "%s", src);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void COM_Setup(const char *basedir) {
    MSG_SetupByteOrder();
    Cvar_RegisterVariable(&cmdline);
    Cmd_AddCommand("path", COM_Path_f);
    // The argument counts only during this one call. A later COM_SetupSearchPath finds it null and
    // falls back to host_parms.basedir.
    com_basedirArg = basedir;
    COM_SetupSearchPath();
    com_basedirArg = nullptr;
    Cvar_Set("cmdline", com_cmdline);
}

// Links the directory at the head of the list, ahead of everything already there. The entry lives
// on the hunk and is not freed individually.
static void COM_PushDirectory(const char *dir) {
    SearchPath *search = (SearchPath *)Hunk_AllocName(sizeof(SearchPath), "unknown");
    COM_CopyBounded(search->filename, dir, sizeof(search->filename));
    search->pack = nullptr;
    search->next = com_searchpaths;
    com_searchpaths = search;
}

static void COM_PushPack(PackArchive *pack) {
    SearchPath *search = (SearchPath *)Hunk_AllocName(sizeof(SearchPath), "unknown");
    COM_CopyBounded(search->filename, pack->filename, sizeof(search->filename));
    search->pack = pack;
    search->next = com_searchpaths;
    com_searchpaths = search;
}

// Rebuilds the list from the command line. Directories go in from general to specific, so a -game
// directory is searched before -data directories, and those before the built-in ones.
void COM_SetupSearchPath() {
    com_searchpaths = nullptr;
    com_dirCache.clear();
    com_proghack = 0;

    char basedir[MAX_OSPATH];
    // The base directory comes from the first source present: the -basedir switch, the argument of
    // COM_Setup, host_parms, then the current directory.
    const char *word = COM_SwitchWord("-basedir");
    COM_CopyBounded(
        basedir,
        word ? word : (com_basedirArg ? com_basedirArg : (host_parms.basedir ? host_parms.basedir : ".")),
        sizeof(basedir));
    size_t len = strlen(basedir);
    // One trailing separator is dropped because addUnder supplies its own. A base of "/" becomes
    // empty and still yields "/vo1".
    if (len > 0 && (basedir[len - 1] == '/' || basedir[len - 1] == '\\')) basedir[len - 1] = 0;

    com_cachedir[0] = 0;
    // The switch takes precedence over host_parms even without a usable word, so a bare -cachedir,
    // or one followed by another switch, turns the cache off.
    if (COM_ArgIndex("-cachedir")) {
        word = COM_SwitchWord("-cachedir");
        if (word && word[0] != '-') COM_CopyBounded(com_cachedir, word, sizeof(com_cachedir));
    } else if (host_parms.cachedir && host_parms.cachedir[0]) {
        COM_CopyBounded(com_cachedir, host_parms.cachedir, sizeof(com_cachedir));
    }

    char dir[MAX_OSPATH];
    auto addUnder = [&](const char *name) {
        snprintf(dir, sizeof(dir), "%s/%s", basedir, name);
        COM_AddSearchDirectory(dir);
    };
    addUnder("vo1");
    addUnder("sardovin");
    if (com_wayfar) addUnder("wayfar");
    if (com_sombrel) addUnder("sombrel");
    // -data may be repeated; each use adds another directory, and the later ones are searched
    // first.
    for (int i = 1; i + 1 < com_argc; i++)
        if (!strcmp(com_argv[i], "-data") && com_argv[i + 1] && com_argv[i + 1][0] &&
            strcmp(com_argv[i + 1], " "))
            addUnder(com_argv[i + 1]);
    com_gameword[0] = 0;
    if ((word = COM_SwitchWord("-game"))) {
        COM_CopyBounded(com_gameword, word, sizeof(com_gameword));
        addUnder(word);
    }

    // -path replaces everything with an explicit list; com_gamedir keeps the last directory added.
    int i = COM_ArgIndex("-path");
    if (i) {
        com_searchpaths = nullptr;
        while (++i < com_argc) {
            const char *w = com_argv[i];
            // The list ends at the next switch or + command, or at an empty or blank argument.
            if (!w || !w[0] || w[0] == '+' || w[0] == '-' || !strcmp(w, " ")) break;
            const char *dot = strchr(w, '.');
            char ext[8] = "";
            if (dot) COM_CopyBounded(ext, dot + 1, sizeof(ext));
            if (!strcmp(ext, "pak") || !strcmp(ext, "tpak")) {
                PackArchive *pack = COM_OpenPack(w);
                // An archive named explicitly must open, unlike one found by scanning a directory,
                // where a failed open merely ends that scan.
                if (!pack) Sys_FatalError("Couldn't load packfile: %s", w);
                COM_PushPack(pack);
            } else {
                COM_PushDirectory(w);
            }
        }
    }

    if (COM_ArgIndex("-proghack")) com_proghack = 1;
}

// Pushes the directory first and its archives after it, so the archives are searched before the
// loose files beside them. The .tpak archives go in last and therefore override the .pak ones.
void COM_AddSearchDirectory(const char *dir) {
    COM_CopyBounded(com_gamedir, dir, sizeof(com_gamedir));
    Cvar_Set("gamedir", dir);
    COM_PushDirectory(dir);

    // Archives of one kind go in case-insensitive name order, so the last one overrides.
    std::vector<std::string> names;
    for (const char *pattern : {"*.pak", "*.tpak"}) {
        Plat_FindFiles(dir, pattern, &names);
        for (auto &n : names) {
            char path[MAX_OSPATH];
            // A result of sizeof(path) or more means the name was cut off. The break leaves only
            // this pattern's loop, so the other pattern is still tried.
            if (snprintf(path, sizeof(path), "%s/%s", dir, n.c_str()) >= (int)sizeof(path)) break;
            PackArchive *pack = COM_OpenPack(path);
            if (!pack) break;
            COM_PushPack(pack);
        }
    }
}

// Every header and directory field is checked against the archive's real size before use: a
// broken archive is fatal here, never an out-of-range read later.
PackArchive *COM_OpenPack(const char *path) {
    int handle;
    // A file that can't be opened returns null and is left to the caller; only a file that opens
    // but has bad contents is fatal.
    int filesize = Sys_OpenFileRead(path, &handle);
    if (filesize < 0) return nullptr;

    byte header[PACK_HEADER_SIZE];
    if (filesize < PACK_HEADER_SIZE || Sys_ReadFile(handle, header, PACK_HEADER_SIZE) != PACK_HEADER_SIZE ||
        memcmp(header, "PACK", 4)) {
        Sys_CloseFile(handle);
        Sys_FatalError("%s is not a packfile", path);
    }
    int32_t dirofs = ReadLE32(header + 4);
    int32_t dirlen = ReadLE32(header + 8);
    // The sum is done in 64 bits because two valid 32-bit values can overflow together: 2000000000
    // + 2000000000 would wrap negative and pass the test.
    if (dirofs < 0 || dirlen < 0 || (int64_t)dirofs + dirlen > filesize) {
        Sys_CloseFile(handle);
        Sys_FatalError("%s has a corrupt directory", path);
    }
    // Bytes beyond the last whole record are ignored, so a length of 130 gives 2 entries.
    int numfiles = dirlen / PACK_DIRENTRY_SIZE;
    if (numfiles > MAX_FILES_IN_PACK) {
        Sys_CloseFile(handle);
        Sys_FatalError("%s has %i files", path, numfiles);
    }

    std::vector<byte> dir((size_t)numfiles * PACK_DIRENTRY_SIZE);
    Sys_SeekFile(handle, dirofs);
    // With no entries both sides are 0, so an empty archive passes.
    if (Sys_ReadFile(handle, dir.data(), (int)dir.size()) != (int)dir.size()) {
        Sys_CloseFile(handle);
        Sys_FatalError("%s has a corrupt directory", path);
    }
    // All entries are checked before anything is allocated on the hunk, so the second loop can
    // copy without further tests.
    for (int i = 0; i < numfiles; i++) {
        const byte *e = dir.data() + (size_t)i * PACK_DIRENTRY_SIZE;
        int32_t pos = ReadLE32(e + PACK_NAME_SIZE), len = ReadLE32(e + PACK_NAME_SIZE + 4);
        if (pos < 0 || len < 0 || (int64_t)pos + len > filesize) {
            Sys_CloseFile(handle);
            Sys_FatalError("%s has a corrupt directory", path);
        }
    }

    PackEntry *files =
        numfiles ? (PackEntry *)Hunk_AllocName(numfiles * (int)sizeof(PackEntry), "packfile") : nullptr;
    for (int i = 0; i < numfiles; i++) {
        const byte *e = dir.data() + (size_t)i * PACK_DIRENTRY_SIZE;
        memset(files[i].name, 0, sizeof(files[i].name));
        memcpy(files[i].name, e, PACK_NAME_SIZE);
        // A name may fill all 56 bytes with no terminator, so one is added after them for the
        // later strcmp.
        files[i].name[PACK_NAME_SIZE] = 0;
        files[i].filepos = ReadLE32(e + PACK_NAME_SIZE);
        files[i].filelen = ReadLE32(e + PACK_NAME_SIZE + 4);
    }

    PackArchive *pack = (PackArchive *)Hunk_AllocName(sizeof(PackArchive), "unknown");
    COM_CopyBounded(pack->filename, path, sizeof(pack->filename));
    // The slot stays open for later lookups, which seek in it instead of reopening the archive.
    pack->handle = handle;
    pack->numfiles = numfiles;
    pack->files = files;
    Con_PrintFormatted("Added packfile %s (%i files)\n", path, numfiles);
    return pack;
}

// ---------------------------------------------------------------------------------------------
// Finding and loading

static std::string COM_FoldCase(const std::string &s) {
    std::string r = s;
    for (auto &c : r)
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return r;
}

// Reads a directory once and reuses the result until the cache is cleared. The returned reference
// survives further insertions into the map, but not a com_dirCache.clear().
static const DirListing &COM_CachedListing(const std::string &dir) {
    auto it = com_dirCache.find(dir);
    if (it != com_dirCache.end()) return it->second;
    DirListing listing;
    std::vector<std::string> names;
    Plat_ListDirectory(dir.c_str(), &names);
    for (auto &n : names) {
        // Among names that differ only in case the smallest wins, whatever the listing order.
        auto [slot, fresh] = listing.byLower.emplace(COM_FoldCase(n), n);
        // Uppercase sorts before lowercase in byte order, so of "Maps" and "maps" the stored name
        // is "Maps".
        if (!fresh && n < slot->second) slot->second = n;
    }
    return com_dirCache.emplace(dir, std::move(listing)).first->second;
}

// The real path of `rel` under `dir` with every component matched without regard to case.
static bool COM_ResolveNoCase(const std::string &dir, const std::string &rel, std::string *out) {
    std::string cur = dir;
    size_t start = 0;
    // Walks one component at a time, and each match extends the path whose listing is needed next.
    // For "Sound/A.WAV" it first looks up "sound" in dir, then "a.wav" in the real directory
    // found. Empty components from doubled slashes are skipped.
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            // These are appended without a lookup, so they don't depend on the listing containing
            // them.
            if (part == "." || part == "..") {
                cur += "/" + part;
            } else {
                const DirListing &listing = COM_CachedListing(cur);
                auto it = listing.byLower.find(COM_FoldCase(part));
                if (it == listing.byLower.end()) return false;
                cur += "/" + it->second;
            }
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    *out = cur;
    return true;
}

// Opens a loose file of a search directory: the exact name, then the case-insensitive match.
// Returns the length and leaves the slot in *handle and the real path in *path, or -1.
static int COM_OpenLoose(const char *dir, const char *name, int *handle, std::string *path) {
    std::string rel = name;
    for (auto &c : rel)
        if (c == '\\') c = '/';
    std::string full = std::string(dir) + "/" + rel;
    if (full.size() >= MAX_OSPATH) {
        *handle = -1;
        return -1;
    }
    int len = Sys_OpenFileRead(full.c_str(), handle);
    if (len < 0) {
        std::string folded;
        // If folding gives back the path that has just failed, a second open would be pointless.
        if (!COM_ResolveNoCase(dir, rel, &folded) || folded == full || folded.size() >= MAX_OSPATH) return -1;
        full = folded;
        len = Sys_OpenFileRead(full.c_str(), handle);
        if (len < 0) return -1;
    }
    *path = full;
    return len;
}

// A linear, case-sensitive search in which the first of several equal names wins. Backslashes are
// not converted here, unlike for loose files.
static const PackEntry *COM_FindInPack(const PackArchive *pack, const char *name) {
    for (int i = 0; i < pack->numfiles; i++)
        if (!strcmp(pack->files[i].name, name)) return &pack->files[i];
    return nullptr;
}

// Exactly one of handle and file must be given. On success the result is the file's length, which
// may be 0, and the stream stands at the file's first byte. A miss returns -1 and sets the given
// output to -1 or null. An empty or null name is a miss.
int COM_FindFile(const char *filename, int *handle, FILE **file) {
    if (handle && file) Sys_FatalError("COM_FindFile: both handle and file set");
    if (!handle && !file) Sys_FatalError("COM_FindFile: neither handle or file set");

    SearchPath *search = filename && filename[0] ? com_searchpaths : nullptr;
    // Skips the newest entry for this one name, so progs.dat comes from further down the list.
    if (com_proghack && search && !strcmp(filename, "progs.dat")) search = search->next;

    for (; search; search = search->next) {
        if (search->pack) {
            PackArchive *pak = search->pack;
            const PackEntry *e = COM_FindInPack(pak, filename);
            if (!e) continue;
            Sys_DedicatedPrintf("PackFile: %s : %s\n", pak->filename, filename);
            if (handle) {
                *handle = pak->handle;
                // The slot is shared by all files of the archive, so another lookup in it moves
                // the position. Read the data before looking up something else.
                Sys_SeekFile(pak->handle, e->filepos);
            } else {
                *file = fopen(pak->filename, "rb");
                if (!*file) continue;
                fseek(*file, e->filepos, SEEK_SET);
            }
            com_filesize = e->filelen;
            return com_filesize;
        }

        int h;
        std::string netpath;
        int len = COM_OpenLoose(search->filename, filename, &h, &netpath);
        if (len < 0) continue;
        std::string path = netpath;
        if (com_cachedir[0]) {
            const char *p = netpath.c_str();
            // Drops a drive prefix so the rest can be placed under the cache directory:
            // "c:/g/a.wav" with a cache of "/tmp/c" becomes "/tmp/c/g/a.wav".
            if (p[0] && p[1] == ':') p += 2;
            std::string cachepath = std::string(com_cachedir) + (p[0] == '/' ? "" : "/") + p;
            // Copies only when no cached file exists; a present one is used without comparing it
            // to the source.
            if (!Plat_PathExists(cachepath.c_str())) COM_CopyFileBetween(cachepath.c_str(), netpath.c_str());
            int ch;
            int clen = Sys_OpenFileRead(cachepath.c_str(), &ch);
            // If the copy can't be opened, the original handle, length and path stay in effect.
            if (clen >= 0) {
                Sys_CloseFile(h);
                h = ch;
                len = clen;
                path = cachepath;
            }
        }
        Sys_DedicatedPrintf("FindFile: %s\n", path.c_str());
        if (handle) {
            *handle = h;
        } else {
            // The slot served only to find and measure the file. It is released before the path is
            // reopened as a stream that the caller must close.
            Sys_CloseFile(h);
            *file = fopen(path.c_str(), "rb");
            if (!*file) continue;
        }
        com_filesize = len;
        return com_filesize;
    }

    if (handle)
        *handle = -1;
    else
        *file = nullptr;
    com_filesize = -1;
    return -1;
}

// Finds the file, allocates one byte more than its length in the memory the mode selects, reads it
// and releases the handle. A missing file returns null, while a failed allocation is fatal.
byte *COM_LoadFile(int mode, const char *path) {
    int h;
    int len = COM_FindFile(path, &h, nullptr);
    // Tests the handle rather than the length, since an empty file has length 0 and still yields a
    // one-byte buffer.
    if (h == -1) return nullptr;

    char base[32];
    COM_ExtractBaseName(path, base);
    byte *buf = nullptr;
    switch (mode) {
    case 0: buf = (byte *)Z_Malloc(len + 1); break;
    case 1: buf = (byte *)Hunk_AllocName(len + 1, base); break;
    case 2: buf = (byte *)Hunk_AllocScratch(len + 1); break;
    case 3: buf = com_loadcache ? (byte *)Cache_Alloc(com_loadcache, len + 1, base) : nullptr; break;
    case 4:
        // The extra byte counts too: a 1024-byte file needs a buffer of 1025, otherwise scratch
        // memory is used.
        if (com_loadbuf && len + 1 <= com_loadsize)
            buf = com_loadbuf;
        else
            buf = (byte *)Hunk_AllocScratch(len + 1);
        break;
    default: COM_ReleaseHandle(h); Sys_FatalError("COM_LoadFile: bad usehunk");
    }
    if (!buf) {
        COM_ReleaseHandle(h);
        Sys_FatalError("COM_LoadFile: not enough space for %s", path);
    }

    // A file that shrank since it was measured leaves zeros, never stale memory.
    memset(buf, 0, (size_t)len + 1);
    if (com_diskActivityHook) com_diskActivityHook();
    // At most len bytes are read, so the byte at buf[len] stays zero and text can be used as a C
    // string.
    Sys_ReadFile(h, buf, len);
    COM_ReleaseHandle(h);
    return buf;
}

// The result may be scratch memory instead of the given buffer when the file doesn't fit, so use
// the returned pointer. Null still means the file was not found.
byte *COM_LoadIntoBuffer(void *buffer, int bufsize, const char *path) {
    com_loadbuf = (byte *)buffer;
    com_loadsize = bufsize;
    return COM_LoadFile(4, path);
}

// Tests presence without changing com_filesize or making cache copies. Loose files are actually
// opened, so the same name matching and size limits apply as in a load.
int COM_FileInSearchPath(const char *name) {
    if (!name || !name[0]) return 0;
    for (SearchPath *s = com_searchpaths; s; s = s->next) {
        if (s->pack) {
            if (COM_FindInPack(s->pack, name)) return 1;
            continue;
        }
        int h;
        std::string path;
        if (COM_OpenLoose(s->filename, name, &h, &path) >= 0) {
            Sys_CloseFile(h);
            return 1;
        }
    }
    return 0;
}

// Leaves a handle open if it belongs to an archive in the search path, because later lookups still
// need it. Any other handle is closed.
void COM_ReleaseHandle(int handle) {
    for (SearchPath *s = com_searchpaths; s; s = s->next)
        if (s->pack && s->pack->handle == handle) return;
    Sys_CloseFile(handle);
}

// ---------------------------------------------------------------------------------------------
// Writing

int COM_IsSafeName(const char *name) {
    if (!name || !name[0]) return 0;
    if (name[0] == '/' || name[0] == '\\') return 0;
    if (strstr(name, "..") || strchr(name, ':')) return 0;
    return 1;
}

void COM_CreatePath(const char *path) {
    std::string p = path;
    // Starts at 1 so that a leading slash doesn't produce an empty name. For "/g/save/a.sav" it
    // makes "/g" and then "/g/save"; the last component has no slash after it and is left alone.
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/') continue;
        p[i] = 0;
        Plat_MakeDirectory(p.c_str());
        p[i] = '/';
    }
}

// The file table's write open without the fatal stop: writes that fail are reported, not fatal.
static int Sys_TryOpenFileWrite(const char *path) {
    int i = 1;
    while (i < MAX_SYS_HANDLES && sys_handles[i])
        i++;
    if (i == MAX_SYS_HANDLES) Sys_FatalError("out of handles");
    FILE *f = fopen(path, "wb");
    if (!f) return -1;
    sys_handles[i] = f;
    return i;
}

int COM_WriteFile(const char *filename, const void *data, int len) {
    // Names reach here from saves and game programs, both steerable by a server: keep every
    // write inside the game directory.
    if (!COM_IsSafeName(filename)) {
        Con_PrintFormatted("COM_WriteFile: refused unsafe name \"%s\"\n", filename ? filename : "");
        return 0;
    }
    // A null pointer is accepted with length 0, which creates an empty file.
    if (len < 0 || (len > 0 && !data)) return 0;
    std::string name = filename;
    for (auto &c : name)
        if (c == '\\') c = '/';
    char path[MAX_OSPATH];
    if (snprintf(path, sizeof(path), "%s/%s", com_gamedir, name.c_str()) >= (int)sizeof(path)) {
        Con_PrintFormatted("COM_WriteFile: name too long \"%s\"\n", filename);
        return 0;
    }
    COM_CreatePath(path);
    int h = Sys_TryOpenFileWrite(path);
    if (h == -1) {
        Con_PrintFormatted("COM_WriteFile: couldn't create %s: %s\n", path, strerror(errno));
        return 0;
    }
    Sys_DedicatedPrintf("COM_WriteFile: %s\n", path);
    int written = Sys_WriteFile(h, data, len);
    // Flushing before the close brings out errors that buffered writes hide, such as a full disk.
    // Success needs both the full count and a clean flush.
    int ok = fflush(Sys_FileStream(h)) == 0 && written == len;
    Sys_CloseFile(h);
    // The write may have added a file or directories that cached listings don't show.
    com_dirCache.clear();
    if (!ok) Con_PrintFormatted("COM_WriteFile: error writing %s\n", path);
    return ok;
}

// Copies in 4096-byte pieces, creating the destination's directories first. An unreadable source
// is skipped silently; a destination that can't be created is reported, and the source slot is
// released.
void COM_CopyFileBetween(const char *dest, const char *src) {
    int in;
    int remaining = Sys_OpenFileRead(src, &in);
    if (remaining < 0) return;
    COM_CreatePath(dest);
    int out = Sys_TryOpenFileWrite(dest);
    if (out == -1) {
        Con_PrintFormatted("COM_CopyFileBetween: couldn't create %s\n", dest);
        Sys_CloseFile(in);
        return;
    }
    byte buf[4096];
    while (remaining > 0) {
        int count = remaining < (int)sizeof(buf) ? remaining : (int)sizeof(buf);
        int got = Sys_ReadFile(in, buf, count);
        // A source that ends before its measured length stops the loop, which would otherwise not
        // finish.
        if (got <= 0) break;
        Sys_WriteFile(out, buf, got);
        remaining -= got;
    }
    Sys_CloseFile(in);
    Sys_CloseFile(out);
    com_dirCache.clear();
}

// Prints the list from its head, which is the order in which lookups search it.
static void COM_Path_f() {
    Con_PrintFormatted("Current search path:\n");
    for (SearchPath *s = com_searchpaths; s; s = s->next) {
        if (s->pack)
            Con_PrintFormatted("%s (%i files)\n", s->pack->filename, s->pack->numfiles);
        else
            Con_PrintFormatted("%s\n", s->filename);
    }
}

// ---------------------------------------------------------------------------------------------
// The system file table

static FILE *Sys_SlotStream(int handle) {
    if (handle <= 0 || handle >= MAX_SYS_HANDLES) return nullptr;
    return sys_handles[handle];
}

// Returns the length and puts the slot number in *handle, or returns -1 with *handle set to -1.
// The slot is filled only once the file has passed the checks, so failures leave the table
// unchanged.
int Sys_OpenFileRead(const char *path, int *handle) {
    int i = 1;
    while (i < MAX_SYS_HANDLES && sys_handles[i])
        i++;
    if (i == MAX_SYS_HANDLES) Sys_FatalError("out of handles");
    *handle = -1;
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    long len = -1;
    if (Plat_IsRegularStream(f) && fseek(f, 0, SEEK_END) == 0) {
        len = ftell(f);
        fseek(f, 0, SEEK_SET);
    }
    // Directories open as streams here, and lengths must fit the engine's int sizes.
    if (len < 0 || len > 0x7ffffffeL) {
        fclose(f);
        return -1;
    }
    sys_handles[i] = f;
    *handle = i;
    return (int)len;
}

int Sys_OpenFileWrite(const char *path) {
    int h = Sys_TryOpenFileWrite(path);
    if (h == -1) Sys_FatalError("Error opening %s: %s", path, strerror(errno));
    return h;
}

// Clearing the slot makes it available to the next open, so a handle kept after this may come to
// refer to another file.
void Sys_CloseFile(int handle) {
    FILE *f = Sys_SlotStream(handle);
    if (!f) return;
    fclose(f);
    sys_handles[handle] = nullptr;
}

// The position counts from the start of the underlying file, so for archive entries it is the
// entry's offset in the archive.
void Sys_SeekFile(int handle, int position) {
    if (FILE *f = Sys_SlotStream(handle)) fseek(f, position, SEEK_SET);
}

// May return fewer bytes than asked at the end of the file or on an error. A closed handle or a
// count of 0 or less gives 0.
int Sys_ReadFile(int handle, void *dest, int count) {
    FILE *f = Sys_SlotStream(handle);
    if (!f || count <= 0) return 0;
    return (int)fread(dest, 1, (size_t)count, f);
}

int Sys_WriteFile(int handle, const void *data, int count) {
    FILE *f = Sys_SlotStream(handle);
    if (!f || count <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)count, f);
}

// Lends the stream for direct stdio calls such as fflush. The table still owns it, so close it
// through Sys_CloseFile.
FILE *Sys_FileStream(int handle) {
    return Sys_SlotStream(handle);
}
