// Save games: the single-player game written to a text file and restored from it.
#pragma once
#include "core.h"

enum { SAVEGAME_VERSION = 5, SAVEGAME_COMMENT_LENGTH = 39 };

// The 39-character comment line: level name, then the kills from column 22, spaces as '_'.
void Host_BuildSaveComment(char text[SAVEGAME_COMMENT_LENGTH + 1]);
void Host_Save_f();
void Host_Load_f();
