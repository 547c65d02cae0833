// Linking records the leaves an entity's box touches: the server walks its own compact copy of the
// world's nodes, which must find what a walk over the world's node records finds, in the same order.
#include "sv_env.h"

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

} // namespace
