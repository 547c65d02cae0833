// Reading what every client sent (moves, string commands, keepalives, disconnects) and turning each
// spawned player's move into a wish velocity: ground friction and acceleration, swimming, air control,
// no-clip flight and the water-jump push.
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "net.h"

#include <cmath>
#include <cstring>
#include <strings.h>

// Reads the waiting messages of each active client, runs the commands it may use, stores its move
// and turns that move into a new velocity for a spawned player. The movement functions take no
// player: they read the edict through sv_player and the move through host_client, so both must
// name the same client first, as SV_RunAllClients arranges. SV_ComputeIdealPitch needs just
// sv_player, which SV_WritePlayerState swaps in for the call.
edict *sv_player;

namespace {

struct AllowedCommand {
    const char *word;
    int length;
};

// A client's string command must begin with one of these words.
constexpr AllowedCommand allowedCommands[] = {
    {"status", 6},   {"god", 3},  {"notarget", 8}, {"fly", 3},  {"name", 4},  {"noclip", 6}, {"say", 3},
    {"say_team", 8}, {"tell", 4}, {"color", 5},    {"kill", 4}, {"pause", 5}, {"spawn", 5},  {"begin", 5},
    {"prespawn", 8}, {"kick", 4}, {"ping", 4},     {"give", 4}, {"ban", 3},   {"zcexec", 6},
};

// The command word itself must be one of the allowed words: another registered command that merely
// starts like one ("statusbar", "godlike") is the server's own and never the client's to run.
bool CommandWordAllowed(const char *text) {
    while (*text == ' ' || *text == '\t')
        text++;
    // The word's full length must match: "statusbar" has 9 characters, so it does not pass as
    // "status" with 6.
    size_t n = 0;
    while (text[n] && text[n] != ' ' && text[n] != '\t' && text[n] != '\n' && text[n] != '\r')
        n++;
    for (const AllowedCommand &c : allowedCommands)
        if (strlen(c.word) == n && !strncasecmp(text, c.word, n)) return true;
    return false;
}

PrWord *PlayerVars() {
    return ED_Vars(sv_player);
}

float *Vec(PrWord *v, int word) {
    return &v[word].f;
}

// Working values of the move in progress, overwritten for the next player. sv_onground is set in
// SV_ClientMovement and must be current before SV_AirMoveClient picks ground or air movement.
vec3_t sv_forward, sv_right, sv_up;
vec3_t sv_wishdir;
float sv_wishspeed;
bool sv_onground;

} // namespace

// Compares just the first letters, so "statusbar" passes here; SV_ReadClientMessage therefore also
// asks CommandWordAllowed. Leading blanks are not skipped, so " god" fails.
int SV_ClientCommandAllowed(const char *text) {
    for (const AllowedCommand &c : allowedCommands)
        if (!strncasecmp(text, c.word, c.length)) return 1;
    return 0;
}

// The reads must follow the order in which the client wrote the move, since the message has no
// field markers.
void SV_ReadMoveMessage(ServerClient *client) {
    PrWord *v = ED_Vars(client->edict);
    float clientTime = MSG_GetFloat();
    // A ring of the last 16 samples: with num_pings at 17, slot 1 is overwritten.
    client->ping_times[client->num_pings % 16] = (float)(sv.time - clientTime);
    client->num_pings++;
    for (int i = 0; i < 3; i++) {
        float a = impaim.value == 0 ? MSG_GetAngle() : MSG_GetFloat();
        v[SVF_V_ANGLE + i].f = a;
        client->cmd.viewangles[i] = a;
    }
    client->cmd.forwardmove = (float)MSG_GetShort();
    client->cmd.sidemove = (float)MSG_GetShort();
    client->cmd.upmove = (float)MSG_GetShort();
    int bits = MSG_GetByte();
    v[SVF_BUTTON0].f = (float)(bits & 1);
    v[SVF_BUTTON2].f = (float)((bits & 2) >> 1);
    int impulse = MSG_GetByte();
    // Zero does not overwrite, so an impulse from one message survives a later move read in the
    // same frame without one.
    if (impulse) v[SVF_IMPULSE].f = (float)impulse;
}

