// Command buffer, line cutting, splitting, lookup order, aliases and the buffer's own commands.
#include "script_env.h"
#include "support.h"
#include <gtest/gtest.h>

using scriptenv::Exec;
using scriptenv::Output;

namespace {

// Prints its words joined by '|', so a test sees exactly how a line was cut and split.
void Args_f() {
    std::string text;
    for (int i = 0; i < cmd_argc; i++)
        text += std::string(i ? "|" : "") + Cmd_ArgAt(i);
    Con_PrintFormatted("%s\n", text.c_str());
}

void PrecedenceCommand_f() {
    Con_PrintFormatted("command\n");
}

// Runs another line from inside itself, then reports what it still sees as its own words.
void Outer_f() {
    Cmd_ExecuteText(src_client, "args inner1 inner2 inner3");
    Con_PrintFormatted("outer %d %s %s [%s] %d\n", cmd_argc, Cmd_ArgAt(1), Cmd_ArgAt(2),
                       cmd_args ? cmd_args : "", (int)cmd_source);
}

// As a game program does when it runs queued console text from inside a command.
void NestedRun_f() {
    Cbuf_AddText("args deep words here\n");
    Cbuf_RunQueued();
    Con_PrintFormatted("after %s %s\n", Cmd_ArgAt(0), Cmd_ArgAt(1));
}

// Reports whose line it is running: the player's or the server's.
void Origin_f() {
    Con_PrintFormatted("%s %s\n", cmd_fromServer ? "server" : "local", Cmd_ArgAt(1));
}

// A command that fails as a broken level does: a recoverable error out of the middle of the run.
void Fail_f() {
    throw HostErrorException{"level broke", false};
}

// Runs queued text from inside itself (as a game program does), and that text fails.
void NestedFail_f() {
    Cbuf_AddText("fail\n");
    Cbuf_RunQueued();
}

class CmdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptenv::Init();
        static bool registered;
        if (!registered) {
            registered = true;
            Cmd_AddCommand("args", Args_f);
            Cmd_AddCommand("prec_cmd", PrecedenceCommand_f);
            Cmd_AddCommand("outer", Outer_f);
            Cmd_AddCommand("nestedrun", NestedRun_f);
            Cmd_AddCommand("forwarded", nullptr);
            Cmd_AddCommand("origin", Origin_f);
            Cmd_AddCommand("fail", Fail_f);
            Cmd_AddCommand("nestedfail", NestedFail_f);
        }
    }
};

