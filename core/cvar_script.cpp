// Cvar scripting commands: arithmetic, toggles and texts computed with cvars.
#include "core.h"

void Cvar_InitCommands() {}
