// The standard builtins called as a program calls them: parameters in the globals, results in the
// return words; vector and number results, entity search, precaches, the delivery rule of prints, the
// level change request, traces into the globals and the message writers.
#include "sv_env.h"

using namespace svenv;

namespace {

class Builtins : public ::testing::Test {
  protected:
    void SetUp() override { StartLevel(); }
    static void SetVec(int parm, float x, float y, float z) {
        pr_globals[OFS_PARM0 + 3 * parm].f = x;
        pr_globals[OFS_PARM0 + 3 * parm + 1].f = y;
        pr_globals[OFS_PARM0 + 3 * parm + 2].f = z;
    }
    static void SetFloat(int parm, float f) { pr_globals[OFS_PARM0 + 3 * parm].f = f; }
    static void SetInt(int parm, int32_t v) { pr_globals[OFS_PARM0 + 3 * parm].i = v; }
    static void SetString(int parm, const char *s) { SetInt(parm, PR_NewEngineString(s, PR_STR_LEVEL)); }
    static void Call(int n, int argc) {
        pr_argc = argc;
        pr_builtins[n]();
    }
    static float Ret(int i = 0) { return pr_globals[OFS_RETURN + i].f; }
    // Runs a builtin that must fail; returns the recoverable error's message.
    static std::string Failing(int n, int argc) {
        sys_dedicated = 0; // a dedicated host turns every recoverable error into a fatal one
        std::string message = "<none>";
        try {
            Call(n, argc);
        } catch (HostErrorException &e) {
            message = e.message;
        }
        sys_dedicated = 1;
        return message;
    }
};

TEST_F(Builtins, VectorAndNumberResults) {
    struct YawCase {
        float x, y, yaw;
    } yaws[] = {{0, -1, 270}, {1, 1, 45}, {0, 0, 0}, {-1, 0, 180}};
    for (auto &k : yaws) {
        SetVec(0, k.x, k.y, 0);
        Call(13, 1);
        EXPECT_FLOAT_EQ(Ret(), k.yaw) << k.x << " " << k.y;
    }
    struct RoundCase {
        float in, out;
    } rounds[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {-0.4f, 0}};
    for (auto &k : rounds) {
        SetFloat(0, k.in);
        Call(36, 1);
        EXPECT_FLOAT_EQ(Ret(), k.out) << k.in;
    }
    SetVec(0, 0, 0, 5);
    Call(51, 1);
    EXPECT_FLOAT_EQ(Ret(0), 90);
    EXPECT_FLOAT_EQ(Ret(1), 0);
    EXPECT_FLOAT_EQ(Ret(2), 0);
    SetVec(0, 3, 4, 0);
    Call(12, 1);
    EXPECT_FLOAT_EQ(Ret(), 5);
    Call(9, 1);
    EXPECT_FLOAT_EQ(Ret(0), 0.6f);
    EXPECT_FLOAT_EQ(Ret(1), 0.8f);
    SetVec(0, 1, -2.5f, 100);
    Call(27, 1);
    EXPECT_STREQ(PR_GetString(pr_globals[OFS_RETURN].i), "'  1.0  -2.5 100.0'");
}

TEST_F(Builtins, FindMatchesTheFirstEdictAfterTheStart) {
    SetInt(0, 0);
    SetInt(1, EV_CLASSNAME);
    SetString(2, "marker");
    Call(18, 3);
    int32_t found = pr_globals[OFS_RETURN].i;
    ASSERT_NE(found, 0);
    EXPECT_STREQ(PR_GetString(V(PROG_TO_EDICT(found))[EV_CLASSNAME].i), "marker");
    // Searching on from the match finds nothing more: the world.
    SetInt(0, found);
    Call(18, 3);
    EXPECT_EQ(pr_globals[OFS_RETURN].i, 0);
    // An empty text matches the first edict whose field is empty (the first client slot's netname).
    SetInt(0, 0);
    SetInt(1, SVF_NETNAME);
    SetString(2, "");
    Call(18, 3);
    EXPECT_EQ(pr_globals[OFS_RETURN].i, EDICT_TO_PROG(EDICT_NUM(1)));
}

TEST_F(Builtins, PrecachesAreRefusedOnceTheLevelRuns) {
    SetString(0, "progs/late.mdl");
    EXPECT_EQ(Failing(20, 1), "Program error");
    EXPECT_NE(Output().find("Precache can only be done in spawn functions"), std::string::npos) << Output();
}

TEST_F(Builtins, TheBoxMustNotBeBackwards) {
    edict *e = ED_Alloc();
    SetInt(0, EDICT_TO_PROG(e));
    SetVec(1, 8, 0, 0);
    SetVec(2, -8, 8, 8);
    EXPECT_EQ(Failing(4, 3), "Program error");
    EXPECT_NE(Output().find("backwards mins/maxs"), std::string::npos);
}

TEST_F(Builtins, SetModelTakesThePrecachedIndexAndRefusesOthers) {
    edict *e = ED_Alloc();
    SetInt(0, EDICT_TO_PROG(e));
    SetString(1, "progs/marker.mdl");
    Call(3, 2);
    EXPECT_FLOAT_EQ(V(e)[EV_MODELINDEX].f, 3);
    EXPECT_STREQ(PR_GetString(V(e)[EV_MODEL].i), "progs/marker.mdl");
    SetString(1, "progs/unknown.mdl");
    EXPECT_EQ(Failing(3, 2), "Program error");
    EXPECT_NE(Output().find("no precache: progs/unknown.mdl"), std::string::npos);
}

TEST_F(Builtins, TheLevelChangeIsQueuedOncePerLevel) {
    Cvar_Set("developer", "1");
    SetString(0, "t1");
    Call(70, 1);
    Call(70, 1);
    Output().clear();
    Cbuf_RunQueued();
    size_t first = Output().find("SpawnServer: t1\n");
    EXPECT_NE(first, std::string::npos) << Output();
    EXPECT_EQ(Output().find("SpawnServer: t1\n", first + 1), std::string::npos) << "queued twice";
    // A name that would add a command is never queued.
    SetString(0, "t1;quit");
    Call(70, 1);
    Output().clear();
    Cbuf_RunQueued();
    EXPECT_EQ(Output().find("SpawnServer"), std::string::npos);
    Cvar_Set("developer", "0");
}

TEST_F(Builtins, PrintsFollowTheDeliveryRule) {
    Client c;
    c.SignOn();
    c.reliable.clear();
    // A dedicated server has no local console player: the print goes out as a message.
    SetInt(0, EDICT_TO_PROG(EDICT_NUM(1)));
    SetString(1, "to you\n");
    Call(24, 2);
    Frame();
    c.Pump();
    ASSERT_FALSE(c.Find(svc_print).empty());
    EXPECT_EQ(c.Find(svc_print).back().raw, Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_print);
                  MSG_PutString(b, "to you\n");
              }));
    // A single-player game without a recording prints on the local console instead.
    sys_dedicated = 0;
    cls.state = ca_connected;
    EXPECT_TRUE(PR_DeliverLocally());
    Cvar_Set("deathmatch", "1");
    EXPECT_FALSE(PR_DeliverLocally());
    Cvar_Set("deathmatch", "0");
    cls.demorecording = 1;
    EXPECT_FALSE(PR_DeliverLocally());
    cls.demorecording = 0;
    cls.state = ca_dedicated;
    sys_dedicated = 1;
    // A non-client is refused with a console line.
    SetInt(0, 0);
    Output().clear();
    Call(24, 2);
    EXPECT_NE(Output().find("tried to sprint to a non-client\n"), std::string::npos);
}

