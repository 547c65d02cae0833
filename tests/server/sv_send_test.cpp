// Entity updates against their baselines with the extension fields, per-client visibility fields,
// sounds and particles in the broadcast datagram, the free-space test of an update, and the drop of a
// client whose reliable message overflowed.
#include "sv_env.h"

#include <algorithm>

using namespace svenv;

namespace {

const std::string kExtProgram = std::string(kProgram) + R"(
field entity drawonlytoclient
field entity nodrawtoclient
field float glow_size
field float scale
field float alpha
)";

class SvSend : public ::testing::Test {
  protected:
    edict *ent = nullptr;
    void SetUp() override {
        Init();
        WriteGame(kRoomMap, kExtProgram);
        RunCommand("map t1");
        ASSERT_TRUE(sv.active) << Output();
        ent = ED_Alloc();
        Place(ent, 0, 0, 32);
    }
    static float &Field(edict *e, int byteOffset) { return V(e)[byteOffset / 4].f; }
    // Puts an entity with a model and a box into the room; the baseline is its present state.
    static void Place(edict *e, float x, float y, float z) {
        PrWord *v = V(e);
        v[EV_MODELINDEX].f = 3;
        v[EV_MODEL].i = PR_NewEngineString("progs/marker.mdl", PR_STR_LEVEL);
        v[EV_ORIGIN].f = x;
        v[EV_ORIGIN + 1].f = y;
        v[EV_ORIGIN + 2].f = z;
        for (int i = 0; i < 3; i++) {
            v[SVF_MINS + i].f = -8;
            v[SVF_MAXS + i].f = 8;
            v[SVF_SIZE + i].f = 16;
        }
        Field(e, pr_ext.alpha) = 1;
        Field(e, pr_ext.glow_size) = -1;
        SV_LinkEntity(e, 0);
        e->baseline = {};
        for (int i = 0; i < 3; i++)
            e->baseline.origin[i] = v[EV_ORIGIN + i].f;
        e->baseline.modelindex = 3;
    }
    std::vector<byte> Update(edict *e, int number) {
        static byte data[256];
        sizebuf b = {};
        b.data = data;
        b.maxsize = sizeof data;
        EXPECT_EQ(SV_WriteEntityUpdate(&b, e, number), 1);
        return std::vector<byte>(data, data + b.cursize);
    }
};

TEST_F(SvSend, UpdateBitsFollowTheExtensionFields) {
    int n = NUM_FOR_EDICT(ent);
    // Nothing differs: the marker bit and the number.
    EXPECT_EQ(Update(ent, n), (std::vector<byte>{0x80, (byte)n}));

    Field(ent, pr_ext.scale) = 6;        // sent as 4
    Field(ent, pr_ext.glow_size) = 5000; // sent as 1024
    EXPECT_EQ(Update(ent, n), Bytes([&](sizebuf *b) {
                  uint32_t bits = 0x80 | 0x1 | 0x8000 | 0x10000 | 0x40000 | 0x80000 | 0x100000 | 0x200000;
                  MSG_PutByte(b, (int)(bits & 0xff));
                  MSG_PutByte(b, (int)((bits >> 8) & 0xff));
                  MSG_PutByte(b, (int)((bits >> 16) & 0xff));
                  MSG_PutByte(b, n);
                  MSG_PutFloat(b, 4);
                  MSG_PutFloat(b, 1024);
                  MSG_PutFloat(b, 0);
                  MSG_PutFloat(b, 0);
                  MSG_PutFloat(b, 0);
              }));

    Field(ent, pr_ext.scale) = 0;
    Field(ent, pr_ext.glow_size) = -1;
    Field(ent, pr_ext.alpha) = 0; // a field left at 0 is sent as 0
    EXPECT_EQ(Update(ent, n), Bytes([&](sizebuf *b) {
                  MSG_PutByte(b, 0x80 | 0x1);
                  MSG_PutByte(b, 0x80);
                  MSG_PutByte(b, 0x02);
                  MSG_PutByte(b, n);
                  MSG_PutFloat(b, 0);
              }));
}

TEST_F(SvSend, AnEntityAbove255HasALongNumberEvenWhenNothingChanged) {
    sv.num_edicts = 301;
    edict *far = EDICT_NUM(300);
    far->free = 0;
    Place(far, 10, 10, 32);
    EXPECT_EQ(Update(far, 300), Bytes([](sizebuf *b) {
                  MSG_PutByte(b, 0x80 | 0x1);
                  MSG_PutByte(b, 0x40);
                  MSG_PutShort(b, 300);
              }));
}

TEST_F(SvSend, AHighFrameSendsBothFrameBytes) {
    int n = NUM_FOR_EDICT(ent);
    ent->baseline.frame = 4;
    V(ent)[EV_FRAME].f = 260;
    EXPECT_EQ(Update(ent, n), Bytes([&](sizebuf *b) {
                  uint32_t bits = 0x80 | 0x40 | 0x400000 | 0x1 | 0x8000;
                  MSG_PutByte(b, (int)(bits & 0xff));
                  MSG_PutByte(b, (int)((bits >> 8) & 0xff));
                  MSG_PutByte(b, (int)((bits >> 16) & 0xff));
                  MSG_PutByte(b, n);
                  MSG_PutByte(b, 4);
                  MSG_PutByte(b, 1);
              }));
}

