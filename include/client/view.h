// View effects: the per-frame view origin and angles, the colour shifts and their blend.
#pragma once
#include "core.h"

extern Cvar v_centermove, v_centerspeed, v_iyaw_cycle, v_iroll_cycle, v_ipitch_cycle, v_iyaw_level,
    v_iroll_level, v_ipitch_level, v_idlescale, crosshair, cl_crossx, cl_crossy, gl_cshiftpercent, scr_ofsx,
    scr_ofsy, scr_ofsz, cl_rollspeed, cl_rollangle, cl_bob, cl_bobcycle, cl_bobup, cl_bobq2, cl_stepsound,
    gl_fademodels, v_kicktime, v_kickroll, v_kickpitch, v_gamma;

extern float v_blend[4]; // red, green, blue, alpha in 0..1: the screen blend of the renderer
extern float v_dmg_time, v_dmg_roll, v_dmg_pitch;
extern float v_oldz; // stair smoothing height

struct ColorShift;
extern ColorShift cshift_empty; // empty and solid contents; `v_cshift` sets it
extern const ColorShift cshift_water, cshift_slime, cshift_lava;

void V_Startup();
void V_DrawView();
void V_ReadDamageMessage();
void V_RefreshBlend();
void V_SelectContentsShift(int contents);
void V_MixColorShifts();
float V_RollForVelocity(const vec3_t angles, const vec3_t velocity);
void V_HaltPitchDrift();
void V_Centerview_f();
// The view steps, split out in the order V_DrawView runs them.
float V_ComputeBob();
void V_AutoPitchDrift();
void V_ComputeViewDef();
void V_IntermissionView();
// The message parser's name for the damage reader.
inline void V_ParseDamage() {
    V_ReadDamageMessage();
}
