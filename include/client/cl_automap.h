// The automap and the waypoint grid: client-side samples of the level's floors, taken with
// downward traces from the player's height.
#pragma once
#include "core.h"

enum { AM_SIZE = 200, AM_STEP = 40, AM_ORIGIN = -4000, WP_SIZE = 50, WP_STEP = 160, WP_ORIGIN = -8000 };

struct WaypointCell {
    vec3_t origin;
    vec3_t floor; // the trace end, raised by 16
    int valid;    // the trace hit something
    float normalsum;
    WaypointCell *links[8];
    int numlinks;
};

extern float am_samples[AM_SIZE][AM_SIZE]; // trace fractions; 1 = no floor found
extern float am_height;                    // the sampling height
extern WaypointCell wp_cells[WP_SIZE * WP_SIZE];
extern int am_refillCounter;

void AM_DrawMinimap();
void AM_RunAutomap_f();
void AM_WpStart_f();
// 1 when a walker can go from cell a to cell b.
int AM_Walkable(const WaypointCell *a, const WaypointCell *b);
