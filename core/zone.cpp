// Memory manager: hunk, zone and cache.
//
// The one engine block is carved into a two-ended hunk (level data grows from the bottom,
// temporary file buffers from the top), an evictable cache living in the gap between the two
// ends, and a small first-fit zone heap allocated from the low end at start-up.
//
// Every header size comes from sizeof and every block lies on a 16-byte boundary relative to the
// block base, so the layout is the same on 32- and 64-bit hosts apart from the header sizes.
#include "core/zone.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include <climits>
#include <cstdint>
#include <cstring>

// Block names fill their 8 bytes and need no terminator when they are that long.
template <size_t N> static void CopyBlockName(char (&dest)[N], const char *name) {
    size_t n = strnlen(name, N);
    memcpy(dest, name, n);
    if (n < N) memset(dest + n, 0, N - n);
}

namespace {

constexpr int32_t HUNK_SENTINEL = 0x1df001ed;
constexpr int32_t ZONEID = 0x1d4a11;
constexpr int ZONE_DEFAULT_SIZE = 0x100000;
constexpr int ZONE_MIN_FRAGMENT = 64; // a split never leaves a free block this small or smaller

struct HunkHeader {
    int32_t sentinel;
    int32_t size; // including this header
    char name[8]; // NUL-terminated only when shorter than 8
};
static_assert(sizeof(HunkHeader) == 16, "hunk header must keep blocks 16-byte aligned");

struct alignas(16) CacheBlock {
    int32_t size; // including this header, a multiple of 16
    CacheUser *user;
    char name[16];
    CacheBlock *prev, *next;         // address order
    CacheBlock *lru_prev, *lru_next; // use order
};
static_assert(sizeof(CacheBlock) % 16 == 0, "cache header must keep data 16-byte aligned");

struct alignas(16) ZoneBlock {
    int32_t size; // including header and trailer, a multiple of 16
    int32_t tag;  // 0 = free
    int32_t id;   // ZONEID
    ZoneBlock *next, *prev;
};
static_assert(sizeof(ZoneBlock) % 16 == 0, "zone header must keep data 16-byte aligned");

struct alignas(16) ZoneHeader {
    ZoneBlock blocklist; // sentinel: size 0, tag 1, never merged
    ZoneBlock *rover;
};

byte *hunk_base;
int hunk_size;
int hunk_low_used;
int hunk_high_used;
bool hunk_tempactive;
int hunk_tempmark;

CacheBlock cache_head;

ZoneHeader *mainzone;
byte *zone_start; // first byte after the zone header
byte *zone_end;

constexpr int64_t RoundUp16(int64_t v) {
    return (v + 15) & ~int64_t(15);
}

int HunkFree() {
    return hunk_size - hunk_low_used - hunk_high_used;
}

// ---------------------------------------------------------------------------------------------
// Cache helpers

void Cache_UnlinkLRU(CacheBlock *cs) {
    if (!cs->lru_next || !cs->lru_prev) Sys_FatalError("Cache_UnlinkLRU: NULL link");
    cs->lru_next->lru_prev = cs->lru_prev;
    cs->lru_prev->lru_next = cs->lru_next;
    cs->lru_prev = cs->lru_next = nullptr;
}

void Cache_MakeLRU(CacheBlock *cs) {
    if (cs->lru_next || cs->lru_prev) Sys_FatalError("Cache_MakeLRU: active link");
    cache_head.lru_next->lru_prev = cs;
    cs->lru_next = cache_head.lru_next;
    cs->lru_prev = &cache_head;
    cache_head.lru_next = cs;
}

CacheBlock *Cache_PlaceAt(byte *where, int size) {
    auto *cs = reinterpret_cast<CacheBlock *>(where);
    memset(cs, 0, sizeof(*cs));
    cs->size = size;
    return cs;
}

// Finds room for a block of the given total size between the hunk's two ends. With nobottom set
// the gap under the lowest block is skipped: that block is the one being pushed up by the low end.
CacheBlock *Cache_TryAlloc(int64_t size, bool nobottom) {
    byte *low = hunk_base + hunk_low_used;
    byte *high = hunk_base + hunk_size - hunk_high_used;

    if (!nobottom && cache_head.prev == &cache_head) {
        if (HunkFree() < size)
            Sys_FatalError("Cache_TryAlloc: %lld is greater then free hunk", (long long)size);
        CacheBlock *cs = Cache_PlaceAt(low, (int)size);
        cache_head.next = cache_head.prev = cs;
        cs->next = cs->prev = &cache_head;
        Cache_MakeLRU(cs);
        return cs;
    }

    byte *candidate = low;
    CacheBlock *cs = cache_head.next;
    while (cs != &cache_head) {
        if (!nobottom || cs != cache_head.next) {
            // A gap reaching above the high end is only partly free (the high end is growing).
            byte *gapEnd = reinterpret_cast<byte *>(cs) < high ? reinterpret_cast<byte *>(cs) : high;
            if (gapEnd - candidate >= size) {
                CacheBlock *n = Cache_PlaceAt(candidate, (int)size);
                n->next = cs;
                n->prev = cs->prev;
                cs->prev->next = n;
                cs->prev = n;
                Cache_MakeLRU(n);
                return n;
            }
        }
        // A block below the low end is about to be pushed away; never place anything under it.
        byte *end = reinterpret_cast<byte *>(cs) + cs->size;
        candidate = end > low ? end : low;
        cs = cs->next;
    }

    if (high - candidate >= size) {
        CacheBlock *n = Cache_PlaceAt(candidate, (int)size);
        n->next = &cache_head;
        n->prev = cache_head.prev;
        cache_head.prev->next = n;
        cache_head.prev = n;
        Cache_MakeLRU(n);
        return n;
    }
    return nullptr;
}

// Moves a block out of the way of a growing hunk end, or evicts it when there is no room.
CacheBlock *Cache_Relocate(CacheBlock *c) {
    CacheBlock *n = Cache_TryAlloc(c->size, true);
    if (n) {
        memcpy(n + 1, c + 1, c->size - sizeof(CacheBlock));
        n->user = c->user;
        memcpy(n->name, c->name, sizeof(n->name));
        Cache_Free(c->user);
        n->user->data = n + 1;
    } else {
        Cache_Free(c->user);
    }
    return n;
}

void Cache_EvictForHigh(int new_high_used) {
    CacheBlock *prev = nullptr;
    for (;;) {
        CacheBlock *c = cache_head.prev;
        if (c == &cache_head) return;
        if (reinterpret_cast<byte *>(c) + c->size <= hunk_base + hunk_size - new_high_used) return;
        if (c == prev)
            Cache_Free(c->user);
        else
            prev = Cache_Relocate(c);
    }
}

void Cache_EvictForLow(int new_low_used) {
    while (cache_head.next != &cache_head &&
           reinterpret_cast<byte *>(cache_head.next) < hunk_base + new_low_used)
        Cache_Relocate(cache_head.next);
}

// ---------------------------------------------------------------------------------------------
// Zone helpers

void Z_ClearZone(ZoneHeader *zone, int size) {
    auto *block = reinterpret_cast<ZoneBlock *>(reinterpret_cast<byte *>(zone) + sizeof(ZoneHeader));
    zone->blocklist.next = zone->blocklist.prev = block;
    zone->blocklist.tag = 1;
    zone->blocklist.id = 0;
    zone->blocklist.size = 0;
    zone->rover = block;

    block->prev = block->next = &zone->blocklist;
    block->tag = 0;
    block->id = ZONEID;
    block->size = (int32_t)((size - (int)sizeof(ZoneHeader)) & ~15);

    zone_start = reinterpret_cast<byte *>(block);
    zone_end = zone_start + block->size;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start-up

void Memory_Init(void *base, int size) {
    // Keep every block 16-byte aligned in absolute terms too, whatever the caller handed over.
    auto addr = reinterpret_cast<uintptr_t>(base);
    uintptr_t aligned = (addr + 15) & ~uintptr_t(15);
    int64_t usable = (int64_t)size - (int64_t)(aligned - addr);
    if (!base || usable < 0) usable = 0;
    hunk_base = reinterpret_cast<byte *>(aligned);
    hunk_size = (int)(usable & ~int64_t(15));
    hunk_low_used = 0;
    hunk_high_used = 0;
    hunk_tempactive = false;
    hunk_tempmark = 0;

    memset(&cache_head, 0, sizeof(cache_head));
    cache_head.next = cache_head.prev = &cache_head;
    cache_head.lru_next = cache_head.lru_prev = &cache_head;

    mainzone = nullptr;
    zone_start = zone_end = nullptr;

    Cmd_AddCommand("flush", Cache_Flush_f);

    int64_t zonesize = ZONE_DEFAULT_SIZE;
    int p = COM_ArgIndex("-zone");
    if (p) {
        if (p >= com_argc - 1) Sys_FatalError("Memory_Init: you must specify a size in KB after -zone");
        zonesize = (int64_t)Str_ToInt(com_argv[p + 1]) * 1024;
    }
    // The zone must at least hold its header and one block; an absurd size is refused here
    // rather than wrapping around in the hunk arithmetic.
    if (zonesize < (int64_t)(sizeof(ZoneHeader) + 2 * sizeof(ZoneBlock)) || zonesize > INT_MAX - 32)
        Sys_FatalError("Memory_Init: bad zone size %lld", (long long)zonesize);
    zonesize = RoundUp16(zonesize);
    mainzone = static_cast<ZoneHeader *>(Hunk_AllocName((int)zonesize, "zone"));
    Z_ClearZone(mainzone, (int)zonesize);
}

// ---------------------------------------------------------------------------------------------
// Hunk

static void *HunkLowBlock(int size, const char *name, bool fill) {
    if (size < 0) Sys_FatalError("Hunk_AllocName: bad size: %i", size);

    int64_t total = RoundUp16(size) + (int64_t)sizeof(HunkHeader);
    if (HunkFree() < total) Sys_FatalError("Hunk_AllocName: failed on %lld bytes", (long long)total);

    auto *h = reinterpret_cast<HunkHeader *>(hunk_base + hunk_low_used);
    hunk_low_used += (int)total;
    Cache_EvictForLow(hunk_low_used);

    memset(h, 0, fill ? (size_t)total : sizeof(HunkHeader));
    h->sentinel = HUNK_SENTINEL;
    h->size = (int32_t)total;
    if (name) CopyBlockName(h->name, name);
    return h + 1;
}

void *Hunk_AllocName(int size, const char *name) {
    return HunkLowBlock(size, name, true);
}

void *Hunk_AllocNameUnfilled(int size, const char *name) {
    return HunkLowBlock(size, name, false);
}

void *Hunk_HighAllocName(int size, const char *name) {
    if (size < 0) Sys_FatalError("Hunk_HighAllocName: bad size: %i", size);

    if (hunk_tempactive) {
        Hunk_FreeToHighMark(hunk_tempmark);
        hunk_tempactive = false;
    }

    int64_t total = RoundUp16(size) + (int64_t)sizeof(HunkHeader);
    if (HunkFree() < total) {
        Con_PrintFormatted("Hunk_HighAlloc: failed on %lld bytes\n", (long long)total);
        return nullptr;
    }

    hunk_high_used += (int)total;
    Cache_EvictForHigh(hunk_high_used);

    auto *h = reinterpret_cast<HunkHeader *>(hunk_base + hunk_size - hunk_high_used);
    memset(h, 0, (size_t)total);
    h->sentinel = HUNK_SENTINEL;
    h->size = (int32_t)total;
    if (name) CopyBlockName(h->name, name);
    return h + 1;
}

void *Hunk_AllocScratch(int size) {
    // The high allocation rounds the size up to 16 bytes itself and refuses a negative one.
    if (hunk_tempactive) {
        Hunk_FreeToHighMark(hunk_tempmark);
        hunk_tempactive = false;
    }
    hunk_tempmark = hunk_high_used;
    void *buf = Hunk_HighAllocName(size, "temp");
    hunk_tempactive = true;
    return buf;
}

int Hunk_LowMark() {
    return hunk_low_used;
}

// An active temporary block is released first: a mark taken above it could never be freed back to
// once the temporary block goes away on the next high allocation.
int Hunk_HighMark() {
    if (hunk_tempactive) {
        hunk_tempactive = false;
        Hunk_FreeToHighMark(hunk_tempmark);
    }
    return hunk_high_used;
}

void Hunk_FreeToLowMark(int mark) {
    if (mark < 0 || mark > hunk_low_used) Sys_FatalError("Hunk_FreeToLowMark: bad mark %i", mark);
    memset(hunk_base + mark, 0, (size_t)(hunk_low_used - mark));
    hunk_low_used = mark;
}

void Hunk_FreeToHighMark(int mark) {
    if (hunk_tempactive) {
        hunk_tempactive = false;
        Hunk_FreeToHighMark(hunk_tempmark);
    }
    if (mark < 0 || mark > hunk_high_used) Sys_FatalError("Hunk_FreeToHighMark: bad mark %i", mark);
    memset(hunk_base + hunk_size - hunk_high_used, 0, (size_t)(hunk_high_used - mark));
    hunk_high_used = mark;
}

void Hunk_Check() {
    int offset = 0;
    while (offset < hunk_low_used) {
        // A corrupted size could point anywhere: make sure a whole header lies inside the low end.
        if (hunk_low_used - offset < (int)sizeof(HunkHeader)) Sys_FatalError("Hunk_Check: bad size");
        auto *h = reinterpret_cast<const HunkHeader *>(hunk_base + offset);
        if (h->sentinel != HUNK_SENTINEL) Sys_FatalError("Hunk_Check: trahsed sentinal");
        if (h->size < 16 || (h->size & 15) || h->size > hunk_low_used - offset)
            Sys_FatalError("Hunk_Check: bad size");
        offset += h->size;
    }
}

// ---------------------------------------------------------------------------------------------
// Cache

void *Cache_Alloc(CacheUser *c, int size, const char *name) {
    if (c->data) Sys_FatalError("Cache_Alloc: allready allocated");
    if (size <= 0) Sys_FatalError("Cache_Alloc: size %i", size);

    int64_t total = ((int64_t)size + (int64_t)sizeof(CacheBlock) + 15) & ~int64_t(15);

    CacheBlock *cs;
    for (;;) {
        cs = Cache_TryAlloc(total, false);
        if (cs) break;
        if (cache_head.lru_prev == &cache_head) Sys_FatalError("Cache_Alloc: out of memory");
        Cache_Free(cache_head.lru_prev->user);
    }

    if (name) {
        strncpy(cs->name, name, sizeof(cs->name) - 1);
        cs->name[sizeof(cs->name) - 1] = 0;
    }
    c->data = cs + 1;
    cs->user = c;
    return Cache_Lookup(c);
}

void *Cache_Lookup(CacheUser *c) {
    if (!c->data) return nullptr;
    CacheBlock *cs = static_cast<CacheBlock *>(c->data) - 1;
    Cache_UnlinkLRU(cs);
    Cache_MakeLRU(cs);
    return c->data;
}

void Cache_Free(CacheUser *c) {
    if (!c->data) Sys_FatalError("Cache_Free: not allocated");
    CacheBlock *cs = static_cast<CacheBlock *>(c->data) - 1;
    cs->prev->next = cs->next;
    cs->next->prev = cs->prev;
    cs->next = cs->prev = nullptr;
    c->data = nullptr;
    Cache_UnlinkLRU(cs);
}

void Cache_PrintFreeSpace() {
    Con_DevPrint("%4.1f megabyte data cache\n", HunkFree() / (1024.0 * 1024.0));
}

void Cache_Flush_f() {
    while (cache_head.next && cache_head.next != &cache_head)
        Cache_Free(cache_head.next->user);
}

// ---------------------------------------------------------------------------------------------
// Zone

void *Z_Malloc(int size) {
    Z_CheckHeap();
    void *buf = Z_TagMalloc(size, 1);
    if (!buf) Sys_FatalError("Z_Malloc: failed on allocation of %i bytes", size);
    memset(buf, 0, (size_t)size);
    return buf;
}

void *Z_TagMalloc(int size, int tag) {
    if (!tag) Sys_FatalError("Z_TagMalloc: tried to use a 0 tag");
    if (!mainzone || size < 0) return nullptr;

    int64_t total = ((int64_t)size + (int64_t)sizeof(ZoneBlock) + 4 + 15) & ~int64_t(15);
    if (total > zone_end - zone_start) return nullptr;

    ZoneBlock *start = mainzone->rover;
    ZoneBlock *base = start;
    for (;;) {
        if (base->tag == 0 && base->size >= total) break;
        base = base->next;
        if (base == start) return nullptr;
    }

    int extra = base->size - (int)total;
    if (extra > ZONE_MIN_FRAGMENT) {
        auto *n = reinterpret_cast<ZoneBlock *>(reinterpret_cast<byte *>(base) + total);
        n->size = extra;
        n->tag = 0;
        n->id = ZONEID;
        n->prev = base;
        n->next = base->next;
        n->next->prev = n;
        base->next = n;
        base->size = (int32_t)total;
    }

    base->tag = tag;
    base->id = ZONEID;
    int32_t trailer = ZONEID;
    memcpy(reinterpret_cast<byte *>(base) + base->size - 4, &trailer, 4);
    mainzone->rover = base->next;
    return base + 1;
}

void Z_Free(void *ptr) {
    if (!ptr) Sys_FatalError("Z_Free: NULL pointer");

    // Only a pointer that can be a block's data address is looked at: anything else would make
    // the marker test read outside the zone.
    auto *p = static_cast<byte *>(ptr);
    if (!mainzone || p < zone_start + sizeof(ZoneBlock) || p >= zone_end || ((p - zone_start) & 15)) {
        Con_DevPrint("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    ZoneBlock *block = reinterpret_cast<ZoneBlock *>(p) - 1;
    if (block->id != ZONEID) {
        Con_DevPrint("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    if (block->tag == 0) Sys_FatalError("Z_Free: freed a freed pointer");

    block->tag = 0;

    ZoneBlock *other = block->prev;
    if (!other->tag) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        if (block == mainzone->rover) mainzone->rover = other;
        block = other;
    }

    other = block->next;
    if (!other->tag) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
        if (other == mainzone->rover) mainzone->rover = block;
    }
}

void Z_CheckHeap() {
    if (!mainzone) return;
    for (ZoneBlock *block = mainzone->blocklist.next; block->next != &mainzone->blocklist;
         block = block->next) {
        if (reinterpret_cast<byte *>(block) + block->size != reinterpret_cast<byte *>(block->next))
            Sys_FatalError("Z_CheckHeap: block size does not touch the next block\n");
        if (block->next->prev != block)
            Sys_FatalError("Z_CheckHeap: next block doesn't have proper back link\n");
        if (!block->tag && !block->next->tag) Sys_FatalError("Z_CheckHeap: two consecutive free blocks\n");
    }
}
