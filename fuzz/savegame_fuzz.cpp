// Save files on arbitrary input: the header lines (version, comment, parameters, skill, map name,
// time, light styles) and the block cutter the loader feeds to the edict text reader.
#include "core.h"
#include "server.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sys_fatalHook = ThrowFatal;
    SaveText in;
    in.text.assign((const char *)data, (const char *)data + size);
    static SaveHeader h;
    if (!Host_ReadSaveHeader(&in, &h)) return 0;
    if (h.mapname.size() > 255) __builtin_trap();
    for (const auto &style : h.styles)
        if (!std::memchr(style, 0, sizeof(style))) __builtin_trap();
    try {
        for (int blocks = 0; blocks < 100000; blocks++) {
            std::string block = in.Block();
            if (block.size() >= LOADGAME_BLOCK_SIZE - 1) __builtin_trap();
            const char *rest = COM_NextToken(block.c_str());
            if (!rest && !com_token[0]) break;
            if (std::strcmp(com_token, "{") != 0) break;
        }
    } catch (const SysFatalException &) {
    }
    return 0;
}
