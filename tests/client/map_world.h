// A compiled map loaded as the client's world without a GL context, for tests of the client's own
// traces and samples: the engine core once per process, then the map from its source text.
#pragma once
#include "engine_env.h"

#include "client.h"
#include "core.h"
#include "mapc.h"
#include "render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mapworld {

inline void StartEngine() {
    sys_fatalHook = testsupport::ThrowFatal;
    testsupport::SetArgs({});
    static std::vector<byte> heap((size_t)16 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    con_printHook = testsupport::Sink;
    Mod_Init();
    R_BuildNoTexture();
}

// Compiles the map text (without visibility) and loads it as a dedicated server would.
inline Model *LoadMap(const char *text, const std::string &name) {
    mapc::Options o;
    o.vis = false;
    mapc::Result r = mapc::Compile(text, o);
    EXPECT_TRUE(r.ok) << r.error;
    sys_dedicated = 1;
    Model *m = Mod_NameSlot(("maps/" + name + ".bsp").c_str());
    m->pendingload = 0;
    Mod_LoadBrushModel(m, r.bsp.data(), (int)r.bsp.size());
    sys_dedicated = 0;
    return m;
}

} // namespace mapworld
