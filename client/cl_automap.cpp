// The automap (a 200 x 200 table of floor samples drawn in the screen's top-left corner) and the
// waypoint grid (50 x 50 floor cells that link to walkable neighbours, one random cell per frame).
#include "client/cl_automap.h"
#include "client.h"
#include "client/menu_overlay.h"
#include "effects.h"
#include "model/model.h"

#include <GL/gl.h>
#include <cmath>

// Downward traces from am_height fill two tables: trace fractions for the map and floor points for
// the waypoint grid. AM_RunAutomap_f fills one or the other according to minimap, while
// AM_DrawMinimap, besides drawing, links grid cells and can refresh map samples. In both tables a
// fraction of 1 means that no floor was found. FillGrid must run before linking can find valid
// cells.
float am_samples[AM_SIZE][AM_SIZE];
float am_height;
WaypointCell wp_cells[WP_SIZE * WP_SIZE];
int am_refillCounter;

namespace {

// An entity number out of range falls back to entity 0, so the index stays inside cl_entities.
const float *ViewOrigin() {
    int n = cl.viewentity;
    if (n < 0 || n >= MAX_EDICTS_CL) n = 0;
    return cl_entities[n].origin;
}

// The fraction doubles as the grey level of the map point: the deeper the floor below am_height,
// the brighter. Set am_height first.
float SampleAt(float x, float y) {
    vec3_t start = {x, y, am_height}, end = {x, y, -4096};
    return CL_TraceSegment(start, end, nullptr, nullptr, 0);
}

float Random() {
    return (float)Rand_Next();
}

void FillAutomap() {
    am_height = ViewOrigin()[2];
    for (int i = 0; i < AM_SIZE; i++)
        for (int j = 0; j < AM_SIZE; j++)
            am_samples[i][j] = SampleAt((float)(i * AM_STEP + AM_ORIGIN), (float)(j * AM_STEP + AM_ORIGIN));
}

// Starts from am_height as FillAutomap or minimap mode 2 last left it; it is not refreshed here.
void FillGrid() {
    for (int i = 0; i < WP_SIZE; i++)
        for (int j = 0; j < WP_SIZE; j++) {
            WaypointCell &c = wp_cells[i * WP_SIZE + j];
            c.origin[0] = (float)(i * WP_STEP + WP_ORIGIN);
            c.origin[1] = (float)(j * WP_STEP + WP_ORIGIN);
            c.origin[2] = am_height;
            vec3_t end = {c.origin[0], c.origin[1], -4096}, impact = {0, 0, 0}, normal = {0, 0, 0};
            float f = CL_TraceSegment(c.origin, end, impact, normal, 0);
            c.valid = f != 1;
            VectorCopy(impact, c.floor);
            // Lifts the point off the floor so that traces between cells do not run along the
            // surface.
            c.floor[2] += 16;
            c.normalsum = normal[0] + normal[1] + normal[2];
            c.numlinks = 0;
        }
}

// A full list drops further links. The pointers lead into wp_cells itself, so they need no
// freeing.
void Link(WaypointCell *a, WaypointCell *b) {
    if (a->numlinks < 8) a->links[a->numlinks++] = b;
}

void LinkRandomCell() {
    // Draws of 0 to 32767 give 1 to 48, and 49 only at the very top. Row and column 0 are thus
    // never the centre, only neighbours. Since FillGrid stores x * WP_SIZE + y, i counts along y
    // here.
    int i = (int)std::trunc(Random() * 48 / 32767 + 1);
    int j = (int)std::trunc(Random() * 48 / 32767 + 1);
    int index = i + WP_SIZE * j;
    static constexpr int kOffsets[8] = {-51, -50, -49, -1, 1, 49, 50, 51};
    WaypointCell *a = &wp_cells[index];
    for (int off : kOffsets) {
        int k = index + off;
        if (k < 0 || k >= WP_SIZE * WP_SIZE) continue; // the last row has no neighbours beyond it
        WaypointCell *b = &wp_cells[k];
        if (!AM_Walkable(a, b)) continue;
        Link(a, b);
        Link(b, a);
    }
}

void DrawLinks() {
    static const vec3_t white = {255, 255, 255};
    for (WaypointCell &c : wp_cells) {
        if (!c.valid) continue;
        // About one link in ten is drawn per frame, which limits the number of lines.
        for (int k = 0; k < c.numlinks; k++)
            if (Random() * 100 / 32767 < 10) R_FxColorLine(c.floor, white, c.links[k]->floor);
    }
}

bool InTable(int i, int j) {
    return i >= 0 && i < AM_SIZE && j >= 0 && j < AM_SIZE;
}

} // namespace

