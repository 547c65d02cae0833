// The server-message parser: what each message does to the client's records, and every truncated or
// corrupted message ending in its stated error without using partial values.
#include "client_env.h"

using namespace clienttest;

namespace {

class ParseTest : public ClientFixture {};

// Each case runs on a freshly reset client: an optional server info to give it a scoreboard, then
// the bytes, which must end in exactly this error text; the what field names the case when a check
// fails.
struct BadCase {
    const char *what;
    std::vector<byte> bytes;
    int maxclients; // a valid serverinfo first when non-zero
    std::string error;
};

const std::string kBad = "CL_ParseServerMessage: Bad server message";

std::vector<byte> Cat(std::initializer_list<std::vector<byte>> parts) {
    std::vector<byte> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Several range cases sit right at the edge: stat 32, light style 64 and entity 2048 are each one
// past the last legal value, and with maxclients 2 slot 2 is the first refused. A colormap is
// refused above maxclients: value 2 with one client, value 1 with none.
std::vector<BadCase> BadCases() {
    auto m = [] { return Msg(); };
    // A sound packs its entity above the low three bits of a signed short: 2048 << 3 is 16384 and
    // reads back as entity 2048, while 0x8000 is -32768 and gives -32768 / 8 = -4096. In an
    // update, 0x80 marks the command, 0x01 announces a second byte of bits, and 0x40 in that
    // second byte makes the entity number a short, so {0x81, 0x40, 5} stops halfway through the
    // number.
    return {
        {"updatestat without its value", m().B(svc_updatestat).B(5).Bytes(), 0, kBad},
        {"updatestat index 32", m().B(svc_updatestat).B(32).L(1).Bytes(), 0,
         "FATAL svc_updatestat: 32 is invalid"},
        {"version 14", m().B(svc_version).L(14).Bytes(), 0,
         "CL_ParseServerMessage: Server is protocol 14 instead of 15\n"},
        {"version cut", m().B(svc_version).B(15).Bytes(), 0, kBad},
        {"setview cut", m().B(svc_setview).B(1).Bytes(), 0, kBad},
        {"sound without its origin", m().B(svc_sound).B(0).S(8).B(1).C(1).Bytes(), 0, kBad},
        {"sound entity 2048", m().B(svc_sound).B(0).S(2048 << 3).B(1).C(0).C(0).C(0).Bytes(), 0,
         "CL_ParseStartSoundPacket: ent = 2048"},
        {"sound entity negative", m().B(svc_sound).B(0).S(0x8000).B(1).C(0).C(0).C(0).Bytes(), 0,
         "CL_ParseStartSoundPacket: ent = -4096"},
        {"time cut", m().B(svc_time).B(0).B(0).Bytes(), 0, kBad},
        {"print without its end", {svc_print, 'h', 'i'}, 0, kBad},
        {"stufftext without its end", {svc_stufftext, 'q', 'u'}, 0, kBad},
        {"setangle cut", m().B(svc_setangle).B(1).B(2).Bytes(), 0, kBad},
        {"lightstyle cut", m().B(svc_lightstyle).Bytes(), 0, kBad},
        {"lightstyle 64", m().B(svc_lightstyle).B(64).Str("m").Bytes(), 0,
         "FATAL svc_lightstyle > MAX_LIGHTSTYLES"},
        {"updatename before any scoreboard", m().B(svc_updatename).B(0).Str("x").Bytes(), 0,
         "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
        {"updatename slot = maxclients", m().B(svc_updatename).B(2).Str("x").Bytes(), 2,
         "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
        {"updatename cut", m().B(svc_updatename).Bytes(), 2, kBad},
        {"updatefrags cut", m().B(svc_updatefrags).B(0).B(1).Bytes(), 2, kBad},
        {"updatefrags slot 255", m().B(svc_updatefrags).B(255).S(1).Bytes(), 2,
         "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"},
        {"updatecolors cut", m().B(svc_updatecolors).B(0).Bytes(), 2, kBad},
        {"updatecolors slot 16", m().B(svc_updatecolors).B(16).B(0).Bytes(), 2,
         "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD"},
        {"clientdata bits only", m().B(svc_clientdata).S(0x4200).Bytes(), 0, kBad},
        {"clientdata without the last byte",
         m().B(svc_clientdata).S(0).L(0).S(100).B(1).B(2).B(3).B(4).B(5).Bytes(), 0, kBad},
        {"stopsound cut", m().B(svc_stopsound).B(1).Bytes(), 0, kBad},
        {"particle cut", m().B(svc_particle).C(1).Bytes(), 0, kBad},
        {"damage cut", m().B(svc_damage).B(1).Bytes(), 0, kBad},
        {"spawnstatic cut", m().B(svc_spawnstatic).B(0).B(0).Bytes(), 0, kBad},
        {"spawnbaseline cut", m().B(svc_spawnbaseline).S(1).B(0).Bytes(), 0, kBad},
        {"spawnbaseline entity 2048",
         m().B(svc_spawnbaseline).S(2048).B(0).B(0).B(0).B(0).C(0).A(0).C(0).A(0).C(0).A(0).Bytes(), 0,
         "CL_EntityNum: 2048 is an invalid number"},
        {"spawnbaseline entity -1",
         m().B(svc_spawnbaseline).S(-1).B(0).B(0).B(0).B(0).C(0).A(0).C(0).A(0).C(0).A(0).Bytes(), 0,
         "CL_EntityNum: -1 is an invalid number"},
        {"temp entity cut", m().B(svc_temp_entity).B(3).C(1).Bytes(), 0, kBad},
        {"setpause cut", m().B(svc_setpause).Bytes(), 0, kBad},
        {"signonnum cut", m().B(svc_signonnum).Bytes(), 0, kBad},
        {"centerprint without its end", {svc_centerprint, 'x'}, 0, kBad},
        {"spawnstaticsound cut", m().B(svc_spawnstaticsound).C(0).C(0).C(0).B(1).Bytes(), 0, kBad},
        {"finale without its end", {svc_finale, 'e'}, 0, kBad},
        {"cdtrack cut", m().B(svc_cdtrack).B(2).Bytes(), 0, kBad},
        {"showlmp cut", m().B(svc_showlmp).Str("tag").Str("pic").S(1).Bytes(), 0, kBad},
        {"hidelmp without its end", {svc_hidelmp, 't'}, 0, kBad},
        {"skybox without its end", {svc_skybox, 's'}, 0, kBad},
        {"changefov cut", m().B(svc_changefov).Bytes(), 0, kBad},
        {"rexec without its end", {svc_rexec, 'e', 'c'}, 0, kBad},
        {"show picture with mode cut", m().B(41).Bytes(), 0, kBad},
        {"extended picture cut", m().B(42).B(0).Str("t").Str("p").S(1).S(2).B(1).S(1).Bytes(), 0, kBad},
        {"move picture cut", m().B(43).Str("t").B(0).S(1).Bytes(), 0, kBad},
        {"change picture cut", m().B(44).Str("t").Bytes(), 0, kBad},
        {"static with alpha without the alpha",
         m().B(45).B(0).B(0).B(0).B(0).C(0).A(0).C(0).A(0).C(0).A(0).Bytes(), 0, kBad},
        {"serverinfo cut before maxclients", m().B(svc_serverinfo).L(15).Bytes(), 0, kBad},
        {"serverinfo cut in the model list", {svc_serverinfo, 15, 0, 0, 0, 1, 0, 'l', 0, 'm', 'a'}, 0, kBad},
        {"code 0", {0}, 0, "CL_ParseServerMessage: Illegible server message\n"},
        {"code 21", {21}, 0, "CL_ParseServerMessage: Illegible server message\n"},
        {"code 40", {40}, 0, "CL_ParseServerMessage: Illegible server message\n"},
        {"code 46", {46}, 0, "CL_ParseServerMessage: Illegible server message\n"},
        {"code 127", {127}, 0, "CL_ParseServerMessage: Illegible server message\n"},
        {"update without its second bits byte", {0x81}, 0, kBad},
        {"update without its entity", {0x80}, 0, kBad},
        {"update with a short entity cut", {0x81, 0x40, 5}, 0, kBad},
        {"update of entity 3000", m().B(0x81).B(0x40).S(3000).Bytes(), 0,
         "CL_EntityNum: 3000 is an invalid number"},
        {"update with a negative short entity", m().B(0x81).B(0x40).S(-2).Bytes(), 0,
         "CL_EntityNum: -2 is an invalid number"},
        {"update cut in its origin", m().B(0x82).B(1).B(0).Bytes(), 0, kBad},
        {"update cut in its alpha", m().B(0x81).B(0x80).B(0x02).B(1).B(0).Bytes(), 0, kBad},
        {"update colormap beyond maxclients", m().B(0x81).B(0x08).B(1).B(2).Bytes(), 1,
         "FATAL i >= cl.maxclients"},
        {"update colormap without a scoreboard", m().B(0x81).B(0x08).B(1).B(1).Bytes(), 0,
         "FATAL i >= cl.maxclients"},
        {"good command then a cut one",
         Cat({m().B(svc_nop).B(svc_setpause).B(1).Bytes(), {svc_updatestat, 1}}), 0, kBad},
    };
}

TEST_F(ParseTest, TruncatedAndCorruptedMessagesEndInTheirErrors) {
    // A scoreboard left by one case would let a later one pass its slot check, so each starts from
    // nothing.
    for (const BadCase &c : BadCases()) {
        ResetClient();
        if (c.maxclients) {
            ASSERT_EQ(Parse(ServerInfo(c.maxclients).Bytes()), "") << c.what;
        }
        int statsBefore[MAX_CL_STATS];
        memcpy(statsBefore, cl.stats, sizeof statsBefore);
        EXPECT_EQ(Parse(c.bytes), c.error) << c.what;
        // A cut command applies nothing of what it read.
        if (c.error == kBad) {
            // Catches an end-of-data value stored as if it had been sent: the first case names
            // stat 5 and has no value, and stat 5 must keep what it had.
            EXPECT_EQ(memcmp(statsBefore, cl.stats, sizeof statsBefore), 0) << c.what;
        }
    }
}

TEST_F(ParseTest, EmptyMessageEndsAtOnce) {
    // Running out of bytes between two commands is the normal end of a message; the same thing
    // inside a command is the error tested above.
    EXPECT_EQ(Parse({}), "");
    EXPECT_EQ(Parse({svc_nop, svc_nop}), "");
}

TEST_F(ParseTest, SimpleCommandsChangeTheirRecords) {
    EXPECT_EQ(Parse(Msg()
                        .B(svc_updatestat)
                        .B(31)
                        .L(-7)
                        .B(svc_killedmonster)
                        .B(svc_killedmonster)
                        .B(svc_foundsecret)
                        .B(svc_setpause)
                        .B(1)
                        .B(svc_time)
                        .F(2.5f)
                        .B(svc_time)
                        .F(3.0f)
                        .Bytes()),
              "");
    EXPECT_EQ(cl.stats[31], -7);
    EXPECT_EQ(cl.stats[STAT_MONSTERS], 2);
    EXPECT_EQ(cl.stats[STAT_SECRETS], 1);
    EXPECT_EQ(cl.paused, 1);
    // A time command moves the newest time to mtime[1] before storing its own, so 2.5 then 3.0
    // leaves 3.0 in front and 2.5 behind. Entity updates compare against this pair.
    EXPECT_EQ(cl.mtime[0], 3.0);
    EXPECT_EQ(cl.mtime[1], 2.5);

    std::string longstyle(100, 'z');
    EXPECT_EQ(
        Parse(Msg().B(svc_lightstyle).B(63).Str(longstyle.c_str()).B(svc_setangle).A(90).A(180).A(0).Bytes()),
        "");
    // Of the 100 characters sent 63 are kept, and length follows the kept text, so stepping
    // through the style by length stays inside what was stored.
    EXPECT_EQ(cl_lightstyle[63].length, 63);
    EXPECT_EQ(std::string(cl_lightstyle[63].map), std::string(63, 'z'));
    EXPECT_FLOAT_EQ(cl.viewangles[0], 90);
    // 180 degrees goes out as 180 * 256 / 360 = 128; as a signed byte that is -128, which reads
    // back as -180.
    EXPECT_FLOAT_EQ(cl.viewangles[1], -180); // angle bytes are signed
}

TEST_F(ParseTest, ViewEntityStaysInsideTheEntityTable) {
    struct {
        // An entity outside 0 to 2047 is pulled to the nearest end here, where updates and
        // baselines raise an error for such a number.
        int sent, kept;
    } cases[] = {{1, 1}, {2047, 2047}, {5000, 2047}, {-3, 0}};
    for (auto &c : cases) {
        EXPECT_EQ(Parse(Msg().B(svc_setview).S(c.sent).Bytes()), "");
        EXPECT_EQ(cl.viewentity, c.kept) << c.sent;
    }
}

TEST_F(ParseTest, MaxclientsIsStoredOnlyWhenValid) {
    for (int bad : {0, 17}) {
        ResetClient();
        // The rest of the message is read as commands: the game-type byte 0 is no command.
        EXPECT_EQ(Parse(ServerInfo(bad).Bytes()), "CL_ParseServerMessage: Illegible server message\n");
        EXPECT_NE(Output().find("Bad maxclients (" + std::to_string(bad) + ") from server\n"),
                  std::string::npos);
        // Slot checks compare against maxclients, so a refused count must not be stored while
        // scores is still null: slot 0 would pass the check and reach the null table.
        EXPECT_EQ(cl.maxclients, 0);
        EXPECT_EQ(cl.scores, nullptr);
        // With no scoreboard every slot is refused.
        EXPECT_EQ(Parse(Msg().B(svc_updatefrags).B(0).S(3).Bytes()),
                  "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD");
    }
    ResetClient();
    EXPECT_EQ(Parse(ServerInfo(16, "The Keep").Bytes()), "");
    EXPECT_EQ(cl.maxclients, 16);
    ASSERT_NE(cl.scores, nullptr);
    EXPECT_STREQ(cl.levelname, "The Keep");
    EXPECT_NE(Output().find("\x02The Keep\n"), std::string::npos);
    EXPECT_EQ(Parse(Msg()
                        .B(svc_updatename)
                        .B(15)
                        .Str("abcdefghijklmnopqrstuvwxyz0123456789")
                        .B(svc_updatefrags)
                        .B(15)
                        .S(-4)
                        .B(svc_updatecolors)
                        .B(15)
                        .B(0x4b)
                        .Bytes()),
              "");
    // 36 characters are sent and 31 kept: the 26 letters and 01234. Slot 15 is the last one with
    // 16 clients.
    EXPECT_STREQ(cl.scores[15].name, "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(cl.scores[15].frags, -4);
    EXPECT_EQ(cl.scores[15].colors, 0x4b);
}

TEST_F(ParseTest, LongMapNameInServerinfoIsSafe) {
    // A map name longer than any path buffer, as the network may send it.
    std::string name = "maps/" + std::string(2000, 'm') + ".bsp";
    Msg m;
    // The model name is 5 + 2000 + 4 = 2009 characters. Of the empty strings behind it the first
    // ends the model list and the second the sound list.
    m.B(svc_serverinfo).L(15).B(1).B(0).Str("lvl").Str(name.c_str()).Str("").Str("");
    EXPECT_EQ(Parse(m.Bytes()), "");
    // A missing model is a console line and not a parse error. Looking for the start of the name
    // alone keeps the check independent of how much of it is printed.
    EXPECT_NE(Output().find("Model maps/mmm"), std::string::npos);
}

TEST_F(ParseTest, PrecacheNamesOfNothingTakeNoModelSlot) {
    // More server infos naming new missing models than the model table holds: each is reported, none
    // takes a slot, so the table never fills (its overflow ends the program).
    const int known = mod_numknown;
    std::vector<std::string> names;
    for (int i = 0; i < MAX_MOD_KNOWN + 8; i++)
        names.push_back("progs/flood" + std::to_string(i) + ".mdl");
    names.push_back("*900");
    names.push_back("maps/none.bsp");
    for (const std::string &name : names) {
        Output().clear();
        Msg m;
        m.B(svc_serverinfo).L(15).B(1).B(0).Str("lvl").Str(name.c_str()).Str("").Str("");
        ASSERT_EQ(Parse(m.Bytes()), "") << name;
        ASSERT_NE(Output().find("Model " + name + " not found\n"), std::string::npos) << Output();
    }
    // Compared with the count at the start, as slots may already be in use before the flood.
    EXPECT_EQ(mod_numknown, known);
}

TEST_F(ParseTest, KeepaliveReadsTheWholeUnreliableMessage) {
    Connect();
    // A nop at the front excuses nothing: the datagram is read to its end, and a print or an
    // entity update behind nops is refused like one standing first.
    struct {
        std::vector<byte> datagram;
        std::string error;
    } cases[] = {
        {{svc_nop, svc_nop, svc_nop}, ""},
        {{svc_nop}, ""}, // the lone keepalive, taken by the message reader itself
        {{svc_nop, svc_print, 'x', 0}, "CL_KeepaliveMessage: datagram wasn't a nop"},
        {{svc_nop, svc_nop, 0x80 | 0x02, 1, 0, 0}, "CL_KeepaliveMessage: datagram wasn't a nop"},
        {{svc_print, 'x', 0}, "CL_KeepaliveMessage: datagram wasn't a nop"},
    };
    for (auto &c : cases) {
        Msg m;
        for (byte b : c.datagram)
            m.B(b);
        ASSERT_EQ(NET_SendUnreliable(server, &m.sb), 1);
        std::string error;
        try {
            CL_KeepaliveMessage();
        } catch (const HostErrorException &e) {
            error = e.message;
        }
        EXPECT_EQ(error, c.error) << (int)c.datagram.size();
        if (!error.empty()) {
            ResetClient();
            Connect();
        }
    }
}

TEST_F(ParseTest, ColourTranslationReversesHighRanges) {
    ASSERT_EQ(Parse(ServerInfo(2).Bytes()), "");
    // Top 0xa0 (>= 128: reversed), bottom 0x30 (kept in order).
    ASSERT_EQ(Parse(Msg().B(svc_updatecolors).B(1).B(0xa3).Bytes()), "");
    const byte *row = cl.scores[1].translations; // identity rows without a colormap lump
    for (int j = 0; j < 16; j++) {
        // The colour byte 0xa3 holds the top in its high half and the bottom in its low half. Top
        // shades fill row[16] to row[31] from 0xaf down to 0xa0; bottom shades fill row[96] to
        // row[111] from 0x30 up to 0x3f.
        EXPECT_EQ(row[16 + j], 0xa0 + 15 - j);
        EXPECT_EQ(row[96 + j], 0x30 + j);
    }
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[200], 200);
}

TEST_F(ParseTest, NewEntitySnapsAndKnownEntityKeepsItsPreviousPosition) {
    ASSERT_EQ(Parse(ServerInfo(1).Bytes()), "");
    // The entity's first update: origin x 100, no model.
    ASSERT_EQ(Parse(Msg().B(svc_time).F(0.5f).B(svc_time).F(1.0f).B(0x80 | 0x02).B(5).C(100).Bytes()), "");
    ClientEntity *e = &cl_entities[5];
    EXPECT_EQ(cl.num_entities, 6);
    EXPECT_TRUE(e->forcelink);
    EXPECT_FLOAT_EQ(e->origin[0], 100);
    EXPECT_FLOAT_EQ(e->msg_origins[1][0], 100);
    EXPECT_FLOAT_EQ(e->arrival[1], 9.0f);
    // The time stamp decides later whether the entity was in the message before: at time 1.1
    // mtime[1] becomes 1.0, which equals this stamp, so the entity counts as known.
    EXPECT_EQ(e->msgtime, 1.0);

    // In the next message it was in the previous one: no snap for a drawn entity.
    static Model drawn{};
    // An update whose second byte has 0x04 names a model by index, here 3. The slot is filled by
    // hand, and the model is static because cl keeps a pointer to it.
    cl.model_precache[3] = &drawn;
    ASSERT_EQ(Parse(Msg().B(svc_time).F(1.1f).B(0x80 | 0x02 | 0x01).B(0x04).B(5).B(3).C(120).Bytes()), "");
    // Cleared by hand so that the check after the next message shows what that message alone did.
    e->forcelink = 0;
    ASSERT_EQ(Parse(Msg().B(svc_time).F(1.2f).B(0x80 | 0x02 | 0x01).B(0x04).B(5).B(3).C(140).Bytes()), "");
    EXPECT_FALSE(e->forcelink);
    EXPECT_EQ(e->model, &drawn);
    EXPECT_FLOAT_EQ(e->msg_origins[0][0], 140);
    EXPECT_FLOAT_EQ(e->msg_origins[1][0], 120);
    EXPECT_FLOAT_EQ(e->origin[0], 100); // the relink interpolates; the parser left the snapped value

    // Missing from one message: arrives again and snaps.
    ASSERT_EQ(Parse(Msg().B(svc_time).F(1.3f).Bytes()), "");
    // At 1.4 mtime[1] is 1.3 while the entity's stamp is still 1.2. The mismatch makes it new
    // again, and it jumps to 300 instead of gliding from 140.
    ASSERT_EQ(Parse(Msg().B(svc_time).F(1.4f).B(0x80 | 0x02 | 0x01).B(0x04).B(5).B(3).C(300).Bytes()), "");
    EXPECT_TRUE(e->forcelink);
    EXPECT_FLOAT_EQ(e->origin[0], 300);
}

TEST_F(ParseTest, UpdateFieldsFallBackToTheBaseline) {
    ASSERT_EQ(Parse(ServerInfo(1).Bytes()), "");
    ASSERT_EQ(
        Parse(Msg().B(svc_spawnbaseline).S(300).B(0).B(7).B(0).B(2).C(8).A(90).C(16).A(0).C(24).A(0).Bytes()),
        "");
    ClientEntity *e = &cl_entities[300];
    e->baseline.frame = 0x104; // a frame above 255 from the baseline
    // Long entity number; frame byte 5; no frame high byte.
    ASSERT_EQ(Parse(Msg().B(0x80 | 0x40 | 0x01).B(0x40).S(300).B(5).Bytes()), "");
    // The low byte comes from the update and the high byte stays from the baseline: 5 + 256 = 261.
    EXPECT_EQ(e->frame, 5 | 0x100);
    EXPECT_EQ(e->skin, 2);
    EXPECT_FLOAT_EQ(e->origin[0], 8);
    EXPECT_FLOAT_EQ(e->origin[1], 16);
    EXPECT_FLOAT_EQ(e->angles[0], 90);
    // Alpha, scale and glow do not come from the baseline; left out of an update they are 1, 1 and
    // 0.
    EXPECT_FLOAT_EQ(e->alpha, 1);
    EXPECT_FLOAT_EQ(e->scale, 1);
    EXPECT_FLOAT_EQ(e->glow_size, 0);
    // With the frame high byte, alpha, scale and glow.
    ASSERT_EQ(Parse(Msg()
                        .B(0x80 | 0x40 | 0x01)
                        .B(0xc0)
                        .B(0x40 | 0x04 | 0x02 | 0x01 | 0x08)
                        .S(300)
                        .B(4)
                        .F(0.25f)
                        .F(2.0f)
                        .F(64)
                        .F(1)
                        .B(1)
                        .Bytes()),
              "");
    // The low byte 4 precedes the floats in the message and the high byte 1 follows them: 1 * 256
    // + 4 = 260.
    EXPECT_EQ(e->frame, 260);
    EXPECT_FLOAT_EQ(e->alpha, 0.25f);
    EXPECT_FLOAT_EQ(e->scale, 2.0f);
    EXPECT_FLOAT_EQ(e->glow_size, 64);
    EXPECT_FLOAT_EQ(e->glow_color[0], 1);
}

TEST_F(ParseTest, StaticEntitiesAndTheirAlpha) {
    ASSERT_EQ(Parse(ServerInfo(1).Bytes()), "");
    struct {
        int alpha;
        float expected;
    } cases[] = {{128, 128 / 255.0f}, {0, 1.0f}, {255, 1.0f}};
    // An alpha byte of 0 means opaque and not invisible, so it ends at 1 like 255; values between
    // are divided by 255.
    for (auto &c : cases) {
        int before = cl.num_statics;
        ASSERT_EQ(Parse(Msg()
                            .B(svc_spawnstaticalpha)
                            .B(0)
                            .B(3)
                            .B(0)
                            .B(1)
                            .C(10)
                            .A(0)
                            .C(20)
                            .A(45)
                            .C(30)
                            .A(0)
                            .B(c.alpha)
                            .Bytes()),
                  "");
        ASSERT_EQ(cl.num_statics, before + 1);
        ClientEntity *s = &cl_static_entities[before];
        EXPECT_NEAR(s->alpha, c.expected, 1e-5) << c.alpha;
        EXPECT_EQ(s->frame, 3);
        EXPECT_FLOAT_EQ(s->origin[2], 30);
        EXPECT_FLOAT_EQ(s->angles[1], 45);
    }
}

TEST_F(ParseTest, TooManyStaticsIsAnError) {
    Msg one;
    one.B(svc_spawnstatic).B(0).B(0).B(0).B(0).C(0).A(0).C(0).A(0).C(0).A(0);
    // Leaves one free slot: the first parse fills it and the second must be refused.
    cl.num_statics = MAX_STATIC_ENTITIES - 1;
    EXPECT_EQ(Parse(one.Bytes()), "");
    EXPECT_EQ(Parse(one.Bytes()), "Too many static entities");
}

TEST_F(ParseTest, SignonStagesAdvanceAndRepeatsAreErrors) {
    Connect();
    EXPECT_EQ(Parse(Msg().B(svc_signonnum).B(1).Bytes()), "");
    EXPECT_EQ(cls.signon, 1);
    EXPECT_EQ(Parse(Msg().B(svc_signonnum).B(1).Bytes()), "Received signon 1 when at 1");
}

TEST_F(ParseTest, ClientdataFillsStatsAndTheActiveWeaponRule) {
    // The bits announce optional bytes: 0x1 view height, 0x20 x velocity, 0x2000 armor and 0x4000
    // weapon, while 0x400 is the on-ground flag and brings no byte. Items, health, the ammo counts
    // and the active weapon are sent whatever the bits say.
    auto clientdata = [](int active) {
        return Msg()
            .B(svc_clientdata)
            .S(0x4000 | 0x2000 | 0x400 | 0x20 | 0x1)
            .B(30)
            .B(0xf8)
            .L(0x21)
            .B(50)
            .B(7)
            .S(95)
            .B(11)
            .B(12)
            .B(13)
            .B(14)
            .B(15)
            .B(active)
            .Bytes();
    };
    cl.time = 4;
    ASSERT_EQ(Parse(clientdata(5)), "");
    EXPECT_FLOAT_EQ(cl.viewheight, 30);
    // 0xf8 as a signed byte is -8, and velocities are sent in units of 16, giving -128.
    EXPECT_FLOAT_EQ(cl.mvelocity[0][0], -8 * 16);
    EXPECT_EQ(cl.items, 0x21);
    // 0x21 sets item bits 0 and 5, both new to the client, so they are stamped with the current
    // time.
    EXPECT_FLOAT_EQ(cl.item_gettime[5], 4);
    EXPECT_TRUE(cl.onground);
    EXPECT_EQ(cl.stats[STAT_ARMOR], 50);
    EXPECT_EQ(cl.stats[STAT_WEAPON], 7);
    EXPECT_EQ(cl.stats[STAT_HEALTH], 95);
    EXPECT_EQ(cl.stats[STAT_CELLS], 15);
    EXPECT_EQ(cl.stats[STAT_ACTIVEWEAPON], 5);
    // With com_wayfar set the byte is a bit number: 5 becomes 1 << 5 = 32. 200 is no bit of an
    // int, and shifting by it would be undefined, so the stat becomes 0.
    com_wayfar = 1;
    ASSERT_EQ(Parse(clientdata(5)), "");
    EXPECT_EQ(cl.stats[STAT_ACTIVEWEAPON], 1 << 5);
    ASSERT_EQ(Parse(clientdata(200)), "");
    EXPECT_EQ(cl.stats[STAT_ACTIVEWEAPON], 0);
}

TEST_F(ParseTest, ChangefovSetsOnlyTheNumber) {
    static Cvar fov = {"fov", "90"};
    if (!Cvar_Find("fov")) Cvar_RegisterVariable(&fov);
    ASSERT_EQ(Parse(Msg().B(svc_changefov).B(110).Bytes()), "");
    EXPECT_FLOAT_EQ(Cvar_Find("fov")->value, 110);
    EXPECT_STREQ(Cvar_Find("fov")->string, "90");
}

TEST_F(ParseTest, DynamicLightsReuseKeysAndFade) {
    cl.time = 10;
    DynamicLight *a = CL_NewDynamicLight(7);
    a->radius = 200;
    a->die = 20;
    a->decay = 100;
    EXPECT_EQ(CL_NewDynamicLight(7), a);
    EXPECT_EQ(a->radius, 0); // reused lights come back cleared
    EXPECT_FLOAT_EQ(a->color[1], 1);
    a->radius = 200;
    a->die = 20;
    a->decay = 100;
    // Light a lives until time 20 and the clock is at 10, so an unkeyed request must find another
    // slot.
    DynamicLight *b = CL_NewDynamicLight(0);
    EXPECT_NE(b, a);
    cl.oldtime = 10;
    cl.time = 10.5;
    CL_FadeDynamicLights();
    // Half a second at decay 100 takes 50 off: 200 - 0.5 * 100 = 150.
    EXPECT_FLOAT_EQ(a->radius, 150);
    cl.time = 30; // past its die time: left alone
    CL_FadeDynamicLights();
    // oldtime is still 10, so a light that was not skipped would lose (30 - 10) * 100 = 2000 and
    // be gone.
    EXPECT_FLOAT_EQ(a->radius, 150);
}

} // namespace

namespace {

class WorldspawnTest : public ClientFixture {};

TEST_F(WorldspawnTest, KeysSetFogAndASafeSkyName) {
    static Cvar fog[] = {{"gl_fogred", "0"},
                         {"gl_foggreen", "0"},
                         {"gl_fogblue", "0"},
                         {"gl_fogend", "0"},
                         {"gl_fogstart", "0"}};
    for (Cvar &c : fog)
        if (!Cvar_Find(c.name)) Cvar_RegisterVariable(&c);
    // The fog value is density, red, green and blue in that order. A leading underscore on a key
    // is ignored, and reading stops at the end of the first entity, so the 0.9 in the second must
    // not reach gl_fogred.
    CL_ApplyWorldspawnKeys(
        "{\n\"classname\" \"worldspawn\"\n\"fog\" \"0.5 0.1 0.2 0.3\"\n\"_fog_end \" \"900\"\n"
        "\"sky\" \"desert\"\n}\n{\n\"fog_red\" \"0.9\"\n}\n");
    EXPECT_FLOAT_EQ(Cvar_Find("gl_fogred")->value, 0.1f);
    EXPECT_FLOAT_EQ(Cvar_Find("gl_fogblue")->value, 0.3f);
    EXPECT_FLOAT_EQ(Cvar_Find("gl_fogend")->value, 900); // the key's trailing blank is dropped
    EXPECT_STREQ(cl_skyboxname, "desert");
    CL_ApplyWorldspawnKeys("{\n\"_fog_color\" \"50 25 100\"\n\"skyname\" \"../../etc/x\"\n}\n");
    // 50 and 25 arrive as 0.5 and 0.25, where the plain fog key above gave its fractions directly.
    EXPECT_FLOAT_EQ(Cvar_Find("gl_fogred")->value, 0.5f);
    EXPECT_FLOAT_EQ(Cvar_Find("gl_foggreen")->value, 0.25f);
    EXPECT_STREQ(cl_skyboxname, ""); // a name that leaves the game directory is refused
    // Empty text and a key cut off before its value must both return without an error; an
    // exception here would fail the test.
    CL_ApplyWorldspawnKeys("");
    CL_ApplyWorldspawnKeys("{ \"fog\"");
}

TEST_F(WorldspawnTest, SoundsOfTheLastEntityAreAccepted) {
    // The flags 3 announce the volume and attenuation bytes 128 and 64. (2047 << 3) | 7 is 16383,
    // which is entity 2047 on channel 7 and still positive as a signed short.
    EXPECT_EQ(Parse(Msg().B(svc_sound).B(3).B(128).B(64).S((2047 << 3) | 7).B(255).C(1).C(2).C(3).Bytes()),
              "");
    // Unlike a starting sound, a stop for -1 raises no entity error.
    EXPECT_EQ(
        Parse(
            Msg().B(svc_stopsound).S(-1).B(svc_spawnstaticsound).C(0).C(0).C(0).B(200).B(255).B(64).Bytes()),
        "");
}

} // namespace