// The entity numbers of a viewer's updates, in the order sent.
std::vector<int> SeenNumbers(edict *viewer) {
    static byte data[8000];
    sizebuf b = {};
    b.data = data;
    b.maxsize = sizeof data;
    SV_WriteEntityUpdates(&b, viewer);
    std::vector<byte> m(data, data + b.cursize);
    std::vector<int> numbers;
    for (const Command &c : Split(m)) {
        uint32_t bits = c.raw[0];
        size_t at = 1;
        if (bits & 1) bits |= (uint32_t)c.raw[at++] << 8;
        if (bits & 0x8000) bits |= (uint32_t)c.raw[at++] << 16;
        numbers.push_back((bits & 0x4000) ? (c.raw[at] | (c.raw[at + 1] << 8)) : c.raw[at]);
    }
    return numbers;
}

bool SeesEntity(edict *viewer, int number) {
    const std::vector<int> seen = SeenNumbers(viewer);
    return std::find(seen.begin(), seen.end(), number) != seen.end();
}

TEST_F(SvSend, DrawOnlyToClientAndNoDrawToClientChooseTheViewers) {
    edict *a = EDICT_NUM(1), *b = EDICT_NUM(2);
    for (edict *e : {a, b}) {
        V(e)[EV_ORIGIN].f = -50;
        V(e)[EV_ORIGIN + 2].f = 30;
        V(e)[SVF_VIEW_OFS + 2].f = 22;
    }
    int n = NUM_FOR_EDICT(ent);
    EXPECT_TRUE(SeesEntity(a, n));
    EXPECT_TRUE(SeesEntity(b, n));
    V(ent)[pr_ext.drawonlytoclient / 4].i = EDICT_TO_PROG(a);
    EXPECT_TRUE(SeesEntity(a, n));
    EXPECT_FALSE(SeesEntity(b, n));
    V(ent)[pr_ext.drawonlytoclient / 4].i = 0;
    V(ent)[pr_ext.nodrawtoclient / 4].i = EDICT_TO_PROG(a);
    EXPECT_FALSE(SeesEntity(a, n));
    EXPECT_TRUE(SeesEntity(b, n));
    // A client's own entity is always in its update, model or not.
    EXPECT_TRUE(SeesEntity(a, 1));
}

// Without a visible leaf only a picture model is sent; a model index of 0 or an empty model name is
// never sent, whether the level has picture models or not.
TEST_F(SvSend, OnlyAPictureModelIsSentWithoutAVisibleLeaf) {
    edict *a = EDICT_NUM(1);
    V(a)[EV_ORIGIN].f = -50;
    V(a)[EV_ORIGIN + 2].f = 30;
    V(a)[SVF_VIEW_OFS + 2].f = 22;
    const int n = NUM_FOR_EDICT(ent);
    ASSERT_TRUE(SeesEntity(a, n));
    ent->num_leafs = 0; // in no leaf at all
    EXPECT_FALSE(SeesEntity(a, n));
    Model *const saved = sv.models[3];
    static Model picture;
    picture.type = mod_picture;
    sv.models[3] = &picture;
    EXPECT_TRUE(SeesEntity(a, n));
    V(ent)[EV_MODELINDEX].f = 0;
    EXPECT_FALSE(SeesEntity(a, n));
    V(ent)[EV_MODELINDEX].f = 3;
    V(ent)[EV_MODEL].i = PR_NewEngineString("", PR_STR_LEVEL);
    EXPECT_FALSE(SeesEntity(a, n));
    sv.models[3] = saved;
    SV_LinkEntity(ent, 0);
    EXPECT_FALSE(SeesEntity(a, n)); // visible again, but the name is still empty
}

// An entity may touch one leaf or many (a long door); any one of them in the viewer's row shows it.
TEST_F(SvSend, AnEntityIsSeenThroughAnyOfItsLeaves) {
    edict *a = EDICT_NUM(1);
    V(a)[EV_ORIGIN].f = -50;
    V(a)[EV_ORIGIN + 2].f = 30;
    V(a)[SVF_VIEW_OFS + 2].f = 22;
    const int n = NUM_FOR_EDICT(ent);
    ASSERT_EQ(ent->num_leafs, 1);
    const uint16_t inView = ent->leafnums[0];
    const uint16_t outOfView = 4000; // beyond every row of this small map
    struct Case {
        int leaves, visibleAt; // -1: none of them in view
    } cases[] = {{1, 0}, {2, 1}, {8, 7}, {9, 0}, {9, 8}, {40, 23}, {256, 255}, {2, -1}, {9, -1}, {256, -1}};
    for (const Case &c : cases) {
        ent->num_leafs = c.leaves;
        for (int i = 0; i < c.leaves; i++)
            ent->leafnums[i] = i == c.visibleAt ? inView : outOfView;
        EXPECT_EQ(SeesEntity(a, n), c.visibleAt >= 0) << c.leaves << " leaves, in view at " << c.visibleAt;
    }
    SV_LinkEntity(ent, 0);
}