TEST_F(Builtins, TracesFillTheGlobals) {
    SetVec(0, 0, 0, 100);
    SetVec(1, 0, 0, -100);
    SetFloat(2, 1);
    SetInt(3, 0);
    Call(16, 4);
    EXPECT_LT(pr_globals[SVG_TRACE_FRACTION].f, 1);
    EXPECT_NEAR(pr_globals[SVG_TRACE_ENDPOS + 2].f, 0, 0.1);
    EXPECT_FLOAT_EQ(pr_globals[SVG_TRACE_PLANE_NORMAL + 2].f, 1);
    EXPECT_EQ(pr_globals[SVG_TRACE_ENT].i, 0); // the world
    SetVec(0, 0, 0, 5);
    Call(41, 1);
    EXPECT_FLOAT_EQ(Ret(), -1); // empty
    SetVec(0, 0, 0, -5);
    Call(41, 1);
    EXPECT_FLOAT_EQ(Ret(), -2); // solid
}

TEST_F(Builtins, MessageWritersAndTheirDestinations) {
    SZ_Clear(&sv.reliable_datagram);
    SetFloat(0, 2);
    SetFloat(1, 300.7f);
    Call(54, 2);
    SetFloat(1, -1);
    Call(52, 2);
    SetString(1, "hi");
    Call(58, 2);
    std::vector<byte> got(sv.reliable_datagram.data,
                          sv.reliable_datagram.data + sv.reliable_datagram.cursize);
    EXPECT_EQ(got, (std::vector<byte>{0x2c, 0x01, 0xff, 'h', 'i', 0}));
    SZ_Clear(&sv.reliable_datagram);
    SetFloat(0, 7);
    EXPECT_EQ(Failing(52, 2), "Program error");
    EXPECT_NE(Output().find("WriteDest: bad destination"), std::string::npos);
    StartLevel(); // the error ended the level
    SetFloat(0, 1);
    pr_globals[GLOBAL_MSG_ENTITY].i = 0; // the world is not a client
    EXPECT_EQ(Failing(52, 2), "Program error");
    EXPECT_NE(Output().find("WriteDest: not a client"), std::string::npos);
}

TEST_F(Builtins, LightStylesAreKeptAndSentToClients) {
    Client c;
    c.SignOn();
    c.reliable.clear();
    SetFloat(0, 5);
    SetString(1, "abcz");
    Call(35, 2);
    EXPECT_STREQ(sv.lightstyles[5], "abcz");
    Frame();
    c.Pump();
    std::vector<Command> styles = c.Find(svc_lightstyle);
    ASSERT_FALSE(styles.empty());
    EXPECT_EQ(styles.back().raw, (std::vector<byte>{svc_lightstyle, 5, 'a', 'b', 'c', 'z', 0}));
    SetFloat(0, 64); // outside the 64 styles: refused
    Call(35, 2);
    SetFloat(0, -1);
    Call(35, 2);
}

} // namespace
