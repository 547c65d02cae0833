// Hostile or careless game programs against the host: console text that would tear down the program
// set, the edicts or the server while the program still runs waits until it has returned; an empty
// model name hides a model; strings with backslashes survive save games; a load with fewer edicts
// than the fresh map frees the rest.
#include "sv_env.h"

#include <fstream>
#include <sstream>

using namespace svenv;

namespace {

enum { EV_MINS = 33, EV_MAXS = 36 };

std::string FaultProgram() {
    return std::string(kProgram) + R"(
builtin spawn() = 14
builtin runnow(string s) = 175

global saved string note
global entity made
global float after
global float index_empty
global float index_null
global string nothing
global float marker_flag

function TearDownThenSpawn() {
    store_s "load s1", parm1
    call1 runnow
    store_s "disconnect", parm1
    call1 runnow
    call0 spawn
    store_ent retval, made
    store_f 1, after
}

function ChangeLevelNow() {
    store_s "changelevel t1", parm1
    call1 runnow
    store_f 1, after
}

function HideModels() {
    local entity e
    call0 spawn
    store_ent retval, e
    store_ent e, parm1
    store_s "progs/marker.mdl", parm2
    call2 setmodel
    store_ent e, parm1
    store_s "", parm2
    call2 setmodel
    indirect_f e, .modelindex, index_empty
    store_ent e, parm1
    store_s "progs/marker.mdl", parm2
    call2 setmodel
    store_ent e, parm1
    store_s nothing, parm2
    call2 setmodel
    indirect_f e, .modelindex, index_null
    store_ent e, made
}
)";
}

void RunFunction(const char *name) {
    ProgFunction *f = PR_FindFunctionByName(name);
    ASSERT_NE(f, nullptr) << name;
    PR_ExecuteProgram((int)(f - pr_functions));
}

// The client's `disconnect` (its start-up, which registers it, needs a window).
void Disconnect_f() {
    CL_DropConnection();
    if (sv.active) Host_ShutdownServer(0);
}

void RunProbe_f() {
    RunFunction(Cmd_ArgAt(1));
}

class VmFaults : public ::testing::Test {
  protected:
    Client c;
    void SetUp() override {
        Init(1);
        if (!Cmd_IsDefined("runprobe")) {
            Cmd_AddCommand("disconnect", Disconnect_f);
            Cmd_AddCommand("runprobe", RunProbe_f);
            // Commands live on the hunk below the mark that every level returns to.
            Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
            host_hunklevel = Hunk_LowMark();
        }
        StartLevel(kRoomMap, FaultProgram());
        c.SignOn();
        ASSERT_TRUE(svs.clients[0].spawned) << Output();
        Output().clear();
    }
    void TearDown() override {
        Cbuf_RunQueued();
        // Read what the level change sent, or the next level's shutdown waits for this client.
        while (c.sock && NET_GetMessage(c.sock) > 0) {
        }
    }
    static std::string SavePath(const char *name) { return std::string(com_gamedir) + "/" + name + ".sav"; }
};

TEST_F(VmFaults, LoadAndDisconnectFromTheProgramRunOnceItHasReturned) {
    RunCommand("save s1");
    ASSERT_NE(Output().find("done.\n"), std::string::npos) << Output();
    Output().clear();

    RunFunction("TearDownThenSpawn");
    // Under the address sanitizer a load under the running program was a use after free; a
    // disconnect made the spawn fatal ("EDICT_NUM: bad number 0").
    EXPECT_EQ(GlobalByName("after")->f, 1);
    EXPECT_NE(GlobalByName("made")->i, 0) << "spawn() gave an edict";
    EXPECT_TRUE(sv.active);
    EXPECT_EQ(Output().find("Loading game"), std::string::npos) << "nothing ran under the program";

    Cbuf_RunQueued(); // the next frame's command step
    EXPECT_NE(Output().find("Loading game from " + SavePath("s1") + "...\n"), std::string::npos) << Output();
    EXPECT_FALSE(sv.active) << "the disconnect after it shut the server down";
    EXPECT_EQ(Output().find("too many commands"), std::string::npos) << Output();
}

TEST_F(VmFaults, ChangelevelFromANestedBufferRunWaitsOnce) {
    GlobalByName("marker_flag")->f = 5; // a fresh program set has it 0
    Cbuf_AddText("runprobe ChangeLevelNow\n");
    Cbuf_RunQueued();
    EXPECT_EQ(GlobalByName("after")->f, 1);
    EXPECT_EQ(GlobalByName("marker_flag")->f, 5) << "the level did not change under the program";
    EXPECT_EQ(Output().find("too many commands in one frame"), std::string::npos) << Output();

    Cbuf_RunQueued();
    ASSERT_TRUE(sv.active) << Output();
    EXPECT_EQ(GlobalByName("marker_flag")->f, 0) << "the level changed in the next command step";
    EXPECT_EQ(GlobalByName("after")->f, 0);
    EXPECT_EQ(Output().find("too many commands in one frame"), std::string::npos) << Output();
}

