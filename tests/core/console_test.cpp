// The console ring: wrapping, carriage return, reflow to a new width, notify lines, condump, the
// debug log and the console's key-destination commands.
#include "render.h"
#include "script_env.h"
#include "support.h"
#include <gtest/gtest.h>

using scriptenv::Exec;
using scriptenv::Output;

namespace {

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptenv::Init();
        sys_dedicated = 0;
        vid.width = 0;
        con_linewidth = -1;
        Con_AdaptToWidth(); // before video: 78 columns, 840 lines, all blank
        con_x = 0;
        host_realtime = 0;
        Con_ClearNotify();
    }
    void TearDown() override {
        vid.width = 0;
        key_dest = 0;
        strcpy(com_gamedir, "");
        con_debuglog = 0;
    }
};

// Ring line `back` lines before the current one, without its trailing blanks.
std::string Line(int back) {
    int ring = (con_current - back) % con_totallines;
    if (ring < 0) ring += con_totallines;
    std::string text(con_text + ring * con_linewidth, (size_t)con_linewidth);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST_F(ConsoleTest, StartsWithTheWidthUsedBeforeVideo) {
    EXPECT_EQ(con_linewidth, 78);
    EXPECT_EQ(con_totallines, 840);
    EXPECT_EQ(con_current, 839);
    EXPECT_FLOAT_EQ(con_notifytime.value, 3);
}

TEST_F(ConsoleTest, PutTextWrapsAndOverwrites) {
    struct Case {
        std::string text;
        std::vector<std::string> lines; // newest last
    } cases[] = {
        {"abc\rxy", {"xy"}},
        {"a\nb", {"a", "b"}},
        // A word longer than the line is split at the line end.
        {std::string(100, 'w'), {std::string(78, 'w'), std::string(22, 'w')}},
        // A word that fits on a line but not on the rest of this one moves to the next line.
        {std::string(70, 'a') + " " + std::string(10, 'b'), {std::string(70, 'a'), std::string(10, 'b')}},
        {std::string(70, 'a') + " " + std::string(7, 'b'),
         {std::string(70, 'a') + " " + std::string(7, 'b')}},
        {std::string(49, 'a') + " " + std::string(100, 'z'),
         {std::string(49, 'a') + " " + std::string(28, 'z'), std::string(72, 'z')}},
        {"\x02hi", {"\xE8\xE9"}},
        {"\x01hi", {"\xE8\xE9"}},
    };
    for (const Case &c : cases) {
        con_x = 0;
        Con_PutText("\n");
        int before = con_current;
        Con_PutText(c.text.c_str());
        ASSERT_EQ(con_current - before, (int)c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(Line((int)(c.lines.size() - 1 - i)), c.lines[i]) << c.text << " line " << i;
    }
    int before = con_current;
    Con_PutText("");
    EXPECT_EQ(con_current, before);
}

TEST_F(ConsoleTest, RingWrapsAroundItsLineCount) {
    for (int i = 0; i < 1000; i++)
        Con_PutText(("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(Line(0), "line 999");
    EXPECT_EQ(Line(con_totallines - 1), "line 160");
    EXPECT_EQ(Line(con_totallines), "line 999"); // the same ring slot
}

TEST_F(ConsoleTest, NewWidthKeepsTheNewestLines) {
    vid.width = 640;
    Con_AdaptToWidth();
    EXPECT_EQ(con_linewidth, 78); // unchanged: nothing moves
    Con_PutText("first\nsecond\n");
    Con_PutText((std::string(60, 'x') + "\n").c_str());
    Con_PutText("third");
    host_realtime = 5;

    vid.width = 800;
    Con_AdaptToWidth();
    EXPECT_EQ(con_linewidth, 98);
    EXPECT_EQ(con_totallines, 65535 / 98);
    EXPECT_EQ(con_current, con_totallines - 1);
    EXPECT_EQ(con_backscroll, 0);
    EXPECT_EQ(Line(0), "third");
    EXPECT_EQ(Line(1), std::string(60, 'x'));
    EXPECT_EQ(Line(3), "first");
    for (float t : con_times)
        EXPECT_EQ(t, 0.0f);

    // Narrower: each line is cut to the new width.
    vid.width = 320;
    Con_AdaptToWidth();
    EXPECT_EQ(con_linewidth, 38);
    EXPECT_EQ(Line(1), std::string(38, 'x'));
    EXPECT_EQ(Line(3), "first");
}

TEST_F(ConsoleTest, ReflowRestartsAColumnBeyondTheNewWidth) {
    // A line being written in a wide console is not continued past the end of a narrower one,
    // which would write past the end of the ring.
    vid.width = 8000;
    Con_AdaptToWidth();
    Con_PutText(std::string(900, 'p').c_str());
    EXPECT_EQ(con_x, 900);
    vid.width = 640;
    Con_AdaptToWidth();
    Con_PutText("q");
    EXPECT_EQ(Line(0), "q");
    EXPECT_EQ(Line(1), std::string(78, 'p'));
}

TEST_F(ConsoleTest, NotifyLinesLastTheirTime) {
    host_realtime = 10;
    Con_PutText("notify me\n");
    struct Case {
        double now;
        int height;
    } cases[] = {{10, 8}, {12.5, 8}, {13, 8}, {13.01, 0}, {100, 0}};
    for (const Case &c : cases) {
        host_realtime = c.now;
        con_notifylines = 0;
        Con_DrawNotifyAndChat();
        EXPECT_EQ(con_notifylines, c.height) << c.now;
    }
    // Only the last eight lines can be notify lines.
    host_realtime = 20;
    for (int i = 0; i < 12; i++)
        Con_PutText("n\n");
    con_notifylines = 0;
    Con_DrawNotifyAndChat();
    EXPECT_EQ(con_notifylines, 8 * 8);
    // The chat line takes one more row.
    key_dest = 2;
    Con_DrawNotifyAndChat();
    EXPECT_EQ(con_notifylines, 9 * 8);
}

TEST_F(ConsoleTest, DrawingStaysInsideItsBuffers) {
    // Odd states from other modules must never make the drawing read outside the ring or the
    // editor's line.
    vid.width = 8000;
    Con_AdaptToWidth();
    Con_PutText(std::string(3000, 'z').c_str());
    key_dest = 1;
    key_linepos = 100000;
    edit_line = 77;
    con_backscroll = 1000000;
    host_realtime = 0.3;
    Con_DrawPanel(4000, 1);
    key_linepos = -5;
    Con_DrawPanel(-3, 1);
    Con_DrawPanel(7, 1);
    Con_DrawEditLine();
    key_linepos = 1;
    edit_line = 0;
    con_backscroll = 0;
    SUCCEED();
}

TEST_F(ConsoleTest, CondumpWritesThePrintedLines) {
    testsupport::TempDir dir;
    snprintf(com_gamedir, sizeof com_gamedir, "%s/game", dir.path.c_str());
    Exec("clear\n");
    con_x = 0;
    Con_PutText("one\n");
    Con_PutText("\x02two  \n"); // the alternate font is written plain
    Con_PutText("three\n");
    Output().clear();
    Exec("condump\n");
    std::string path = std::string(com_gamedir) + "/condump.txt";
    EXPECT_EQ(testsupport::ReadFile(path), "one\ntwo\nthree\n");
    EXPECT_EQ(Output(), "Dumped console text to " + path + ".\n");

    testsupport::WriteFile(dir.file("plainfile"), "x");
    snprintf(com_gamedir, sizeof com_gamedir, "%s/plainfile", dir.path.c_str());
    EXPECT_EQ(Exec("condump\n"), "ERROR: couldn't open file.\n");
}

TEST_F(ConsoleTest, DebugLogGetsEveryPrintCutTo1023Characters) {
    testsupport::TempDir dir;
    snprintf(com_gamedir, sizeof com_gamedir, "%s", dir.path.c_str());
    con_debuglog = 1;
    Con_PrintFormatted("hello %d\n", 5);
    Con_PrintFormatted("%s", std::string(2000, 'q').c_str());
    con_debuglog = 0;
    EXPECT_EQ(testsupport::ReadFile(dir.file("zconsole.log")), "hello 5\n" + std::string(1023, 'q'));
    // The ring took the whole print.
    EXPECT_EQ(Line(0), std::string(2000 % 78, 'q'));
}

TEST_F(ConsoleTest, DedicatedServerNeverWritesTheRing) {
    sys_dedicated = 1;
    int before = con_current;
    Con_PrintFormatted("only the text console\n");
    EXPECT_EQ(con_current, before);
    sys_dedicated = 0;
    Con_PrintFormatted("ring\n");
    EXPECT_EQ(Line(0), "ring");
}

TEST_F(ConsoleTest, NoRedrawPrintKeepsTheScreenFlag) {
    screen_updates_disabled = 0;
    Con_PrintNoRedraw("%s", std::string(1500, 'r').c_str());
    EXPECT_EQ(screen_updates_disabled, 0);
    EXPECT_EQ(Output(), std::string(1023, 'r'));
    screen_updates_disabled = 1;
    Con_PrintNoRedraw("x");
    EXPECT_EQ(screen_updates_disabled, 1);
    screen_updates_disabled = 0;
}

TEST_F(ConsoleTest, KeyDestinationCommands) {
    ClientStatic saved = cls;
    struct Case {
        int start, connected;
        const char *command;
        int dest, team;
    } cases[] = {
        {0, 0, "toggleconsole", 1, -1}, {1, 1, "toggleconsole", 0, -1},
        {1, 0, "toggleconsole", 3, -1}, // not connected: the main menu
        {0, 1, "messagemode", 2, 0},    {0, 1, "messagemode2", 2, 1},
        {1, 1, "messagemode3", 4, 1},
    };
    for (const Case &c : cases) {
        key_dest = c.start;
        chat_team = -1;
        cls.state = c.connected ? ca_connected : ca_disconnected;
        strcpy(key_lines[edit_line & 31], "]typed");
        con_times[3] = 1;
        screen_updates_disabled = 1;
        Exec(std::string(c.command) + "\n");
        EXPECT_EQ(key_dest, c.dest) << c.command;
        EXPECT_EQ(chat_team, c.team) << c.command;
        if (!strcmp(c.command, "toggleconsole")) {
            EXPECT_EQ(con_times[3], 0.0f);
            EXPECT_EQ(screen_updates_disabled, 0);
            EXPECT_STREQ(key_lines[edit_line & 31], c.dest == 0 ? "]" : "]typed");
        }
    }
    screen_updates_disabled = 0;
    cls = saved;
}

} // namespace
