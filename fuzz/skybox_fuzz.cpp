// Skybox script reader: any text selects, fills and counts entries only inside the table, and the
// cycle that follows stays on an entry of the table.
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(16 << 20);
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: face images are looked up but never uploaded
        Memory_Init(block.data(), (int)block.size());
    }
    if (size > (1u << 16)) return 0;
    std::memset(skybox_entries, 0, sizeof skybox_entries);
    skybox_entryCount = skybox_current = 0;
    skybox_nextSwitch = 0;
    // Exactly the input's bytes, so a read past the end is caught.
    std::vector<char> text(data, data + size);
    try {
        R_ParseSkyboxScript(text.data(), text.size());
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    if (skybox_entryCount < 0 || skybox_entryCount > SKYBOX_SCRIPT_ENTRIES) std::abort();
    for (const SkyboxScriptEntry &e : skybox_entries)
        if (std::memchr(e.name, 0, sizeof e.name) == nullptr) std::abort();
    skybox_scriptLoaded = 1;
    for (int i = 0; i < 8; i++) {
        skybox_nextSwitch = -1; // always due
        R_CycleSkyboxScript();
        if (skybox_current < 0 || skybox_current >= SKYBOX_SCRIPT_ENTRIES) std::abort();
    }
    return 0;
}