// Reads until no message is left and returns 1. A return of 0, on a failed connection, a bad
// message or a disconnect, makes SV_RunAllClients remove the client.
int SV_ReadClientMessage() {
    for (;;) {
        int ret = NET_GetMessage(host_client->netconnection);
        if (ret == -1) {
            Sys_DedicatedPrintf("SV_ReadClientMessage: NET_GetMessage failed\n");
            return 0;
        }
        if (!ret) return 1;
        MSG_StartReading();
        host_client->last_message = host_realtime;
        for (;;) {
            // Checked again before each command, since the one just run may have ended this
            // client's connection.
            if (!host_client->active) return 0;
            if (msg_badread) {
                Sys_DedicatedPrintf("SV_ReadClientMessage: badread\n");
                return 0;
            }
            int cmd = MSG_GetChar();
            if (cmd == -1) break; // the end of this message
            switch (cmd) {
            case clc_nop: Sys_DedicatedPrintf("clc_nop\n"); break;
            case clc_disconnect: return 0;
            case clc_move: SV_ReadMoveMessage(host_client); break;
            case clc_stringcmd: {
                char line[1024];
                NET_CopyText(line, sizeof line, MSG_GetString());
                // Leaves the switch alone; the test at the top of the loop then reports the bad
                // read and gives up the client.
                if (msg_badread) break;
                if (SV_ClientCommandAllowed(line) && CommandWordAllowed(line))
                    Cmd_ExecuteText(src_client, line);
                else
                    Con_DevPrint("%s tried to %s\n", host_client->name, line);
                break;
            }
            default:
                Sys_DedicatedPrintf("SV_ReadClientMessage: unknown command char, val %d\n", cmd);
                return 0;
            }
        }
    }
}

void SV_RunAllClients() {
    if (!svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        host_client = &svs.clients[i];
        if (!host_client->active) continue;
        sv_player = host_client->edict;
        if (!SV_ReadClientMessage()) {
            SV_RemoveClient(0);
            continue;
        }
        if (!host_client->spawned) {
            // Clears moves received before spawning, so that none of them is acted on later.
            memset(&host_client->cmd, 0, sizeof host_client->cmd);
            continue;
        }
        // With a single client slot, movement also stops while LC_GameKeys() is false; with more
        // slots it goes on.
        if (!sv.paused && (svs.maxclients > 1 || LC_GameKeys())) SV_ClientMovement();
    }
}

// ---- movement ----

void SV_DecayPunchAngle() {
    // The kick fades by 10 units a second without changing direction: a length of 2 becomes 1.5
    // after 0.05 seconds. The floor at 0 keeps it from swinging to the other side.
    float *punch = Vec(PlayerVars(), SVF_PUNCHANGLE);
    float len = NormalizeVector(punch);
    len -= 10 * (float)host_frametime;
    if (len < 0) len = 0;
    VectorScale(punch, len, punch);
}

void SV_ApplyWaterJump() {
    PrWord *v = PlayerVars();
    // The jump ends when its time has passed or the player is out of the water. The push is still
    // applied on that last frame, and vertical velocity is left alone.
    if (sv.time > v[SVF_TELEPORT_TIME].f || !v[SVF_WATERLEVEL].f) {
        v[SVF_FLAGS].f = (float)(Q_FloatToInt(v[SVF_FLAGS].f) & ~FL_WATERJUMP);
        v[SVF_TELEPORT_TIME].f = 0;
    }
    v[SVF_VELOCITY].f = v[SVF_MOVEDIR].f;
    v[SVF_VELOCITY + 1].f = v[SVF_MOVEDIR + 1].f;
}

void SV_SwimMove() {
    PrWord *v = PlayerVars();
    const auto &cmd = host_client->cmd;
    AnglesToVectors(Vec(v, SVF_V_ANGLE), sv_forward, sv_right, sv_up);
    vec3_t wishvel;
    for (int i = 0; i < 3; i++)
        wishvel[i] = sv_forward[i] * cmd.forwardmove + sv_right[i] * cmd.sidemove;
    // With no input at all the swimmer sinks slowly.
    if (!cmd.forwardmove && !cmd.sidemove && !cmd.upmove)
        wishvel[2] -= 60;
    else
        wishvel[2] += cmd.upmove;
    float wishspeed = VectorLength(wishvel);
    if (wishspeed > sv_maxspeed.value) {
        VectorScale(wishvel, sv_maxspeed.value / wishspeed, wishvel);
        wishspeed = sv_maxspeed.value;
    }
    // Swimming reaches 0.7 of the capped speed: 320 becomes 224. wishvel can keep its length, as
    // it is normalized before use.
    wishspeed *= 0.7f;

    float *velocity = Vec(v, SVF_VELOCITY);
    float speed = VectorLength(velocity);
    float newspeed = 0;
    if (speed) {
        newspeed = speed - (float)host_frametime * speed * sv_friction.value;
        if (newspeed < 0) newspeed = 0;
        VectorScale(velocity, newspeed / speed, velocity);
    }
    if (!wishspeed) return;
    // The swimmer's whole speed counts here, not the part along the wish direction as in
    // SV_GroundAccelerate.
    float addspeed = wishspeed - newspeed;
    if (addspeed <= 0) return;
    NormalizeVector(wishvel);
    float accelspeed = sv_accelerate.value * wishspeed * (float)host_frametime;
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; i++)
        velocity[i] += accelspeed * wishvel[i];
}