TEST_F(VmFaults, TheBuiltinRunAsAFunctionValueHoldsTheLevelChangeToo) {
    // A think or touch word may name the builtin itself, which then runs without the interpreter.
    GlobalByName("marker_flag")->f = 5;
    pr_globals[OFS_PARM0].i = PR_NewEngineString("changelevel t1", PR_STR_LEVEL);
    PR_ExecuteProgram(-175);
    EXPECT_EQ(GlobalByName("marker_flag")->f, 5);
    // Console text that frees nothing still runs inside the builtin.
    pr_globals[OFS_PARM0].i = PR_NewEngineString("temp1 7", PR_STR_LEVEL);
    PR_ExecuteProgram(-175);
    EXPECT_FLOAT_EQ(temp1.value, 7);
    Cvar_Set("temp1", "0");
    Cbuf_RunQueued();
    EXPECT_EQ(GlobalByName("marker_flag")->f, 0);
}

TEST_F(VmFaults, AnEmptyModelNameIsSlotZero) {
    RunFunction("HideModels");
    EXPECT_EQ(GlobalByName("index_empty")->f, 0);
    EXPECT_EQ(GlobalByName("index_null")->f, 0);
    edict *e = PROG_TO_EDICT(GlobalByName("made")->i);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(V(e)[EV_MINS + k].f, 0);
        EXPECT_EQ(V(e)[EV_MAXS + k].f, 0);
    }
    EXPECT_EQ(Output().find("no precache"), std::string::npos) << Output();
}

TEST_F(VmFaults, BackslashesSurviveThreeSaveAndLoadRoundTrips) {
    const char *text = "C:\\games\\vo1\\ end\\\\n and \\n \\";
    GlobalByName("note")->i = PR_NewEngineString(text, PR_STR_LEVEL);
    edict *marker = PROG_TO_EDICT(GlobalByName("lastmarker")->i);
    int markerNumber = NUM_FOR_EDICT(marker);
    V(marker)[EV_NETNAME].i = PR_NewEngineString(text, PR_STR_LEVEL);
    for (int round = 1; round <= 3; round++) {
        Output().clear();
        RunCommand("save s3");
        ASSERT_NE(Output().find("done.\n"), std::string::npos) << Output();
        RunCommand("load s3");
        ASSERT_TRUE(sv.active) << Output();
        EXPECT_STREQ(PR_GetString(GlobalByName("note")->i), text) << "round " << round;
        EXPECT_STREQ(PR_GetString(V(EDICT_NUM(markerNumber))[EV_NETNAME].i), text) << "round " << round;
        // The loaded game waits for its player: run the sign-on again so that the next save is allowed.
        Client again;
        again.SignOn();
        ASSERT_TRUE(svs.clients[0].spawned);
    }
}

TEST_F(VmFaults, ALoadWithFewerEdictsFreesAndUnlinksTheRest) {
    edict *marker = PROG_TO_EDICT(GlobalByName("lastmarker")->i);
    int markerNumber = NUM_FOR_EDICT(marker);
    ASSERT_GT(markerNumber, 1);
    RunCommand("save s4");
    ASSERT_NE(Output().find("done.\n"), std::string::npos) << Output();

    // Keep the header, the globals and the edict blocks before the marker's.
    std::ifstream in(SavePath("s4"));
    std::stringstream whole;
    whole << in.rdbuf();
    std::string file = whole.str();
    size_t at = 0;
    for (int blocks = 0; blocks < markerNumber + 1; blocks++) { // the globals block, then edicts
        at = file.find("}\n", at);
        ASSERT_NE(at, std::string::npos);
        at += 2;
    }
    testsupport::WriteFile(SavePath("s4"), file.substr(0, at));

    RunCommand("load s4");
    ASSERT_TRUE(sv.active) << Output();
    EXPECT_EQ(sv.num_edicts, markerNumber);
    edict *fresh = EDICT_NUM(markerNumber); // the fresh spawn's marker, linked before the load
    EXPECT_TRUE(fresh->free);
    EXPECT_EQ(fresh->area.prev, nullptr) << "unlinked from the world";
    EXPECT_EQ(V(fresh)[EV_MODELINDEX].f, 0);
}

} // namespace
