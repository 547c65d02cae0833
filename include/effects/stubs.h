// Declarations of functions whose module is not built yet; their bodies are in effects/effects_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Start-up entry the host calls.
void R_EnvInit();

// The heightmap terrain's clip of a moving box, for the server's entity traces.
struct TraceResult;
void R_EnvClipTrace(const vec3_t mins, const vec3_t start, const vec3_t end, TraceResult *trace);

// The particle pools, coronas and terrain as the renderer's start-up, level reset and scene use them.
void R_EnvDraw();
struct ClientEntity;
