// The chase camera: the view moved behind and above the player with the aim kept, pulled in to
// the wall behind; and the cycle through the normal, body and chase views.
#include "client.h"
#include "render.h"
#include <cmath>

// Chase_PlaceCamera turns the eye position in r_refdef into a camera position behind it, running
// two traces from the eye: one ahead for the pitch, one back for the position. The toggle command
// switches views purely by writing cvars.
Cvar chase_back = {"chase_back", "100"};
Cvar chase_up = {"chase_up", "16"};
Cvar chase_right = {"chase_right", "0"};
Cvar chase_active = {"chase_active", "0"};
Cvar firstperson = {"firstperson", "0"};

// The cycle runs normal, body, chase, normal; firstperson is tested first, so it wins if both
// flags are set.
static void Chase_ToggleViewMode_f() {
    if (firstperson.value != 0) {
        Cvar_Set("firstperson", "0");
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "1");
    } else if (chase_active.value == 0) {
        Cvar_Set("firstperson", "1");
        Cvar_Set("scr_ofsx", "9");
        Cvar_Set("r_drawviewmodel", "0");
    } else {
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "0");
    }
}

void Chase_Startup() {
    for (Cvar *v : {&chase_back, &chase_up, &chase_right, &chase_active, &firstperson})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("toggleviewmode", Chase_ToggleViewMode_f);
}

void Chase_PlaceCamera() {
    vec3_t forward, right, up;
    AnglesToVectors(cl.viewangles, forward, right, up);
    const float *o = r_refdef.origin;

    vec3_t spot;
    // Only x and y follow the aim; height comes from chase_up alone.
    for (int i = 0; i < 2; i++)
        spot[i] = o[i] - forward[i] * chase_back.value - right[i] * chase_right.value;
    spot[2] = o[2] + chase_up.value;

    vec3_t far, impact, normal;
    for (int i = 0; i < 3; i++)
        far[i] = o[i] + forward[i] * 4096;
    CL_TraceLineWorld(far, impact, normal, o);
    vec3_t v;
    for (int i = 0; i < 3; i++)
        v[i] = impact[i] - o[i];
    float d = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
    // Keeps the division below finite when the wall touches the eye.
    if (d < 1) d = 1;
    r_refdef.angles[0] = -atanf(v[2] / d) / (float)M_PI * 180;

    CL_TraceLineWorld(spot, impact, normal, o);
    // An impact of exactly 0 0 0 counts as nothing hit.
    if (impact[0] != 0 || impact[1] != 0 || impact[2] != 0)
        for (int i = 0; i < 3; i++)
            spot[i] = impact[i];

    // Written last, because o points into r_refdef.origin and both traces start there.
    for (int i = 0; i < 3; i++)
        r_refdef.origin[i] = spot[i];
}