void SV_GroundFriction() {
    PrWord *v = PlayerVars();
    float *vel = Vec(v, SVF_VELOCITY);
    float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
    // Stops a very slow player outright, which also keeps the divisions by speed below away from
    // zero.
    if (speed < 1) {
        vel[0] = 0;
        vel[1] = 0;
        return;
    }
    const float *origin = Vec(v, EV_ORIGIN);
    vec3_t start, stop;
    // Probes from foot level 16 units ahead down to 34 below. Reaching the end without a hit means
    // a ledge, and edgefriction then scales the friction.
    start[0] = stop[0] = origin[0] + vel[0] / speed * 16;
    start[1] = stop[1] = origin[1] + vel[1] / speed * 16;
    start[2] = origin[2] + v[SVF_MINS + 2].f;
    stop[2] = start[2] - 34;
    TraceResult trace = SV_TraceMove(start, vec3_origin, vec3_origin, stop, MOVE_NOMONSTERS, sv_player);
    float friction = trace.fraction == 1.0f ? sv_friction.value * edgefriction.value : sv_friction.value;
    // Below the stop speed the loss no longer shrinks with speed, so the player comes to rest.
    // With stop speed 100, friction 4 and 0.05 seconds, 50 drops to 30, while 200 drops to 160.
    float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
    float newspeed = speed - (float)host_frametime * control * friction;
    if (newspeed < 0) newspeed = 0;
    VectorScale(vel, newspeed / speed, vel);
}

void SV_GroundAccelerate(const vec3_t wishdir, float wishspeed) {
    float *vel = Vec(PlayerVars(), SVF_VELOCITY);
    // Only the speed along wishdir counts: at 300 of a wished 320, at most 20 is added, however
    // large the acceleration.
    float addspeed = wishspeed - DotProduct(vel, wishdir);
    if (addspeed <= 0) return;
    float accelspeed = sv_accelerate.value * (float)host_frametime * wishspeed;
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; i++)
        vel[i] += accelspeed * wishdir[i];
}

void SV_AirAccel(const vec3_t wishveloc) {
    float *vel = Vec(PlayerVars(), SVF_VELOCITY);
    vec3_t dir = {wishveloc[0], wishveloc[1], wishveloc[2]};
    float wishspd = NormalizeVector(dir);
    // The cap of 30 limits the speed gained along the wish direction, while the rate below uses
    // the full wish speed. Pushing sideways to the motion can thus still add up to 30, which gives
    // control in the air.
    float capped = wishspd > 30 ? 30 : wishspd;
    float addspeed = capped - DotProduct(vel, dir);
    if (addspeed <= 0) return;
    float accelspeed = sv_accelerate.value * wishspd * (float)host_frametime;
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; i++)
        vel[i] += accelspeed * dir[i];
}

void SV_AirMoveClient() {
    PrWord *v = PlayerVars();
    AnglesToVectors(Vec(v, EV_ANGLES), sv_forward, sv_right, sv_up);
    float fmove = host_client->cmd.forwardmove;
    float smove = host_client->cmd.sidemove;
    // No backing out of a teleporter while its push lasts.
    if (sv.time < v[SVF_TELEPORT_TIME].f && fmove < 0) fmove = 0;
    vec3_t wishvel;
    for (int i = 0; i < 3; i++)
        wishvel[i] = sv_forward[i] * fmove + sv_right[i] * smove;
    if (Q_FloatToInt(v[EV_MOVETYPE].f) != MOVETYPE_WALK)
        wishvel[2] = host_client->cmd.upmove;
    else
        wishvel[2] = 0;
    VectorCopy(wishvel, sv_wishdir);
    sv_wishspeed = NormalizeVector(sv_wishdir);
    if (sv_wishspeed > sv_maxspeed.value) {
        VectorScale(wishvel, sv_maxspeed.value / sv_wishspeed, wishvel);
        sv_wishspeed = sv_maxspeed.value;
    }
    // No-clip flight takes the wish velocity as it is, with no friction or acceleration.
    if (Q_FloatToInt(v[EV_MOVETYPE].f) == MOVETYPE_NOCLIP) {
        VectorCopy(wishvel, Vec(v, SVF_VELOCITY));
    } else if (sv_onground) {
        SV_GroundFriction();
        SV_GroundAccelerate(sv_wishdir, sv_wishspeed);
    } else {
        SV_AirAccel(wishvel);
    }
}

