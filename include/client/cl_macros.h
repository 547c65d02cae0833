// Chat macros, message triggers, event aliases and location files: the team-play conveniences
// between the console and the chat text.
#pragma once
#include "core.h"

enum {
    MAX_MACRO_STRING = 1024, // the expansion buffer, terminator included
    MAX_LOC_ENTRIES = 1024,
    MAX_LOC_NAME = 32,
    MAX_TRIGGER_NAME = 32,
    MAX_TRIGGER_TEXT = 64,
};

// One "$" name; the text its function returns is valid until the next macro function runs.
struct ChatMacro {
    ChatMacro *next;
    const char *name;
    const char *(*func)();
};

struct MessageTrigger {
    char name[MAX_TRIGGER_NAME]; // the alias run when the text matches
    char string[MAX_TRIGGER_TEXT];
    MessageTrigger *next;
};

// Coordinates in the file's units, eighths of a map unit.
struct LocEntry {
    float x, y, z;
    char name[MAX_LOC_NAME];
};

extern ChatMacro *cmd_macros;          // newest first
extern MessageTrigger *cl_triggerlist; // newest first
extern LocEntry cl_locs[MAX_LOC_ENTRIES];
extern int cl_numlocs;
// Event state: the last health seen (a new map resets it to 0), the whole second of real time of the
// last death (0 = none yet) and where it happened.
extern int cl_lasthealth;
extern int cl_deathtime;
extern char cl_deathlocation[MAX_LOC_NAME];

const char *CL_ParseMacroString(const char *text);
void Cmd_AddMacro(const char *name, const char *(*func)());
void CL_RegisterMacros();
void CL_CheckMessageTriggers(const char *text);
void CL_CheckHealthTriggers(int health);
void CL_RunEventAlias(const char *name);
void CL_ClearLocations();
void CL_LoadLocFile(const char *name, int quiet);
// Parses location text of the given length (it may stop earlier at a 0 byte) into the table,
// which the caller has emptied; returns the entry count.
int CL_ParseLocText(const char *text, int length);
const char *CL_MacroLocation();
const char *CL_MacroAimLocation();
const char *CL_MacroAimTarget();
int CL_BestWeaponItem();
void CL_Loadloc_f();
void CL_MsgTrigger_f();