TEST_F(CmdTest, LineCutterSplitsAtSemicolonsAndNewlinesOutsideTheFirstQuoteKind) {
    struct Case {
        const char *text;
        const char *output;
    } cases[] = {
        {"args a;args b\n", "args|a\nargs|b\n"},
        {"args a\nargs b", "args|a\nargs|b\n"},
        // A double-quoted ';' does not cut the line (key bindings hold whole scripts).
        {"args \"echo a;echo b\";args c\n", "args|echo a;echo b\nargs|c\n"},
        // The single quote came first: the double quote is ordinary and the ';' after the closing
        // single quote cuts.
        {"args 'a;b' \"c;args d\n", "args|'|a;b|'|c\nargs|d\n"},
        // The double quote came first: the single quote is ordinary.
        {"args \"it's;fine\";args z\n", "args|it's;fine\nargs|z\n"},
        // A newline inside quotes becomes a space and the line goes on.
        {"args \"a\nb\" c\n", "args|a b|c\n"},
        {"args 'x\ny' z\n", "args|'|x|y|'|z\n"},
        {";;\n;\n", ""},
        // Bytes above 0x7F separate words like spaces.
        {"args a\xA0"
         "b\n",
         "args|a|b\n"},
        {"args one // the rest is a comment\n", "args|one\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Exec(c.text), c.output) << c.text;
}

TEST_F(CmdTest, WaitStopsTheBufferUntilTheNextRun) {
    EXPECT_EQ(Exec("alias twostep \"args 1;wait;args 2\"\ntwostep\n"), "args|1\n");
    Output().clear();
    Cbuf_RunQueued();
    EXPECT_EQ(Output(), "args|2\n");
}

TEST_F(CmdTest, SplitKeepsEightyWordsAndTheArgumentText) {
    std::string line = "args";
    for (int i = 1; i <= 85; i++)
        line += " w" + std::to_string(i);
    Cmd_SplitLine(line.c_str());
    EXPECT_EQ(cmd_argc, 80);
    EXPECT_STREQ(Cmd_ArgAt(79), "w79");
    EXPECT_STREQ(Cmd_ArgAt(80), "");
    EXPECT_STREQ(Cmd_ArgAt(-1), "");

    Cmd_SplitLine("cmd   first  \"second word\" third");
    EXPECT_EQ(cmd_argc, 4);
    EXPECT_STREQ(cmd_args, "first  \"second word\" third");
    EXPECT_STREQ(Cmd_ArgAt(2), "second word");

    Cmd_SplitLine("lonely");
    EXPECT_EQ(cmd_argc, 1);
    EXPECT_EQ(cmd_args, nullptr);
}

TEST_F(CmdTest, CommandBeatsAliasAndAliasBeatsCvar) {
    Exec("alias prec_cmd \"args alias\"\n");
    EXPECT_EQ(Exec("prec_cmd\n"), "command\n");
    // Command names ignore case.
    EXPECT_EQ(Exec("PREC_CMD\n"), "command\n");

    Exec("set prec_var 7\n");
    EXPECT_EQ(Exec("prec_var\n"), "\"prec_var\" is \"7\"\n");
    Exec("alias prec_var \"args alias\"\n");
    EXPECT_EQ(Exec("prec_var\n"), "args|alias\n");
    // Alias names ignore case, cvar names do not.
    EXPECT_EQ(Exec("PREC_VAR\n"), "args|alias\n");
    Exec("unalias prec_var\n");
    EXPECT_EQ(Exec("PREC_VAR\n"), "Unknown command \"PREC_VAR\"\n");
    EXPECT_EQ(Exec("prec_var 9 extra\n"), "");
    EXPECT_EQ(scriptenv::Value("prec_var"), "9");
}

TEST_F(CmdTest, RemoteClientsRunOnlyRegisteredCommands) {
    Exec("alias remote_alias \"args alias\"\nset remote_var 1\n");
    Output().clear();
    Cmd_ExecuteText(src_client, "remote_alias");
    Cmd_ExecuteText(src_client, "remote_var 5");
    Cmd_ExecuteText(src_client, "args ok");
    Cbuf_RunQueued();
    EXPECT_EQ(Output(), "Unknown command \"remote_alias\"\nUnknown command \"remote_var\"\nargs|ok\n");
    EXPECT_EQ(scriptenv::Value("remote_var"), "1");
}

TEST_F(CmdTest, SelfReferencingAliasesCannotHoldTheFrame) {
    // Runs forever one line at a time: each run stops after a bounded number of lines.
    std::string out = Exec("alias loop loop\nloop\n");
    EXPECT_NE(out.find("Cbuf_RunQueued: too many commands in one frame\n"), std::string::npos);
    Output().clear();
    Cbuf_RunQueued(); // still looping: the message is not repeated every frame
    EXPECT_EQ(Output(), "");
    Cmd_ExecuteText(src_command, "unalias loop");
    Output().clear();
    Cbuf_RunQueued();
    EXPECT_EQ(Output(), "Unknown command \"loop\"\n");

    // Doubles itself every line: the prepend that no longer fits is dropped, nothing is fatal.
    out.clear();
    EXPECT_NO_THROW({
        Output().clear();
        Cbuf_AddText("alias grow \"grow;grow\"\ngrow\n");
        for (int frame = 0; frame < 3; frame++)
            Cbuf_RunQueued();
        out = Output();
    });
    EXPECT_NE(out.find("Cbuf_PrependText: overflow"), std::string::npos);
    Cmd_ExecuteText(src_command, "unalias grow");
    for (int frame = 0; frame < 20; frame++)
        Cbuf_RunQueued();
    EXPECT_EQ(Exec("args done\n"), "args|done\n");
}

// One frame of the buffer as the host runs it: a recoverable error ends the frame, not the program.
std::string Frame() {
    Output().clear();
    try {
        Cbuf_RunQueued();
    } catch (const HostErrorException &) {
    }
    return Output();
}

TEST_F(CmdTest, LinesThatFailLeaveTheBufferRunning) {
    // Nine failures in nine frames, each thrown through one run or through runs nested in it, then
    // a typed line: it still runs, as the player's own.
    for (const char *failing : {"fail\n", "nestedfail\n", "alias broken \"origin a;nestedfail\"\nbroken\n"}) {
        for (int frame = 0; frame < 9; frame++) {
            Cbuf_AddText(failing);
            Frame();
        }
        Cbuf_AddText("origin typed\n");
        EXPECT_EQ(Frame(), "local typed\n") << failing;
    }
    // A failure inside a line from the server leaves the next typed line the player's.
    for (int frame = 0; frame < 9; frame++) {
        Cbuf_AddServerText("fail\n");
        Frame();
    }
    Cbuf_AddText("origin typed\n");
    EXPECT_EQ(Frame(), "local typed\n");
    EXPECT_EQ(cmd_fromServer, 0);
    // A remote client's line that fails leaves no trace of its source either.
    EXPECT_THROW(Cmd_ExecuteText(src_client, "fail"), HostErrorException);
    EXPECT_EQ(cmd_source, src_command);
}

TEST_F(CmdTest, LoopingQueuesAreDroppedAfterSeveralCrowdedFrames) {
    struct Case {
        const char *loop;
        bool fromServer;
    } cases[] = {
        {"alias loop loop\nloop\n", false},
        {"alias x \"x;x\"\nx\n", false},
        {"alias loop loop\nloop\n", true},
        {"alias x \"x;x\"\nx\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        SCOPED_TRACE(c.fromServer ? "server" : "local");
        // Queued behind the loop in the same frame, and typed while it loops.
        if (c.fromServer)
            Cbuf_AddServerText((std::string(c.loop) + "origin behind\n").c_str());
        else
            Cbuf_AddText((std::string(c.loop) + "origin behind\n").c_str());
        std::string out = Frame();
        Cbuf_AddText("origin typed\n");
        // The player's line waits for the drop behind a loop of the player's own, and runs at once
        // beside one of the server's.
        int typedAt = 0, frames = 1;
        for (; frames < 10 && (!typedAt || out.find("kept looping") == std::string::npos); frames++) {
            out += Frame();
            if (!typedAt && out.find("typed") != std::string::npos) typedAt = frames;
        }
        EXPECT_EQ(typedAt, c.fromServer ? 1 : 4) << out;
        EXPECT_EQ(frames, c.fromServer ? 4 : 5) << out;
        const char *what = c.fromServer ? "server commands" : "commands";
        EXPECT_NE(out.find(std::string("Cbuf_RunQueued: ") + what + " kept looping for 4 frames"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("kept looping"), out.rfind("kept looping")) << "one line says so";
        EXPECT_EQ(out.find("too many commands"), out.rfind("too many commands")) << out;
        EXPECT_NE(out.find("local typed\n"), std::string::npos) << out;
        // What waited behind the loop is kept, and still runs as the server's when it came from there.
        out += Frame();
        EXPECT_NE(out.find(c.fromServer ? "server behind\n" : "local behind\n"), std::string::npos) << out;
        // The loop is gone: the queues are quiet again.
        EXPECT_EQ(Frame(), "");
        Cmd_ExecuteText(src_command, "unaliasall");
    }
}

TEST_F(CmdTest, ServerTextRunsMarkedAsTheServers) {
    // Stuffed lines, the aliases they run and the scripts they execute are all the server's; the
    // player's own lines around them are not.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("stuffed.cfg"), "origin fromscript\n");
    COM_AddSearchDirectory(dir.path.c_str());
    Exec("alias mine \"origin alias\"\n");
    Cbuf_AddText("origin before\n");
    Cbuf_AddServerText("origin stuffed;mine;exec stuffed.cfg\n");
    Cbuf_AddText("origin after\n");
    std::string out = Frame();
    for (const char *line :
         {"local before\n", "local after\n", "server stuffed\n", "server alias\n", "server fromscript\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("local stuffed"), std::string::npos) << out;
    EXPECT_EQ(cmd_fromServer, 0);

    // A line the server has run at once.
    Output().clear();
    Cmd_ExecuteServerText("mine");
    Cmd_ExecuteServerText("origin direct");
    EXPECT_EQ(Output(), "server direct\n");
    EXPECT_EQ(cmd_fromServer, 0);
    EXPECT_EQ(Frame(), "server alias\n");
    EXPECT_EQ(Exec("origin typed\n"), "local typed\n");
}

TEST_F(CmdTest, BufferLimits) {
    // Append: text that would fill the buffer to 32768 bytes or more is dropped.
    Cbuf_AddText(std::string(32767, '\n').c_str());
    Output().clear();
    Cbuf_AddText("x");
    EXPECT_EQ(Output(), "Cbuf_AddText: overflow\n");
    for (int frame = 0; frame < 20; frame++)
        Cbuf_RunQueued();

    // Prepend: text that does not fit ahead of the queue is dropped with a message and the
    // queued text survives.
    Cbuf_AddText("args queued\n");
    Cbuf_AddText(std::string(30000, ' ').c_str());
    Output().clear();
    EXPECT_NO_THROW(Cbuf_PrependText(std::string(3000, ';').c_str()));
    EXPECT_EQ(Output(), "Cbuf_PrependText: overflow, 3000 characters dropped\n");
    Output().clear();
    for (int frame = 0; frame < 20; frame++)
        Cbuf_RunQueued();
    EXPECT_EQ(Output().substr(0, 12), "args|queued\n");
}

TEST_F(CmdTest, LongLinesAndAliasValuesAreCut) {
    std::string word(1495, 'x');
    std::string out = Exec("args " + word + "\nargs next\n");
    EXPECT_EQ(out, "Cbuf_RunQueued: command line of 1500 characters cut to 1023\nargs|" +
                       std::string(1018, 'x') + "\nargs|next\n");

    // Lines from the buffer are already cut; a line run directly (a stuffed command, a game
    // program) can still carry a longer value.
    Output().clear();
    Cmd_ExecuteText(src_command, ("alias longalias \"args " + std::string(1200, 'y') + "\"").c_str());
    EXPECT_EQ(Output(), "Alias longalias: value cut to 1022 characters\n");
    EXPECT_EQ(Exec("longalias\n"), "args|" + std::string(1017, 'y') + "\n");
}

TEST_F(CmdTest, NestedCommandKeepsTheOuterCommandsWords) {
    EXPECT_EQ(Exec("outer first second\n"),
              "args|inner1|inner2|inner3\nouter 3 first second [first second] 1\n");
    EXPECT_EQ(Exec("nestedrun mine\n"), "args|deep|words|here\nafter nestedrun mine\n");
}

TEST_F(CmdTest, AliasCommand) {
    std::string name31(31, 'n'), name32(32, 'n');
    EXPECT_EQ(Exec("alias " + name31 + " \"args ok\"\n"), "");
    EXPECT_EQ(Exec(name31 + "\n"), "args|ok\n");
    EXPECT_EQ(Exec("alias " + name32 + " \"args no\"\n"), "Alias name is too long\n");

    Exec("unaliasall\n");
    Exec("alias first \"args 1\"\nalias second args 2\nalias first args one\n");
    EXPECT_EQ(Exec("alias\n"), "Current alias commands:\nsecond : args 2 \n\nfirst : args one \n\n");
    EXPECT_EQ(Exec("unalias\n"), "unalias <name> : delete alias\n");
    Exec("unalias FIRST\n"); // exact name only
    EXPECT_EQ(Cmd_CountAliasMatches("fir"), 1);
    Exec("unalias first\n");
    EXPECT_EQ(Cmd_CountAliasMatches("fir"), 0);
}

TEST_F(CmdTest, EchoPrintsEveryWordFollowedByASpace) {
    EXPECT_EQ(Exec("echo a   b \"c d\"\n"), "a b c d \n");
    EXPECT_EQ(Exec("echo %s%n\n"), "%s%n \n"); // words are never a format
}

TEST_F(CmdTest, StuffCmdsQueuesThePlusCommandsOfTheCommandLine) {
    scriptenv::SetArgs({"-game", "x", "+args", "e1m1", "-nosound", "+args", "a-b", "+args"});
    EXPECT_EQ(Exec("stuffcmds\n"), "args|e1m1\nargs|a\nargs\n");
    EXPECT_EQ(Exec("stuffcmds now\n"), "stuffcmds : execute command line parameters\n");
    scriptenv::SetArgs({});
}

TEST_F(CmdTest, ExecRunsScriptsAheadOfTheQueue) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("myscript.cfg"), "args fromfile\nargs second\n");
    testsupport::WriteFile(dir.file("other.rc"), "args other\n");
    COM_AddSearchDirectory(dir.path.c_str());

    int mark = Hunk_LowMark();
    EXPECT_EQ(Exec("exec myscript;args after\n"), "args|fromfile\nargs|second\nargs|after\n");
    EXPECT_EQ(Hunk_LowMark(), mark);
    EXPECT_EQ(Exec("exec other.rc\n"), "args|other\n");
    EXPECT_EQ(Exec("exec missing\n"), "couldn't exec missing.cfg\n");
    EXPECT_EQ(Exec("exec missing.rc\n"), "couldn't exec missing.rc\n");
    EXPECT_EQ(Exec("exec ../myscript.cfg\n"), "couldn't exec ../myscript.cfg\n");
    EXPECT_EQ(Exec("exec\n"), "exec <filename> : execute a script file\n1 ,exec <>\n");
}

TEST_F(CmdTest, LinesForTheServer) {
    EXPECT_EQ(Exec("cmd say hi\n"), "Can't \"cmd\", not connected\n");
    EXPECT_EQ(Exec("forwarded x\n"), "Can't \"forwarded\", not connected\n");

    byte storage[1024];
    ClientStatic saved = cls;
    cls.state = ca_connected;
    cls.message = sizebuf{0, 0, storage, (int)sizeof storage, 0};
    Exec("cmd say  hello there\n");
    std::string sent((const char *)storage, (size_t)cls.message.cursize);
    EXPECT_EQ(sent, std::string("\x04"
                                "cmd say  hello there",
                                21) +
                        '\0');

    SZ_Clear(&cls.message);
    Exec("forwarded\n");
    sent.assign((const char *)storage, (size_t)cls.message.cursize);
    EXPECT_EQ(sent, std::string("\x04"
                                "forwarded",
                                10) +
                        '\0');

    SZ_Clear(&cls.message);
    cls.demoplayback = 1;
    Exec("forwarded y\n");
    EXPECT_EQ(cls.message.cursize, 0);
    cls = saved;
}

TEST_F(CmdTest, CompletionAndCommandList) {
    EXPECT_EQ(Cmd_CountCommandMatches("unal"), 2);
    EXPECT_STREQ(Cmd_FirstCommandMatch("unal"), "unaliasall"); // newest first
    EXPECT_EQ(Cmd_CountCommandMatches(""), 0);
    EXPECT_EQ(Cmd_FirstCommandMatch(""), nullptr);
    EXPECT_EQ(Cmd_CountCommandMatches("UNAL"), 0);
    EXPECT_TRUE(Cmd_IsDefined("unalias"));
    EXPECT_FALSE(Cmd_IsDefined("Unalias"));

    EXPECT_EQ(Exec("cmdlist unal\n"), "   unaliasall\n   unalias\n2 commands beginning with \"unal\"\n");
    Exec("alias comp_one x\nalias comp_two y\n");
    EXPECT_EQ(Cmd_CountAliasMatches("comp_"), 2);
    EXPECT_STREQ(Cmd_FirstAliasMatch("comp_"), "comp_two");
    Output().clear();
    Cmd_ListAliasMatches("comp_");
    EXPECT_EQ(Output(), "comp_two            comp_one            \n\n");
}

TEST_F(CmdTest, AddCommandRules) {
    Exec("set blocking_var 1\nset empty_var \"\"\n");
    Output().clear();
    Cmd_AddCommand("blocking_var", Args_f);
    EXPECT_EQ(Output(), "Cmd_AddCommand: blocking_var already defined as a var\n");
    EXPECT_FALSE(Cmd_IsDefined("blocking_var"));
    Output().clear();
    Cmd_AddCommand("empty_var", Args_f);
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(Cmd_IsDefined("empty_var"));
    Cmd_AddCommand("args", Args_f);
    EXPECT_EQ(Output(), "Cmd_AddCommand: args already defined\n");

    host_initialized = 1;
    try {
        Cmd_AddCommand("late", Args_f);
        ADD_FAILURE() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Cmd_AddCommand after host_initialized");
    }
    host_initialized = 0;
}

} // namespace
