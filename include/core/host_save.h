// Save games: the single-player game written to a text file and restored from it.
#pragma once
#include "core.h"

#include <string>
#include <vector>

enum { SAVEGAME_VERSION = 5, SAVEGAME_COMMENT_LENGTH = 39, LOADGAME_BLOCK_SIZE = 32768 };

// A save file's text read as the run-time library's formatted reader reads it: words separated by
// white space, and blocks of characters up to their closing brace.
struct SaveText {
    std::vector<char> text;
    size_t pos = 0;
    bool Word(std::string *out, size_t limit = 1023);
    bool Int(int *v);
    bool Float(float *v);
    // Every character up to and including the next '}' (the rest of the text when there is none);
    // a block that reaches LOADGAME_BLOCK_SIZE - 1 characters is fatal.
    std::string Block();
};

struct SaveHeader {
    int version;
    float parms[16];
    float skill;
    std::string mapname; // at most 255 characters
    float time;
    char styles[64][64];
};

// The lines before the globals block; false when the version is not SAVEGAME_VERSION.
bool Host_ReadSaveHeader(SaveText *in, SaveHeader *h);

// The 39-character comment line: level name, then the kills from column 22, spaces as '_'.
void Host_BuildSaveComment(char text[SAVEGAME_COMMENT_LENGTH + 1]);
void Host_Save_f();
void Host_Load_f();
