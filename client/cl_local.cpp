// The client's side of the local server: what the server and its game programs reach of the client,
// the effects, the sounds and the screen in the same process.
#include "core/localclient.h"
#include "client.h"
#include "render.h"
#include "effects.h"
#include "audio.h"
#include "server/world.h"

namespace {

int Dedicated() {
    return cls.state == ca_dedicated;
}
int Connected() {
    return cls.state == ca_connected;
}
int DemoRecording() {
    return cls.demorecording;
}
int GameKeys() {
    return key_dest == 0;
}
Model *WorldModel() {
    return cl.worldmodel;
}
double Time() {
    return cl.time;
}
int MouseButtons() {
    return in_mouseOldButtonState;
}

void PrecachedSound(int channel, int entnum, int soundindex, const vec3_t origin, float volume,
                    float attenuation) {
    sfx_t *sfx = CL_SoundForPrecacheIndex(soundindex);
    if (!sfx) return; // the client has not loaded this sound
    S_StartChannelSound(channel, entnum, sfx, origin, volume, attenuation);
}

void Sample(const char *name, const vec3_t origin) {
    S_StartChannelSound(0, -1, S_FindAndCache(name), origin, 1, 1);
}

// The loading screen's two pictures; a map without its own shows the blank ones.
void LoadingPictures(const char *mapname) {
    char pic[128];
    snprintf(pic, sizeof pic, "gfx/mapshots/%s", mapname);
    int tex = GL_LoadImageTexture(pic, 0, 0);
    if (!tex) tex = GL_LoadImageTexture("gfx/mapshots/blankpic", 0, 0);
    draw_mapNameTexture = tex;
    snprintf(pic, sizeof pic, "gfx/mapshots/%sname", mapname);
    tex = GL_LoadImageTexture(pic, 0, 0);
    if (!tex) tex = GL_LoadImageTexture("gfx/mapshots/blankname", 0, 0);
    draw_mapShotTexture = tex;
}

void ClearLevelFx() {
    CL_ClearStaticEffects();
    R_ClearCoronas();
    R_ResetFireSpawnCounter();
}

} // namespace

LocalClient local_client = {
    Dedicated,
    Connected,
    DemoRecording,
    GameKeys,
    WorldModel,
    Time,
    MouseButtons,
    CL_DropConnection,
    SCR_SetCenterText,
    PrecachedSound,
    Sample,
    R_FxParticleEffect,
    R_FxSmokePuffs,
    R_FxRedLine,
    R_FxColorLine,
    R_JaggedBoltTrail,
    R_FxClientSlot,
    V_RollForVelocity,
    CL_BuildBoxHull,
    R_EnvClipTrace,
    Menu_ItemCvars,
    PF_AddConsoleCommand,
    LoadingPictures,
    SCR_ResetCenterPrintTimer,
    ClearLevelFx,
};
