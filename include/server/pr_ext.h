// The extension builtins beyond the standard set: strings, text files in the game directory, cvars
// and commands (pr_ext.cpp); HUD pictures, effects, temporary entities and the extension query
// (pr_ext_fx.cpp); random vectors, edict counts, line of sight, angle wrap and radius damage
// (pr_ext_ents.cpp).
#pragma once
#include "core.h"
#include <cstdint>
#include <string>

// String values of the texts these builtins own: the concatenation buffer, the zone copies of
// builtin 79 and positions in the scan buffer. They lie above every value of the engine string
// table, which stops short of this base.
constexpr int32_t PR_EXT_STRING_BASE = 0x70000000;
constexpr int32_t PR_EXT_CONCAT_STRING = PR_EXT_STRING_BASE;           // the concatenation buffer
constexpr int32_t PR_EXT_ZONE_STRINGS = PR_EXT_STRING_BASE + 1;        // zone copy n is this + n
constexpr int32_t PR_EXT_MAX_ZONE_STRINGS = 65536;                     // live zone copies at one time
constexpr int32_t PR_EXT_SCAN_STRINGS = PR_EXT_STRING_BASE + 0x100000; // scan position p is this + p
enum : int {
    PR_SCAN_BUFFER_SIZE = 0x81300,
    PR_EXT_MAX_FILES = 256, // program file handles 1..255
    PR_DATAGRAM_GUARD = 7984,
};

// The text of one of the values above ("" for a value that names nothing, such as a freed copy).
const char *PR_ExtensionString(int32_t value);

// The extension names a game program can query, blank-separated with a blank after the last.
const char *PR_ExtensionNameList();

// Closes every file the game programs opened (tests and shutdown).
void PR_CloseProgramFiles();

// The formatted scan of builtin 93: text by format into at most three floats (the float conversions
// only; any other conversion ends the scan).
void PR_ScanFloats(const char *text, const char *format, float out[3]);
// Builtin 112's search of a text: the word after `key` inside the section that the word `section`
// starts (both without regard to case); "error" when the section ends first or the text has no word;
// the last word of the text when neither is found.
std::string PR_FindSectionKey(const std::string &text, const char *section, const char *key);

// ---- builtins of slots 79-119 and 173-175 (pr_ext.cpp) ----
void PF_StringToZone();
void PF_FreeZoneString();
void PF_StringLength();
void PF_ConcatStrings();
void PF_Substring();
void PF_StringToFloat();
void PF_StringToVector();
void PF_FileOpen();
void PF_FileClose();
void PF_FileReadLine();
void PF_FileWrite();
void PF_HasPrefix();
void PF_ScanVector();
void PF_SpreadString();
void PF_SetNumberedGlobal();
void PF_ExecOnClient();
void PF_CvarString();
void PF_ReadSectionKey();
void PF_LoadScanBuffer();
void PF_SearchScanBuffer();
void PF_MenuItemToCvars();
void PF_SetCvarString();
void PF_ExecuteCommandNow();
// Non-zero while builtin 175 runs console text.
extern int pr_commandNowDepth;

// ---- builtins of slots 99, 104-117 and 121-172 (pr_ext_fx.cpp) ----
void PF_CheckExtension();
void PF_ShowPicAll();
void PF_HidePicAll();
void PF_MovePicAll();
void PF_ChangePicAll();
void PF_ShowPicClient();
void PF_HidePicClient();
void PF_MovePicClient();
void PF_ChangePicClient();
void PF_CustomEffect();
void PF_TempEntity();
void PF_ClientEffect();
// The client effect of slot n (121-172): a spawner of the local view at the first parameter.
void PF_ClientFxSlot(int slot);
template <int N> void PF_ClientFx() {
    PF_ClientFxSlot(N);
}

// ---- builtins of slots 90, 91 and 100-103 (pr_ext_ents.cpp) ----
void PF_RandomVector();
void PF_EdictCount();
void PF_EntityVisible();
void PF_VisibleFromSelf();
void PF_AngleModulo();
void PF_RadiusDamage();
