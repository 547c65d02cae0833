// Declarations of functions whose module is not built yet; their bodies are in render/render_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"



// Model loaders and model/texture properties of later modules (the model cache dispatches to them).
struct Model;
struct BrushSurface;
struct Pic;
// The client's calls into the renderer: player skins, the new level, static entities' leaves,
// the sky box, the HUD picture messages (each reads its whole payload) and the FPS counter.
struct ClientEntity;
// Render scripts, the sky, the HUD slots and the model drawers of later modules.
struct ClientEntity;
