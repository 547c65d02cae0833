// Client input: the 22 buttons, impulses, the move command and the move message.
#pragma once
#include "client/client.h"

struct KeyButton {
    int down[2]; // the key numbers holding the button, 0 = none, -1 = typed without a key number
    int state;   // 1 held, 2 pressed during this frame, 4 released during this frame
};

enum {
    BTN_MOVEUP,
    BTN_MOVEDOWN,
    BTN_LEFT,
    BTN_RIGHT,
    BTN_FORWARD,
    BTN_BACK,
    BTN_LOOKUP,
    BTN_LOOKDOWN,
    BTN_STRAFE,
    BTN_MOVELEFT,
    BTN_MOVERIGHT,
    BTN_SPEED,
    BTN_ATTACK,
    BTN_USE,
    BTN_JUMP,
    BTN_KLOOK,
    BTN_BUTTON3,
    BTN_BUTTON4,
    BTN_BUTTON5,
    BTN_BUTTON6,
    BTN_BUTTON7,
    BTN_BUTTON8,
    NUM_BUTTONS
};

enum { CL_MOVE_BUFFER_SIZE = 128 };

extern KeyButton in_buttons[NUM_BUTTONS];
extern int in_impulse;           // sent with the next move message, then 0
extern int in_rememberedImpulse; // the last impulse 1..8, else 0

extern Cvar cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey, cl_yawspeed,
    cl_pitchspeed, cl_anglespeedkey, cl_autoimpulse;

void CL_RegisterInputCommands();
void CL_KeyDown(KeyButton *b, const char *arg); // arg: the key number text, null without one
void CL_KeyUp(KeyButton *b, const char *arg);
float CL_ButtonFraction(KeyButton *b);
void CL_BuildBaseMove(MoveCommand *cmd);
// Writes the move message for cmd into buf (at least CL_MOVE_BUFFER_SIZE bytes) as CL_SendMove sends it.
void CL_WriteMoveMessage(sizebuf *buf, const MoveCommand *cmd);
void CL_SendMove(MoveCommand *cmd);
