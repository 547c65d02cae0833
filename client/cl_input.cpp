// Client input: button commands, impulses, the move command built from them and the move message.
#include "client.h"
#include "client/cl_input.h"
#include "client/cl_main.h"
#include "net/net.h"
#include "server.h"
#include "server/sv_main.h"

#include <cmath>
#include <utility>

// Key commands record presses and releases in in_buttons, and once per frame these become view
// angles, a move command and finally a message to the server. State bit 1 means held, 2 pressed
// and 4 released since the last read. CL_ButtonFraction clears the last two as it reads, so a
// second read in the same frame gives a different answer. CL_BuildBaseMove must therefore run once
// per frame, before CL_SendMove.
KeyButton in_buttons[NUM_BUTTONS];
int in_impulse;
int in_rememberedImpulse;

Cvar cl_upspeed = {"cl_upspeed", "200", 1};
Cvar cl_forwardspeed = {"cl_forwardspeed", "200", 1};
Cvar cl_backspeed = {"cl_backspeed", "200", 1};
Cvar cl_sidespeed = {"cl_sidespeed", "350", 1};
Cvar cl_movespeedkey = {"cl_movespeedkey", "2.0"};
Cvar cl_yawspeed = {"cl_yawspeed", "140"};
Cvar cl_pitchspeed = {"cl_pitchspeed", "150"};
Cvar cl_anglespeedkey = {"cl_anglespeedkey", "1.5"};
Cvar cl_autoimpulse = {"cl_autoimpulse", "0"};

