// Declarations of functions whose module is not built yet; their bodies are in client/client_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

