// Client input: button states and fractions, impulses, and the move message's bytes in both angle
// encodings, sent only from the third move of a level on.
#include "client_env.h"

using namespace clienttest;

namespace {

// Follows player input from key commands through button state and a move command to the bytes sent
// to the server. The tests set buttons, impulses or a ready command, call one stage of the client,
// and compare its globals, a local buffer or the drained messages with values worked out by hand.
// State lives in globals, so cases that share a test first overwrite what an earlier one left.
class MoveInputTest : public ClientFixture {};

std::vector<byte> LE32(uint32_t v) {
    return {(byte)v, (byte)(v >> 8), (byte)(v >> 16), (byte)(v >> 24)};
}
// Copies the bit pattern instead of converting the value: 1.5f is 0x3fc00000, so its bytes are 00
// 00 c0 3f.
std::vector<byte> FloatBytes(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return LE32(u);
}

TEST_F(MoveInputTest, ButtonFractionsOverOneFrame) {
    struct {
        const char *what;
        std::vector<std::string> commands;
        float fraction;
    } cases[] = {
        {"held the whole frame", {}, 1.0f},
        {"pressed and released inside the frame", {"+forward 10", "-forward 10"}, 0.25f},
        {"pressed during the frame, still held", {"+forward 10"}, 0.5f},
        {"released during the frame", {"-forward 10"}, 0.0f},
        {"released and pressed again", {"-forward 10", "+forward 10"}, 0.75f},
    };
    for (auto &c : cases) {
        memset(in_buttons, 0, sizeof in_buttons);
        // Start of the frame: held from an earlier frame except for the press cases.
        bool pressCase = !c.commands.empty() && c.commands[0][0] == '+';
        // A case that begins with a press starts with the button up. The empty case and those that
        // begin with a release start with key 10 down, the same key number the release names.
        if (!pressCase) {
            in_buttons[BTN_FORWARD].down[0] = 10;
            in_buttons[BTN_FORWARD].state = 1;
        }
        for (auto &cmd : c.commands)
            Cmd_ExecuteText(src_command, cmd.c_str());
        EXPECT_FLOAT_EQ(CL_ButtonFraction(&in_buttons[BTN_FORWARD]), c.fraction) << c.what;
        // Reading the fraction uses up this frame's press and release marks, so only the held bit
        // may remain for the next frame.
        EXPECT_EQ(in_buttons[BTN_FORWARD].state & ~1, 0) << c.what;
    }
}

TEST_F(MoveInputTest, ThirdKeyWarnsAndConsoleReleaseFreesEverything) {
    Cmd_ExecuteText(src_command, "+attack 1");
    Cmd_ExecuteText(src_command, "+attack 2");
    KeyButton before = in_buttons[BTN_ATTACK];
    Cmd_ExecuteText(src_command, "+attack 3");
    EXPECT_NE(Output().find("Three keys down for a button!\n"), std::string::npos);
    EXPECT_EQ(memcmp(&before, &in_buttons[BTN_ATTACK], sizeof before), 0);
    // Releasing one key keeps the button held by the other.
    Cmd_ExecuteText(src_command, "-attack 1");
    EXPECT_EQ(in_buttons[BTN_ATTACK].state & 1, 1);
    // Without a key number the release empties both slots at once. The exact 4 shows that the held
    // bit and the earlier press mark are gone.
    Cmd_ExecuteText(src_command, "-attack");
    EXPECT_EQ(in_buttons[BTN_ATTACK].down[0], 0);
    EXPECT_EQ(in_buttons[BTN_ATTACK].down[1], 0);
    EXPECT_EQ(in_buttons[BTN_ATTACK].state, 4);
}

TEST_F(MoveInputTest, MoveMessageBytesInBothAngleEncodings) {
    for (int aim : {0, 1}) {
        ResetClient();
        impaim.value = (float)aim;
        cl.mtime[0] = 1.5;
        cl.viewangles[0] = 10;
        cl.viewangles[1] = 90;
        cl.viewangles[2] = -45;
        Cmd_ExecuteText(src_command, "+attack 5");
        Cmd_ExecuteText(src_command, "impulse 7");
        MoveCommand cmd{};
        // The fractions show that speeds are cut toward zero, not rounded: 349.9 becomes 349
        // (0x015d) and -200.5 becomes -200 (0xff38), low byte first.
        cmd.forwardmove = 349.9f;
        cmd.sidemove = -200.5f;
        cmd.upmove = 0;
        byte data[CL_MOVE_BUFFER_SIZE];
        sizebuf buf{};
        buf.data = data;
        buf.maxsize = sizeof data;
        CL_WriteMoveMessage(&buf, &cmd);

        std::vector<byte> expected = {clc_move};
        auto add = [&](const std::vector<byte> &v) { expected.insert(expected.end(), v.begin(), v.end()); };
        add(FloatBytes(1.5f));
        // Full angles take four bytes each, short ones a single byte: 10 * 256 / 360 is 7.1, sent
        // as 7; 90 gives 64; -45 gives -32, which is 0xe0.
        if (aim)
            for (float a : {10.0f, 90.0f, -45.0f})
                add(FloatBytes(a));
        else
            add({7, 64, 0xe0}); // x 256/360 rounded, as bytes
        add({0x5d, 0x01});      // 349
        add({0x38, 0xff});      // -200
        add({0x00, 0x00});
        add({1, 7}); // attack, impulse 7
        std::vector<byte> got(data, data + buf.cursize);
        EXPECT_EQ(got, expected) << "impaim " << aim;
        // One type byte, 4 of time, 12 or 3 of angles, 6 of speeds, 1 of buttons and 1 of impulse.
        EXPECT_EQ(buf.cursize, aim ? 25 : 16);
        // The frame bits of attack and the impulse are used up; the button stays held.
        EXPECT_EQ(in_buttons[BTN_ATTACK].state, 1);
        EXPECT_EQ(in_impulse, 0);
    }
}

TEST_F(MoveInputTest, ImpulsePreferenceList) {
    cl_autoimpulse.value = 1;
    // The arguments are tried in order, and the first weapon that is owned and has ammunition
    // wins. With items 0x21, one shell and no rockets, 7 lacks rockets, 6 is not owned, and 2 is
    // chosen.
    struct {
        int items, shells, rockets;
        int expected;
    } cases[] = {
        {0x20, 0, 1, 7}, // rocket launcher with rockets
        {0x21, 1, 0, 2}, // no rockets: the shotgun with shells
        {0x00, 0, 0, 7}, // nothing qualifies: the first argument stays
        {0x21, 0, 0, 7},
    };
    for (auto &c : cases) {
        cl.items = c.items;
        cl.stats[STAT_SHELLS] = c.shells;
        cl.stats[STAT_ROCKETS] = c.rockets;
        Cmd_ExecuteText(src_command, "impulse 7 6 2");
        EXPECT_EQ(in_impulse, c.expected) << c.items;
    }
    Cmd_ExecuteText(src_command, "impulse 12");
    EXPECT_EQ(in_impulse, 12);
    EXPECT_EQ(in_rememberedImpulse, 0);
    cl_autoimpulse.value = 0;
    Cmd_ExecuteText(src_command, "impulse");
    EXPECT_EQ(in_impulse, 0);
}

TEST_F(MoveInputTest, BaseMoveFromButtons) {
    cls.signon = SIGNONS;
    in_buttons[BTN_FORWARD].state = 1;
    in_buttons[BTN_MOVELEFT].state = 1;
    in_buttons[BTN_SPEED].state = 1;
    MoveCommand cmd{};
    CL_BuildBaseMove(&cmd);
    EXPECT_FLOAT_EQ(cmd.forwardmove, 200 * 2.0f);
    EXPECT_FLOAT_EQ(cmd.sidemove, -350 * 2.0f);
    EXPECT_FLOAT_EQ(cmd.upmove, 0);
    // Turning keys move the yaw and keep it on the 16-bit circle.
    memset(in_buttons, 0, sizeof in_buttons);
    in_buttons[BTN_LEFT].state = 1;
    host_frametime = 0.1;
    cl.viewangles[1] = 355;
    CL_BuildBaseMove(&cmd);
    // A tenth of a second of turning adds 14 degrees, and 369 wraps to 9. The tolerance covers
    // rounding to 65536 steps of about 0.0055 degrees.
    EXPECT_NEAR(cl.viewangles[1], 355 + 14 - 360, 0.01);
}

TEST_F(MoveInputTest, FirstTwoMovesOfALevelAreNotSent) {
    Connect();
    cls.signon = SIGNONS;
    MoveCommand cmd{};
    for (int i = 0; i < 4; i++)
        CL_SendMove(&cmd);
    auto got = Drain();
    ASSERT_EQ(got.size(), 2u);
    for (auto &m : got) {
        EXPECT_EQ(m.first, 2); // unreliable
        EXPECT_EQ(m.second[0], clc_move);
    }
    // A new level starts counting again.
    cl.movemessages = 0;
    // The counter had already passed the limit, so without the reset both of these moves would be
    // sent.
    CL_SendMove(&cmd);
    CL_SendMove(&cmd);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(MoveInputTest, DemoPlaybackStoresTheMoveButSendsNothing) {
    Connect();
    cls.demoplayback = 1;
    MoveCommand cmd{};
    cmd.forwardmove = 123;
    for (int i = 0; i < 4; i++)
        CL_SendMove(&cmd);
    EXPECT_FLOAT_EQ(cl.cmd.forwardmove, 123);
    EXPECT_EQ(cl.movemessages, 0);
    EXPECT_TRUE(Drain().empty());
    cls.demoplayback = 0;
}

} // namespace
