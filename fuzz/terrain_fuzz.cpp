// Terrain data: any bytes install a grid only when they hold a whole one, and the column clip of
// traces built from the input's numbers (any position, scale, box and move, infinities and NaN
// included) stays on the grid and never leaves a trace with a NaN fraction from finite input.
#include "core.h"
#include "effects.h"
#include "render.h"
#include "server.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(4 << 20);
    static Model world{};
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: the textures are never looked up
        Memory_Init(block.data(), (int)block.size());
        std::strcpy(world.name, "maps/fuzz.bsp");
    }
    // The first 64 bytes are numbers for the clip; the rest is the terrain file, repeated up to a
    // whole grid when the input asks for it with its first byte.
    if (size < 64) return 0;
    float nums[16];
    std::memcpy(nums, data, sizeof nums);
    // The repeat doubles by whole copies: a byte loop over a grid's quarter megabyte would cost
    // the fuzzer most of its time.
    std::vector<byte> file(data + 64, data + size);
    if (!file.empty() && (data[0] & 1)) {
        const size_t want = ENV_BYTES + (data[1] & 3), n = file.size();
        file.resize(std::max(want, n));
        for (size_t have = n; have < want; have *= 2)
            std::memcpy(file.data() + have, file.data(), std::min(have, want - have));
    }
    std::memset(&env_terrain, 0, sizeof env_terrain); // no grid until this input installs one
    const int ok = R_EnvSetup(file.data(), (int)file.size(), &world);
    if (ok != (file.size() >= ENV_BYTES)) std::abort();
    if (ok && std::memcmp(env_terrain.heights, file.data(), ENV_BYTES)) std::abort();
    sv.worldmodel = &world;
    for (int i = 0; i < 3; i++) {
        env_terrain.position[i] = nums[i];
        env_terrain.scale[i] = nums[3 + i];
    }
    const float mins[3] = {nums[6], nums[7], nums[8]};
    const float start[3] = {nums[9], nums[10], nums[11]};
    const float end[3] = {nums[12], nums[13], nums[14]};
    TraceResult t{};
    t.fraction = 1;
    t.allsolid = 1;
    std::memcpy(t.endpos, end, sizeof t.endpos);
    R_EnvClipTrace(mins, start, end, &t);
    bool finite = true;
    for (float f : nums)
        finite = finite && std::isfinite(f);
    if (finite && std::isnan(t.fraction)) std::abort();
    if (!ok && (t.fraction != 1 || t.startsolid)) std::abort();
    sv.worldmodel = nullptr;
    return 0;
}
