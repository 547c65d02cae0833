// Brush surfaces and lightmaps.
#include "render.h"
#include "render/rvars.h"
#include <GL/gl.h>

void R_DrawScriptedQuad(Pic *pic, int x, int y, int) {
    // Texture scripts are not loaded by this engine build: a scripted picture is drawn plain.
    Draw_PicAt(pic, x, y);
}
