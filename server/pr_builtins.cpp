// The builtin table: the 176 engine functions that programs call by number. The standard builtins'
// slots are filled at server start-up; until then they hold PF_BeforeStartup.
#include "server.h"
#include "core/localclient.h"
#include "server/pr_args.h"
#include "server/pr_ext.h"

#include <cmath>
#include <cstring>

// Joins string parameters for print-like builtins and holds the table through which programs reach
// engine functions by number. pr_builtins is built from BuiltinAt and SlotBuiltin, and its index
// is the builtin's number; the slots that start as PF_BeforeStartup are overwritten later by
// PR_RegisterStandardBuiltins. Builtins take their arguments through Parm and leave a result in
// the globals from OFS_RETURN on. The joined text lies in one static buffer, so the next join
// overwrites it.
const char *PR_JoinStringParms(int first) {
    static char out[256];
    out[0] = 0;
    size_t len = 0;
    for (int i = first; i < pr_argc && i < MAX_PARMS; i++) {
        const char *s = PR_GetString(Parm(i)->i);
        size_t n = strlen(s);
        // Clips to the 255 characters that leave room for the terminator: with 250 in place, a
        // string of 10 adds 5, and later ones add 0.
        if (len + n > sizeof out - 1) n = sizeof out - 1 - len;
        memcpy(out + len, s, n);
        len += n;
        out[len] = 0;
    }
    return out;
}

namespace {

void PF_Unimplemented() {
    PR_ProgramError("unimplemented builtin");
}

// The standard builtins' slots: the server start-up puts their builtins in (PR_RegisterStandardBuiltins);
// until then a call returns zero.
void PF_BeforeStartup() {
    // Three words are cleared because a vector result takes three.
    pr_globals[OFS_RETURN].i = pr_globals[OFS_RETURN + 1].i = pr_globals[OFS_RETURN + 2].i = 0;
}

void PF_BreakTrap() {
    Con_PrintFormatted("break statement\n");
}

void PF_DeveloperPrint() {
    Con_DevPrint("%s", PR_JoinStringParms(0));
}

void PF_FloatToString() {
    float v = Parm(0)->f;
    char text[PR_TEMP_STRING_SIZE];
    // The range test comes first so that the cast to int stays defined; 5.0 prints as "5".
    if (std::fabs(v) < 2147483648.0f && v == std::trunc(v)) {
        snprintf(text, sizeof text, "%d", (int)v);
    } else {
        snprintf(text, sizeof text, "%1f", v);
        if (strchr(text, '.')) {
            size_t n = strlen(text);
            // Trims the six default decimals but keeps one digit after the point: 2.5 goes from
            // "2.500000" to "2.5", and 0.0000001 ends as "0.0".
            while (n > 0 && text[n - 1] == '0' && text[n - 2] != '.')
                text[--n] = 0;
        }
    }
    pr_globals[OFS_RETURN].i = PR_SetTempString(text);
}

void PF_PrintAllEdicts() {
    ED_PrintEdicts();
}

void PF_StatementTraceOn() {
    pr_trace = 1;
}

void PF_StatementTraceOff() {
    pr_trace = 0;
}

void PF_PrintEdict() {
    ED_Describe(PROG_TO_EDICT(Parm(0)->i));
}

void PF_ReturnFirstParm() {
    // Copying three words serves a scalar and a vector alike.
    for (int i = 0; i < 3; i++)
        pr_globals[OFS_RETURN + i] = Parm(0)[i];
}

void PF_SpawnEdict() {
    pr_globals[OFS_RETURN].i = EDICT_TO_PROG(ED_Alloc());
}

void PF_CvarValue() {
    Cvar *var = Cvar_Find(PR_GetString(Parm(0)->i));
    // An unknown variable reads as 0, the same as one set to 0.
    ReturnFloat(var ? var->value : 0);
}

constexpr builtin_t BuiltinAt(int n) {
    switch (n) {
    case 0:
    case 5:
    case 33:
    case 39:
    case 42:
    case 50:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 71:
    case 98:
    case 119: return PF_Unimplemented;
    case 6: return PF_BreakTrap;
    case 14: return PF_SpawnEdict;
    case 25: return PF_DeveloperPrint;
    case 26: return PF_FloatToString;
    case 28: return PF_PrintAllEdicts;
    case 29: return PF_StatementTraceOn;
    case 30: return PF_StatementTraceOff;
    case 31: return PF_PrintEdict;
    case 45: return PF_CvarValue;
    case 68:
    case 77: return PF_ReturnFirstParm;
    case 79: return PF_StringToZone;
    case 80: return PF_FreeZoneString;
    case 81: return PF_StringLength;
    case 82: return PF_ConcatStrings;
    case 83: return PF_Substring;
    case 84: return PF_StringToFloat;
    case 85: return PF_StringToVector;
    case 86: return PF_FileOpen;
    case 87: return PF_FileClose;
    case 88: return PF_FileReadLine;
    case 89: return PF_FileWrite;
    case 90: return PF_RandomVector;
    case 91: return PF_EdictCount;
    case 92: return PF_HasPrefix;
    case 93: return PF_ScanVector;
    case 94: return PF_SpreadString;
    case 95: return PF_SetNumberedGlobal;
    case 96: return PF_ExecOnClient;
    case 97: return PF_CvarString;
    case 99: return PF_CheckExtension;
    case 100: return PF_EntityVisible;
    case 101: return PF_VisibleFromSelf;
    case 102: return PF_AngleModulo;
    case 103: return PF_RadiusDamage;
    case 104: return PF_ShowPicAll;
    case 105: return PF_HidePicAll;
    case 106: return PF_MovePicAll;
    case 107: return PF_ChangePicAll;
    case 108: return PF_ShowPicClient;
    case 109: return PF_HidePicClient;
    case 110: return PF_MovePicClient;
    case 111: return PF_ChangePicClient;
    case 112: return PF_ReadSectionKey;
    case 113: return PF_CustomEffect;
    case 114: return PF_LoadScanBuffer;
    case 115: return PF_SearchScanBuffer;
    case 116: return PF_TempEntity;
    case 117: return PF_ClientEffect;
    case 118: return PF_MenuItemToCvars;
    case 120: return PF_EngineEntityThink;
    case 173: return LC_AddConsoleCommand;
    case 174: return PF_SetCvarString;
    case 175: return PF_ExecuteCommandNow;
    // The numbers that get here are the slots PR_RegisterStandardBuiltins fills. Keep the two
    // lists in step: a number in neither would go on returning zero without any error.
    default: return PF_BeforeStartup;
    }
}

// The client effect slots each have a builtin of their own that knows its slot.
template <int N> constexpr builtin_t SlotBuiltin() {
    // The choice is made at compile time, so PF_ClientFx is instantiated here only for the 52
    // slots 121 to 172.
    if constexpr (N >= 121 && N <= 172)
        return PF_ClientFx<N>;
    else
        return BuiltinAt(N);
}

} // namespace

// Eleven blocks of 16 give entries 0 to 175; the position is the builtin number, so an entry
// cannot be dropped without shifting the rest.
builtin_t pr_builtins[PR_NUM_BUILTINS] = {
#define B4(n) SlotBuiltin<n>(), SlotBuiltin<n + 1>(), SlotBuiltin<n + 2>(), SlotBuiltin<n + 3>()
#define B16(n) B4(n), B4(n + 4), B4(n + 8), B4(n + 12)
    B16(0), B16(16), B16(32), B16(48), B16(64), B16(80), B16(96), B16(112), B16(128), B16(144), B16(160),
#undef B16
#undef B4
};
const int pr_numbuiltins = PR_NUM_BUILTINS;