// Updates follow the edict numbers, the viewer's own entity in its place even when it is in no leaf.
TEST_F(SvSend, UpdatesFollowTheEdictNumbersWithTheViewersOwnInItsPlace) {
    edict *viewer = ED_Alloc();
    edict *after = ED_Alloc();
    Place(after, 40, -40, 32);
    PrWord *v = V(viewer);
    v[EV_ORIGIN].f = -50;
    v[EV_ORIGIN + 2].f = 30;
    v[SVF_VIEW_OFS + 2].f = 22;
    SV_LinkEntity(viewer, 0);
    ASSERT_EQ(viewer->num_leafs, 0) << "no model: linked into no leaf";
    const std::vector<int> seen = SeenNumbers(viewer);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "each entity once";
    for (edict *e : {ent, viewer, after})
        EXPECT_NE(std::find(seen.begin(), seen.end(), NUM_FOR_EDICT(e)), seen.end()) << NUM_FOR_EDICT(e);
}

TEST_F(SvSend, AnUpdateThatDoesNotFitIsNotWrittenAtAll) {
    Field(ent, pr_ext.glow_size) = 10; // 3 bits bytes, number, 4 floats: 20 bytes
    byte data[19];
    sizebuf b = {};
    b.data = data;
    b.maxsize = sizeof data;
    EXPECT_EQ(SV_WriteEntityUpdate(&b, ent, NUM_FOR_EDICT(ent)), 0);
    EXPECT_EQ(b.cursize, 0);
    EXPECT_FALSE(b.overflowed);
}

TEST_F(SvSend, SoundsCarryOnlyTheBytesThatDifferFromTheDefaults) {
    SZ_Clear(&sv.datagram);
    int n = NUM_FOR_EDICT(ent);
    SV_StartSound(ent, 2, "misc/beep.wav", 255, 1);
    std::vector<byte> plain(sv.datagram.data, sv.datagram.data + sv.datagram.cursize);
    EXPECT_EQ(plain, Bytes([&](sizebuf *b) {
                  MSG_PutByte(b, svc_sound);
                  MSG_PutByte(b, 0);
                  MSG_PutShort(b, n * 8 + 2);
                  MSG_PutByte(b, 1);
                  MSG_PutCoord(b, 0);
                  MSG_PutCoord(b, 0);
                  MSG_PutCoord(b, 32);
              }));
    SZ_Clear(&sv.datagram);
    SV_StartSound(ent, 1, "misc/beep.wav", 100, 0.5f);
    std::vector<byte> loud(sv.datagram.data, sv.datagram.data + 4);
    EXPECT_EQ(loud, (std::vector<byte>{svc_sound, 3, 100, 32}));

    SZ_Clear(&sv.datagram);
    Output().clear();
    SV_StartSound(ent, 1, "misc/none.wav", 255, 1);
    EXPECT_EQ(sv.datagram.cursize, 0);
    EXPECT_NE(Output().find("SV_StartSound: misc/none.wav not precacheed\n"), std::string::npos);
    EXPECT_EQ(Fatal([&] { SV_StartSound(ent, 8, "misc/beep.wav", 255, 1); }), "SV_StartSound: channel = 8");
    EXPECT_EQ(Fatal([&] { SV_StartSound(ent, 1, "misc/beep.wav", 300, 1); }), "SV_StartSound: volume = 300");

    // A full broadcast datagram takes no more sounds or particles.
    sv.datagram.cursize = 7985;
    SV_StartSound(ent, 1, "misc/beep.wav", 255, 1);
    const vec3_t org = {0, 0, 0}, dir = {100, -100, 1};
    SV_QueueParticle(org, dir, 73, 20);
    EXPECT_EQ(sv.datagram.cursize, 7985);
    SZ_Clear(&sv.datagram);
    SV_QueueParticle(org, dir, 73, 20);
    std::vector<byte> particle(sv.datagram.data, sv.datagram.data + sv.datagram.cursize);
    EXPECT_EQ(particle, (std::vector<byte>{svc_particle, 0, 0, 0, 0, 0, 0, 127, 0x80, 16, 20, 73}));
}

TEST(SvSendDrop, AClientWhoseReliableMessageOverflowedIsDroppedAtTheEndOfTheFrame) {
    StartLevel();
    Client c;
    c.SignOn();
    ServerClient *client = &svs.clients[0];
    ASSERT_TRUE(client->spawned);
    std::string text(1000, 'x');
    host_client = client;
    for (int i = 0; i < 70; i++)
        SV_PrintToClient("%s", text.c_str());
    EXPECT_TRUE(client->message.overflowed);
    EXPECT_TRUE(client->active) << "the drop waits for the end of the frame";
    Frame();
    EXPECT_FALSE(client->active);
    EXPECT_FLOAT_EQ(GlobalByName("disconnects")->f, 0) << "a crash removal runs no program code";
}

} // namespace