// Needs a clear line, at most 190 units of distance, ground under the midpoint and free space
// around a. The corners are tested around a only, so swapping the arguments can change the answer.
int AM_Walkable(const WaypointCell *a, const WaypointCell *b) {
    if (!a->valid || !b->valid) return 0;
    vec3_t hit, n;
    if (CL_TraceSegment(b->floor, a->floor, hit, n, 0) != 1) return 0;
    vec3_t d;
    VectorSubtract(a->floor, b->floor, d);
    if (VectorLength(d) > 190) return 0;
    vec3_t mid, below;
    for (int i = 0; i < 3; i++)
        mid[i] = (a->floor[i] + b->floor[i]) * 0.5f;
    VectorCopy(mid, below);
    // Floors at 100 and 120 differ by more than 16, so the probe drops 32, from 110 to 78; on
    // flatter ground it drops 64. Reaching the end unhindered means a gap.
    below[2] -= std::fabs(a->floor[2] - b->floor[2]) > 16 ? 32 : 64;
    if (CL_TraceSegment(mid, below, hit, n, 0) == 1) return 0;
    static constexpr float kCorners[4][2] = {{64, 64}, {-64, -64}, {-64, 64}, {64, -64}};
    for (const auto &c : kCorners) {
        vec3_t p = {a->floor[0] + c[0], a->floor[1] + c[1], a->floor[2]};
        if (CL_ContentsAtPoint(p) != CONTENTS_EMPTY) return 0;
    }
    return 1;
}

void AM_RunAutomap_f() {
    if (minimap.value < 5) {
        Con_PrintFormatted("filling automap..\n");
        FillAutomap();
    } else {
        Con_PrintFormatted("filling wpmap..\n");
        FillGrid();
    }
}

void AM_WpStart_f() {
    Con_PrintFormatted("Init WP Matrix\n");
}

void AM_DrawMinimap() {
    LinkRandomCell();
    DrawLinks();
    if (minimap.value == 0) return;

    const float *o = ViewOrigin();
    // Map x is mirrored, matching the 200 - i of the points below: world 0 0 lands at 100, 100.
    const float px = 200 - (o[0] + 4000) / 40, py = (o[1] + 4000) / 40;
    if (minimap.value == 2) {
        am_height = o[2];
        // Undoes the mirroring and resamples one random entry within about two cells of the
        // player, so the map fills in as the player moves.
        int i = (int)std::trunc(200 - (px - 2 + 4 * Random() / 32767));
        int j = (int)std::trunc(py - 2 + 4 * Random() / 32767);
        if (InTable(i, j))
            am_samples[i][j] = SampleAt((float)(i * AM_STEP + AM_ORIGIN), (float)(j * AM_STEP + AM_ORIGIN));
    } else if (minimap.value == 3) {
        am_refillCounter++;
        int i = (int)std::trunc((o[0] + 4000) / 40), j = (int)std::trunc((o[1] + 4000) / 40);
        // A refill retraces the whole table, so it waits for a missing sample under the player,
        // more than 50 draws since the last one, and a coin toss.
        if (InTable(i, j) && am_samples[i][j] == 1.0f && Random() * 10 / 32767 < 5 && am_refillCounter > 50) {
            am_refillCounter = 0;
            AM_RunAutomap_f();
        }
    }

    glDisable(GL_TEXTURE_2D);
    glBegin(GL_POINTS);
    for (int i = 0; i < AM_SIZE; i++)
        for (int j = 0; j < AM_SIZE; j++) {
            float v = am_samples[i][j];
            if (v == 1.0f) continue;
            glColor3f(v, v, v);
            glVertex2f((float)(200 - i), (float)j);
        }
    glColor3f(1, 1, 1);
    const int x = (int)px, y = (int)py;
    const int cross[5][2] = {{x, y}, {x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto &c : cross)
        glVertex2f((float)c[0], (float)c[1]);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    // Resets the colour so that later textured drawing is not tinted.
    glColor4f(1, 1, 1, 1);
}