void SV_ClientMovement() {
    PrWord *v = PlayerVars();
    if (Q_FloatToInt(v[EV_MOVETYPE].f) == MOVETYPE_NONE) return;
    sv_onground = (Q_FloatToInt(v[SVF_FLAGS].f) & FL_ONGROUND) != 0;
    // Done before the health test, so the kick fades for dead players too.
    SV_DecayPunchAngle();
    if (v[EV_HEALTH].f <= 0) return;

    float *angles = Vec(v, EV_ANGLES);
    const float *viewangles = Vec(v, SVF_V_ANGLE);
    const float *punch = Vec(v, SVF_PUNCHANGLE);
    // The roll is worked out from the angles before pitch and yaw are updated below.
    angles[2] = LC_RollForVelocity(angles, Vec(v, SVF_VELOCITY)) * 4;
    // While fixangle is set the program's own angles stand, until SV_WritePlayerState has sent
    // them and cleared the field. Otherwise the body takes a third of the view pitch, reversed: 30
    // gives -10.
    if (!v[SVF_FIXANGLE].f) {
        angles[0] = -(viewangles[0] + punch[0]) / 3;
        angles[1] = viewangles[1] + punch[1];
    }

    int flags = Q_FloatToInt(v[SVF_FLAGS].f);
    if (flags & FL_WATERJUMP) {
        SV_ApplyWaterJump();
        return;
    }
    if (v[SVF_WATERLEVEL].f >= 2 && Q_FloatToInt(v[EV_MOVETYPE].f) != MOVETYPE_NOCLIP) {
        SV_SwimMove();
        return;
    }
    SV_AirMoveClient();
}

// Samples the floor at six points 36 to 96 units ahead and sets a pitch for regular stairs or
// slopes. The early returns for walls, drops and uneven ground leave the previous pitch in place.
void SV_ComputeIdealPitch() {
    if (!sv_player || !sv.worldmodel) return;
    PrWord *v = PlayerVars();
    if (!(Q_FloatToInt(v[SVF_FLAGS].f) & FL_ONGROUND)) return;
    float angleval = v[EV_ANGLES + 1].f * (float)M_PI * 2 / 360;
    float sinval = std::sin(angleval), cosval = std::cos(angleval);
    float z[6];
    const float *origin = Vec(v, EV_ORIGIN);
    for (int i = 0; i < 6; i++) {
        vec3_t top, bottom;
        top[0] = origin[0] + cosval * (i + 3) * 12;
        top[1] = origin[1] + sinval * (i + 3) * 12;
        top[2] = origin[2] + v[SVF_VIEW_OFS + 2].f;
        bottom[0] = top[0];
        bottom[1] = top[1];
        bottom[2] = top[2] - 160;
        TraceResult tr = SV_TraceMove(top, vec3_origin, vec3_origin, bottom, MOVE_NOMONSTERS, sv_player);
        if (tr.allsolid) return;
        if (tr.fraction == 1) return;
        z[i] = top[2] + tr.fraction * (bottom[2] - top[2]);
    }
    float dir = 0;
    int steps = 0;
    for (int j = 1; j < 6; j++) {
        float step = (float)(int)(z[j] - z[j - 1]);
        if (step > -0.1f && step < 0.1f) continue;
        // Level stretches are skipped, but the steps that remain must agree in height and
        // direction.
        if (dir && (step - dir > 0.1f || step - dir < -0.1f)) return;
        steps++;
        dir = step;
    }
    if (!dir) {
        v[SVF_IDEALPITCH].f = 0;
        return;
    }
    // One step alone is not treated as stairs. Two or more rises of 8 with a scale of 0.8 give
    // -6.4.
    if (steps < 2) return;
    v[SVF_IDEALPITCH].f = -dir * sv_idealpitchscale.value;
}
