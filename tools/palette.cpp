// The generated palette and colormap.
#include "palette.h"
#include <algorithm>

namespace palette {

namespace {

struct RampColor {
    int r, g, b;
};

// The lightest colour of every ramp; shades scale toward black.
constexpr RampColor kRampTops[16] = {
    {255, 255, 255}, // grey
    {180, 120, 70},  // brown
    {140, 190, 255}, // sky
    {110, 220, 90},  // green
    {255, 70, 60},   // red
    {255, 150, 50},  // orange
    {255, 210, 80},  // gold
    {250, 190, 160}, // skin
    {190, 110, 255}, // purple
    {255, 90, 210},  // magenta
    {230, 200, 150}, // tan
    {120, 160, 90},  // moss
    {255, 255, 100}, // yellow
    {80, 110, 255},  // blue
    {255, 240, 120}, // fire (fullbright)
    {200, 255, 255}, // glow (fullbright)
};

bool Descending(int ramp) {
    return ramp >= 8 && ramp < 14;
}

} // namespace

int Shade(int ramp, int s) {
    s = std::clamp(s, 0, 15);
    return Descending(ramp / 16) ? ramp + 15 - s : ramp + s;
}

std::vector<uint8_t> GamePalette() {
    std::vector<uint8_t> pal(kColors * 3);
    for (int ramp = 0; ramp < 16; ramp++) {
        for (int s = 0; s < 16; s++) {
            const RampColor &top = kRampTops[ramp];
            int r, g, b;
            if (ramp == 14) {
                // Fire: yellow-white through orange to deep red.
                float t = s / 15.0f;
                r = 255;
                g = (int)(60 + 180 * t);
                b = (int)(20 + 100 * t * t);
            } else if (ramp == 15) {
                float t = s / 15.0f;
                r = (int)(60 + 140 * t);
                g = (int)(120 + 135 * t);
                b = 255;
            } else {
                // Shade 0 is near black but never exactly, except index 0 itself.
                float t = (s + 1) / 16.0f;
                r = (int)(top.r * t + 0.5f);
                g = (int)(top.g * t + 0.5f);
                b = (int)(top.b * t + 0.5f);
                if (ramp == 0) r = g = b = s * 17;
            }
            int index = Shade(ramp * 16, s);
            pal[index * 3] = (uint8_t)std::clamp(r, 0, 255);
            pal[index * 3 + 1] = (uint8_t)std::clamp(g, 0, 255);
            pal[index * 3 + 2] = (uint8_t)std::clamp(b, 0, 255);
        }
    }
    // The transparent index gets a colour no picture means to show.
    pal[kTransparent * 3] = 159;
    pal[kTransparent * 3 + 1] = 91;
    pal[kTransparent * 3 + 2] = 83;
    return pal;
}

int Nearest(const std::vector<uint8_t> &pal, int r, int g, int b, int first, int last) {
    int best = first;
    long bestDist = -1;
    for (int i = first; i <= last && i < kColors; i++) {
        long dr = pal[i * 3] - r, dg = pal[i * 3 + 1] - g, db = pal[i * 3 + 2] - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

std::vector<uint8_t> Colormap(const std::vector<uint8_t> &pal) {
    std::vector<uint8_t> map(kColormapRows * kColors + 1);
    for (int row = 0; row < kColormapRows; row++) {
        float scale = (64 - row) / 32.0f;
        for (int c = 0; c < kColors; c++) {
            int out = c;
            if (c < kFirstFullbright) {
                out = Nearest(pal, std::min(255, (int)(pal[c * 3] * scale + 0.5f)),
                              std::min(255, (int)(pal[c * 3 + 1] * scale + 0.5f)),
                              std::min(255, (int)(pal[c * 3 + 2] * scale + 0.5f)));
            }
            map[row * kColors + c] = (uint8_t)out;
        }
    }
    map[kColormapRows * kColors] = kColors - kFirstFullbright;
    return map;
}

} // namespace palette
