// Reading the picture a GL test drew: the mean colour of a square of pixels.
#pragma once
#include "render/vid.h"

#include <GL/gl.h>

#include <vector>

namespace glpixels {

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The mean colour of the (2 half + 1)-pixel square around (x, y), y counted from the top of the
// window.
inline Rgb MeanAround(int x, int y, int half) {
    int w = 2 * half + 1;
    std::vector<unsigned char> px((size_t)w * w * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x - half, vid_windowHeight - 1 - y - half, w, w, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    Rgb m = {0, 0, 0};
    for (size_t i = 0; i < px.size(); i += 3)
        m.r += px[i], m.g += px[i + 1], m.b += px[i + 2];
    int n = w * w;
    return {m.r / n, m.g / n, m.b / n};
}

} // namespace glpixels
