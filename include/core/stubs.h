// Declarations of functions whose module is not built yet; their bodies are in core/core_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core/types.h"

// The dedicated-console bridge.
void ConBridge_Start(int hFile, int hParent, int hChild);
void ConBridge_SignalDone(); // signals the done event when the bridge runs