namespace {

// The position in this list is the button number, so the order must match the BTN_ constants.
constexpr const char *button_names[NUM_BUTTONS] = {
    "moveup",  "movedown", "left",      "right",   "forward", "back",   "lookup", "lookdown",
    "strafe",  "moveleft", "moveright", "speed",   "attack",  "use",    "jump",   "klook",
    "button3", "button4",  "button5",   "button6", "button7", "button8"};

const char *KeyArg() {
    return cmd_argc > 1 ? Cmd_ArgAt(1) : nullptr;
}

// One handler pair per button: the command table takes plain functions.
template <int B> void ButtonDown() {
    CL_KeyDown(&in_buttons[B], KeyArg());
}
template <int B> void ButtonUp() {
    CL_KeyUp(&in_buttons[B], KeyArg());
}

template <int... B> void RegisterButtons(std::integer_sequence<int, B...>) {
    // Static, so the name pointers handed to Cmd_AddCommand stay valid after this returns.
    static char names[NUM_BUTTONS][2][16];
    auto reg = [](int b, xcommand_t down, xcommand_t up) {
        snprintf(names[b][0], sizeof names[b][0], "+%s", button_names[b]);
        snprintf(names[b][1], sizeof names[b][1], "-%s", button_names[b]);
        Cmd_AddCommand(names[b][0], down);
        Cmd_AddCommand(names[b][1], up);
    };
    (reg(B, ButtonDown<B>, ButtonUp<B>), ...);
}

float CvarValueOr(const char *name, float fallback) {
    Cvar *v = Cvar_Find(name);
    return v ? v->value : fallback;
}

void StopPitchDrift() {
    cl.laststop = cl.time;
    cl.nodrift = 1;
    cl.pitchvel = 0;
}

bool Held(int b) {
    return in_buttons[b].state & 1;
}

// Whether the weapon of an impulse 1..8 is owned with enough ammo.
bool ImpulseUsable(int n) {
    int items = cl.items;
    const int *st = cl.stats;
    switch (n) {
    case 1: return items & 0x1000;
    case 2: return (items & 0x1) && st[STAT_SHELLS] >= 1;
    case 3: return (items & 0x2) && st[STAT_SHELLS] >= 2;
    case 4: return (items & 0x4) && st[STAT_NAILS] >= 1;
    case 5: return (items & 0x8) && st[STAT_NAILS] >= 2;
    case 6: return (items & 0x10) && st[STAT_ROCKETS] >= 1;
    case 7: return (items & 0x20) && st[STAT_ROCKETS] >= 1;
    case 8: return (items & 0x40) && st[STAT_CELLS] >= 1;
    default: return false;
    }
}

// With cl_autoimpulse on, several arguments form a preference list: "impulse 7 3 2" without
// rockets but with weapon 3 and two shells selects 3. If none is usable, the first argument
// stands. A single argument is not checked for ownership or ammo.
void Impulse_f() {
    in_impulse = Str_ToInt(Cmd_ArgAt(1));
    if (cl_autoimpulse.value == 0) return;
    in_rememberedImpulse = in_impulse > 8 ? 0 : in_impulse;
    if (cmd_argc < 3) return;
    for (int i = 1; i < cmd_argc; i++) {
        int n = Str_ToInt(Cmd_ArgAt(i));
        if (n >= 1 && n <= 8 && ImpulseUsable(n)) {
            in_impulse = n;
            in_rememberedImpulse = n;
            return;
        }
    }
}

void MLookDown() {}
void MLookUp() {}

void AdjustAngles() {
    // Scaling by frame time makes turning independent of the frame rate: 140 degrees per second
    // over 0.02 s is 2.8 degrees.
    float speed = (float)host_frametime;
    if (Held(BTN_SPEED)) speed *= cl_anglespeedkey.value;

    if (!Held(BTN_STRAFE)) {
        cl.viewangles[1] -= speed * cl_yawspeed.value * CL_ButtonFraction(&in_buttons[BTN_RIGHT]);
        cl.viewangles[1] += speed * cl_yawspeed.value * CL_ButtonFraction(&in_buttons[BTN_LEFT]);
        // Wraps yaw into 0 up to 360 in steps of 1/65536 turn: -90 becomes -16384, masked to
        // 49152, which is 270.
        cl.viewangles[1] = (360.0f / 65536) * (Q_FloatToInt(cl.viewangles[1] * 65536 / 360) & 65535);
    }
    // Forward and back are consumed as pitch here; CL_BuildBaseMove skips them while this button
    // is held.
    if (Held(BTN_KLOOK)) {
        StopPitchDrift();
        cl.viewangles[0] -= speed * cl_pitchspeed.value * CL_ButtonFraction(&in_buttons[BTN_FORWARD]);
        cl.viewangles[0] += speed * cl_pitchspeed.value * CL_ButtonFraction(&in_buttons[BTN_BACK]);
    }
    // Kept in locals because reading clears the edge bits and both values are needed again below.
    float up = CL_ButtonFraction(&in_buttons[BTN_LOOKUP]);
    float down = CL_ButtonFraction(&in_buttons[BTN_LOOKDOWN]);
    cl.viewangles[0] -= speed * cl_pitchspeed.value * up;
    cl.viewangles[0] += speed * cl_pitchspeed.value * down;
    if (up || down) StopPitchDrift();

    float maxdown = CvarValueOr("cl_viewangles_down", 80);
    float maxup = CvarValueOr("cl_viewangles_up", 70);
    // Positive pitch looks down, so the upper limit is negated: the fallbacks allow -70 to 80.
    if (cl.viewangles[0] > maxdown) cl.viewangles[0] = maxdown;
    if (cl.viewangles[0] < -maxup) cl.viewangles[0] = -maxup;
    if (cl.viewangles[2] > 50) cl.viewangles[2] = 50;
    if (cl.viewangles[2] < -50) cl.viewangles[2] = -50;
}

} // namespace

void CL_RegisterInputCommands() {
    RegisterButtons(std::make_integer_sequence<int, NUM_BUTTONS>{});
    Cmd_AddCommand("impulse", Impulse_f);
    Cmd_AddCommand("+mlook", MLookDown);
    Cmd_AddCommand("-mlook", MLookUp);
}

// Up to two keys can hold one button, with 0 marking a free slot. A press without an argument,
// typed at the console, is stored as key -1.
void CL_KeyDown(KeyButton *b, const char *arg) {
    int k = arg ? Str_ToInt(arg) : -1;
    if (k == b->down[0] || k == b->down[1]) return; // key repeat
    if (!b->down[0])
        b->down[0] = k;
    else if (!b->down[1])
        b->down[1] = k;
    else {
        Con_PrintFormatted("Three keys down for a button!\n");
        return;
    }
    // A second key on a held button is recorded but makes no new press edge.
    if (b->state & 1) return;
    b->state |= 1 + 2;
}

void CL_KeyUp(KeyButton *b, const char *arg) {
    if (!arg) {
        // Typed at the console: release whatever holds it.
        b->down[0] = b->down[1] = 0;
        // Drops the held and pressed bits, leaving only the release.
        b->state = 4;
        return;
    }
    int k = Str_ToInt(arg);
    if (b->down[0] == k)
        b->down[0] = 0;
    else if (b->down[1] == k)
        b->down[1] = 0;
    else
        return;
    // The button stays held until its last key is released.
    if (b->down[0] || b->down[1]) return;
    if (!(b->state & 1)) return;
    b->state &= ~1;
    b->state |= 4;
}

