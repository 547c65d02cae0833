// What the server and its game programs reach of the client running in the same process: its state,
// the effects, sounds and centre prints a builtin shows here directly, and the client's part of a
// level change. The client fills the table; on a host without one every member is empty and each call
// below gives what a dedicated host sees.
#pragma once
#include "core/types.h"
#include "core/cvar.h"

struct Model;
struct TraceResult;

struct LocalClient {
    int (*dedicated)();     // the client stands aside for a dedicated host
    int (*connected)();     // connected to a server, the local one or another
    int (*demorecording)(); // recording a demo
    int (*gamekeys)();      // the keys go to the game, not to the console or a menu
    Model *(*worldmodel)(); // the map the client shows, null for none
    double (*time)();       // the client's clock
    int (*mousebuttons)();  // the mouse buttons held at the last input frame
    void (*disconnect)();
    void (*centerprint)(const char *text);
    // A sound from the server's precache list; nothing when the client has not loaded it.
    void (*precachedsound)(int channel, int entnum, int soundindex, const vec3_t origin, float volume,
                           float attenuation);
    void (*sample)(const char *name, const vec3_t origin); // full volume, normal attenuation
    void (*particles)(const vec3_t origin, const vec3_t dir, int color, int count);
    void (*smokepuffs)(const vec3_t origin);
    void (*redline)(const vec3_t a, const vec3_t b);
    void (*colorline)(const vec3_t a, const vec3_t color, const vec3_t b);
    void (*bolttrail)(const vec3_t a, const vec3_t b);
    void (*slotfx)(int slot, const vec3_t origin); // the client effect slots 121..172
    float (*rollforvelocity)(const vec3_t angles, const vec3_t velocity);
    void (*buildboxhull)();
    void (*envcliptrace)(const vec3_t mins, const vec3_t start, const vec3_t end, TraceResult *trace);
    void (*menuitemcvars)(int n, Cvar **label, Cvar **command);
    void (*addconsolecommand)(); // the game program's builtin
    void (*loadingpictures)(const char *mapname);
    void (*resetcenterprint)();
    void (*clearlevelfx)(); // static effects, coronas and the fire spawn count of the last level
};

extern LocalClient local_client;

inline int LC_Dedicated() {
    return local_client.dedicated ? local_client.dedicated() : 1;
}
inline int LC_Connected() {
    return local_client.connected ? local_client.connected() : 0;
}
inline int LC_DemoRecording() {
    return local_client.demorecording ? local_client.demorecording() : 0;
}
inline int LC_GameKeys() {
    return local_client.gamekeys ? local_client.gamekeys() : 1;
}
inline Model *LC_WorldModel() {
    return local_client.worldmodel ? local_client.worldmodel() : nullptr;
}
inline double LC_Time() {
    return local_client.time ? local_client.time() : 0;
}
inline int LC_MouseButtons() {
    return local_client.mousebuttons ? local_client.mousebuttons() : 0;
}
inline void LC_Disconnect() {
    if (local_client.disconnect) local_client.disconnect();
}
inline void LC_CenterPrint(const char *text) {
    if (local_client.centerprint) local_client.centerprint(text);
}
inline void LC_PrecachedSound(int channel, int entnum, int soundindex, const vec3_t origin, float volume,
                              float attenuation) {
    if (local_client.precachedsound)
        local_client.precachedsound(channel, entnum, soundindex, origin, volume, attenuation);
}
inline void LC_Sample(const char *name, const vec3_t origin) {
    if (local_client.sample) local_client.sample(name, origin);
}
inline void LC_Particles(const vec3_t origin, const vec3_t dir, int color, int count) {
    if (local_client.particles) local_client.particles(origin, dir, color, count);
}
inline void LC_SmokePuffs(const vec3_t origin) {
    if (local_client.smokepuffs) local_client.smokepuffs(origin);
}
inline void LC_RedLine(const vec3_t a, const vec3_t b) {
    if (local_client.redline) local_client.redline(a, b);
}
inline void LC_ColorLine(const vec3_t a, const vec3_t color, const vec3_t b) {
    if (local_client.colorline) local_client.colorline(a, color, b);
}
inline void LC_BoltTrail(const vec3_t a, const vec3_t b) {
    if (local_client.bolttrail) local_client.bolttrail(a, b);
}
inline void LC_SlotFx(int slot, const vec3_t origin) {
    if (local_client.slotfx) local_client.slotfx(slot, origin);
}
inline float LC_RollForVelocity(const vec3_t angles, const vec3_t velocity) {
    return local_client.rollforvelocity ? local_client.rollforvelocity(angles, velocity) : 0;
}
inline void LC_BuildBoxHull() {
    if (local_client.buildboxhull) local_client.buildboxhull();
}
inline void LC_EnvClipTrace(const vec3_t mins, const vec3_t start, const vec3_t end, TraceResult *trace) {
    if (local_client.envcliptrace) local_client.envcliptrace(mins, start, end, trace);
}
inline void LC_MenuItemCvars(int n, Cvar **label, Cvar **command) {
    *label = *command = nullptr;
    if (local_client.menuitemcvars) local_client.menuitemcvars(n, label, command);
}
inline void LC_AddConsoleCommand() {
    if (local_client.addconsolecommand) local_client.addconsolecommand();
}
inline void LC_LoadingPictures(const char *mapname) {
    if (local_client.loadingpictures) local_client.loadingpictures(mapname);
}
inline void LC_ResetCenterPrint() {
    if (local_client.resetcenterprint) local_client.resetcenterprint();
}
inline void LC_ClearLevelFx() {
    if (local_client.clearlevelfx) local_client.clearlevelfx();
}
