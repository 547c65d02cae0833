// Linking records the leaves an entity's box touches, and traces and point tests follow the world's
// clip hulls: the server walks its own compact copies of the world's nodes and hulls, which must give
// what a walk over the world's own records gives.
#include "sv_env.h"

#include <cstring>
#include <random>

using namespace svenv;

namespace {

// A room cut into many leaves by pillars of different heights.
const char *kPillarMap = R"(
{
"classname" "worldspawn"
brush solid -512 -512 -16  512 512 0  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -16  -512 512 272  wall1
brush solid 512 -512 -16  528 512 272  wall1
brush solid -528 -528 -16  528 -512 272  wall1
brush solid -528 512 -16  528 528 272  wall1
brush solid -300 -300 0  -260 -260 256  block1
brush solid 100 -200 0  140 -160 256  block1
brush solid -40 200 0  40 240 120  block1
brush solid 300 300 0  340 340 256  block1
}
{
"classname" "info_player_start"
"origin" "-100 -100 24"
}
)";

void ReferenceLeafs(const MapNode *node, const float *lo, const float *hi, std::vector<int> *out) {
    const Model *world = sv.worldmodel;
    for (;;) {
        if (node->contents == CONTENTS_SOLID) return;
        if (node->contents < 0) {
            const int leaf = (int)(reinterpret_cast<const MapLeaf *>(node) - world->leaves) - 1;
            if (leaf >= 0 && out->size() < 256) out->push_back(leaf);
            return;
        }
        const int sides = BoxOnPlaneSide(lo, hi, node->plane);
        if (sides == 3) {
            ReferenceLeafs(node->children[0], lo, hi, out);
            node = node->children[1];
        } else {
            node = node->children[sides == 1 ? 0 : 1];
        }
    }
}

TEST(SvLink, TouchedLeavesAreThoseOfAWalkOverTheWorldsNodes) {
    StartLevel(kPillarMap);
    ASSERT_GT(sv.worldmodel->numleaves, 8);
    edict *e = ED_Alloc();
    PrWord *v = V(e);
    v[EV_MODELINDEX].f = 1;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-500, 500), high(0, 250), size(1, 300);
    int many = 0;
    for (int round = 0; round < 400; round++) {
        const float h = size(rng);
        const float org[3] = {at(rng), at(rng), high(rng)};
        for (int i = 0; i < 3; i++) {
            v[EV_ORIGIN + i].f = org[i];
            v[SVF_MINS + i].f = -h / 2;
            v[SVF_MAXS + i].f = h / 2;
        }
        SV_LinkEntity(e, 0);
        std::vector<int> expected;
        ReferenceLeafs(sv.worldmodel->nodes, &v[EV_ABSMIN].f, &v[EV_ABSMAX].f, &expected);
        std::vector<int> got(e->leafnums, e->leafnums + e->num_leafs);
        ASSERT_EQ(got, expected) << "box " << h << " at " << org[0] << " " << org[1] << " " << org[2];
        if (got.size() > 2) many++;
    }
    EXPECT_GT(many, 20) << "boxes across several leaves";
}

// The world's own hull records go through the compact copies; a copy of a record (another address)
// through the records themselves.
TEST(SvLink, TracesAndContentsInTheWorldsHullsAreThoseOfTheirRecords) {
    StartLevel(kPillarMap);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-540, 540), high(-30, 290);
    int hits = 0;
    for (int h = 0; h < MAX_MAP_HULLS; h++) {
        const Hull *world = &sv.worldmodel->hulls[h];
        if (!world->clipnodes) continue;
        const Hull plain = *world;
        for (int round = 0; round < 300; round++) {
            const float p1[3] = {at(rng), at(rng), high(rng)}, p2[3] = {at(rng), at(rng), high(rng)};
            EXPECT_EQ(SV_HullPointContents(world, world->firstclip, p1),
                      SV_HullPointContents(&plain, plain.firstclip, p1));
            TraceResult a{}, b{};
            a.fraction = b.fraction = 1;
            a.allsolid = b.allsolid = 1;
            SV_RecursiveHullCheck(world, world->firstclip, 0, 1, p1, p2, &a);
            SV_RecursiveHullCheck(&plain, plain.firstclip, 0, 1, p1, p2, &b);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "hull " << h << " round " << round;
            if (a.fraction < 1) hits++;
        }
    }
    EXPECT_GT(hits, 100);
}

} // namespace