float CL_ButtonFraction(KeyButton *b) {
    bool impulsedown = b->state & 2;
    bool impulseup = b->state & 4;
    bool down = b->state & 1;
    float val = 0;
    if (impulsedown && !impulseup) val = down ? 0.5f : 0;
    if (impulseup && !impulsedown) val = 0;
    if (!impulsedown && !impulseup) val = down ? 1.0f : 0;
    if (impulsedown && impulseup) val = down ? 0.75f : 0.25f;
    b->state &= 1;
    return val;
}

// Angles turn even before sign-on is complete, but then cmd is left untouched.
void CL_BuildBaseMove(MoveCommand *cmd) {
    AdjustAngles();
    if (cls.signon != SIGNONS) return;
    *cmd = MoveCommand{};
    // AdjustAngles leaves left and right unread while strafe is held, so their edges are still
    // intact here.
    if (Held(BTN_STRAFE)) {
        cmd->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_buttons[BTN_RIGHT]);
        cmd->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_buttons[BTN_LEFT]);
    }
    cmd->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_buttons[BTN_MOVERIGHT]);
    cmd->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_buttons[BTN_MOVELEFT]);
    cmd->upmove += cl_upspeed.value * CL_ButtonFraction(&in_buttons[BTN_MOVEUP]);
    cmd->upmove -= cl_upspeed.value * CL_ButtonFraction(&in_buttons[BTN_MOVEDOWN]);
    if (!Held(BTN_KLOOK)) {
        cmd->forwardmove += cl_forwardspeed.value * CL_ButtonFraction(&in_buttons[BTN_FORWARD]);
        cmd->forwardmove -= cl_backspeed.value * CL_ButtonFraction(&in_buttons[BTN_BACK]);
    }
    // Applied after all sums, so every axis scales: a sidemove of 350 becomes 700 at the default.
    if (Held(BTN_SPEED)) {
        cmd->forwardmove *= cl_movespeedkey.value;
        cmd->sidemove *= cl_movespeedkey.value;
        cmd->upmove *= cl_movespeedkey.value;
    }
}

void CL_WriteMoveMessage(sizebuf *buf, const MoveCommand *cmd) {
    MSG_PutByte(buf, clc_move);
    MSG_PutFloat(buf, (float)cl.mtime[0]);
    for (int i = 0; i < 3; i++) {
        // The two forms differ in size, so the receiver has to expect the same one.
        if (impaim.value != 0)
            MSG_PutFloat(buf, cl.viewangles[i]);
        else
            MSG_PutAngle(buf, cl.viewangles[i]);
    }
    MSG_PutShort(buf, Q_FloatToInt(cmd->forwardmove));
    MSG_PutShort(buf, Q_FloatToInt(cmd->sidemove));
    MSG_PutShort(buf, Q_FloatToInt(cmd->upmove));

    int bits = 0;
    // Testing held or pressed catches a tap that began and ended between two moves: its state is
    // 6, and 6 & 3 is nonzero. Clearing bit 2 then keeps it from firing again.
    if (in_buttons[BTN_ATTACK].state & 3) bits |= 1;
    in_buttons[BTN_ATTACK].state &= ~2;
    if (in_buttons[BTN_JUMP].state & 3) bits |= 2;
    in_buttons[BTN_JUMP].state &= ~2;
    MSG_PutByte(buf, bits);
    MSG_PutByte(buf, in_impulse);
    // An impulse goes into one message only.
    in_impulse = 0;
}

void CL_SendMove(MoveCommand *cmd) {
    cl.cmd = *cmd;
    byte data[CL_MOVE_BUFFER_SIZE];
    sizebuf buf{};
    buf.data = data;
    buf.maxsize = sizeof data;
    VectorCopy(cl.viewangles, cl.cmd.viewangles);
    // Built before the early returns below, so button edges and the impulse are used up even when
    // nothing is sent.
    CL_WriteMoveMessage(&buf, cmd);

    if (cls.demoplayback) return;
    // The first two moves of a level go out before the server has the client's entity.
    if (++cl.movemessages <= 2) return;
    if (NET_SendUnreliable(cls.netcon, &buf) == -1) {
        Con_PrintFormatted("CL_SendMove: lost server connection\n");
        CL_DropConnection();
    }
}
