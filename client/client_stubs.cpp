// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "client.h"
#include "render.h"


void M_Menu_Edit_f() {}   // stub: the menu editor
void M_Edit_Draw() {}     // stub: the menu editor
void M_Edit_Key(int) {}   // stub: the menu editor

const char *CL_ParseMacroString(const char *text) { return text; } // stub: chat macros
void CL_BuildBoxHull() {} // stub: client collision traces
// stub: client collision traces; the world's hull 0 only, without the brush entities
float CL_TraceSegment(const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal, int) {
    if (!cl.worldmodel) return 1;
    vec3_t hit, plane;
    float fraction = CL_TraceLineWorld(end, hit, plane, start);
    if (impact) VectorCopy(hit, impact);
    if (normal) VectorCopy(plane, normal);
    return fraction;
}
void CL_CheckMessageTriggers(const char *) {} // stub: message triggers
void CL_CheckHealthTriggers(int) {}           // stub: health triggers
void CL_RunEventAlias(const char *) {}        // stub: event aliases
void CL_ClearLocations() {}                   // stub: location files
void CL_LoadLocFile(const char *, int) {}     // stub: location files
void CL_RegisterMacros() {}                   // stub: chat macros
void CL_Loadloc_f() {}                        // stub: location files
void CL_MsgTrigger_f() {}                     // stub: message triggers
void CL_UpdateTempEffects() {}                // stub: beams and static effects
void CL_ClearTempEffects() {}                 // stub: beams and static effects
void CL_PrecacheTempEffects() {}              // stub: temporary-effect sounds and models
// stub: the entity relink (interpolation, effects, trails); until then each entity stands where the
// latest message put it, so the view follows the player.
void CL_RefreshEntities() {
    for (int i = 1; i < cl.num_entities && i < MAX_EDICTS_CL; i++) {
        ClientEntity *ent = &cl_entities[i];
        if (!ent->model || ent->msgtime != cl.mtime[0]) continue;
        VectorCopy(ent->msg_origins[0], ent->origin);
        VectorCopy(ent->msg_angles[0], ent->angles);
    }
}
const char *CL_MacroLocation() { return "somewhere"; } // stub: location files
void AM_DrawMinimap() {}   // stub: the automap (needs client collision traces)
void AM_RunAutomap_f() {}  // stub: the automap and waypoint grid fill
void AM_WpStart_f() {}     // stub: the waypoint grid
// stub: temporary entities; each type's payload is consumed so the message stays in step
void CL_ParseTEnt() {
    auto coords = [](int n) {
        for (int i = 0; i < 3 * n; i++)
            MSG_GetCoord();
    };
    auto bytes = [](int n) {
        for (int i = 0; i < n; i++)
            MSG_GetByte();
    };
    int type = MSG_GetByte();
    Con_DevPrint("Temporary entity %i\n", type);
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
    case 19: case 20: case 21: case 22: case 50: case 51: coords(1); break;
    case 5: case 6: case 9: case 13: case 47: MSG_GetShort(); coords(2); break;
    case 12: coords(1); bytes(2); break;
    case 14: case 15: coords(2); MSG_GetShort(); break;
    case 17: case 46: coords(3); break;
    case 18: coords(3); bytes(6); break;
    case 48: MSG_GetShort(); coords(2); bytes(1); MSG_GetString(); break;
    case 49: bytes(1); coords(2); bytes(5); break;
    case 52: coords(3); bytes(2); break;
    default: break;
    }
}
void CL_ClearStaticEffects() {} // stub: static effects and projectiles
void CL_ModelAutoEffects(int, int, int, int, ClientEntity *) {} // stub: the relink's automatic model effects
