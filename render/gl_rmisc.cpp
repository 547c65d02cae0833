// Renderer start-up (its variables and commands), the new-level reset, player-skin colours and the
// refresh benchmark.
#include "render.h"
#include "render/rvars.h"
#include "client.h"
#include "effects.h"
#include <GL/gl.h>

// Holds the renderer's settings with their default text, and the steps that bring the renderer up
// and move it from map to map. R_Startup runs once and hands the table of settings to the console
// before the particle and effect systems start; it also sets aside a block of texture numbers that
// R_TranslateSkin later fills, one per player slot. R_PrepareNewMap expects cl.worldmodel to be
// the new map already and drops whatever still refers to the old one. The benchmark drives the
// ordinary R_RenderView, so it measures the same path as a played frame.
Cvar r_norefresh = {"r_norefresh", "0"};
Cvar r_drawviewmodel = {"r_drawviewmodel", "1"};
Cvar r_shadows = {"r_shadows", "1", CVAR_ARCHIVE};
Cvar r_wateralpha = {"r_wateralpha", "1", CVAR_ARCHIVE};
Cvar r_dynamic = {"r_dynamic", "1"};
Cvar r_drawflares = {"r_drawflares", "1"};
// 1 means no mirrors. Anything lower makes ClearViewBuffers give half the depth range to
// reflections; R_RenderView clamps the value to 0..1.
Cvar r_mirroralpha = {"r_mirroralpha", "1", CVAR_ARCHIVE};
Cvar r_novis = {"r_novis", "0"};
Cvar r_speeds = {"r_speeds", "0"};
Cvar gl_finish = {"gl_finish", "0", CVAR_ARCHIVE};
Cvar gl_clear = {"gl_clear", "1", CVAR_ARCHIVE};
Cvar gl_nocolors = {"gl_nocolors", "0"};
Cvar gl_keeptjunctions = {"gl_keeptjunctions", "1"};
Cvar gl_doubleeys = {"gl_doubleeys", "1"};
Cvar gl_fogenable = {"gl_fogenable", "0", CVAR_ARCHIVE};
Cvar gl_fogstart = {"gl_fogstart", "50.0", CVAR_ARCHIVE};
Cvar gl_fogend = {"gl_fogend", "800.0", CVAR_ARCHIVE};
Cvar gl_fogred = {"gl_fogred", "0.6", CVAR_ARCHIVE};
Cvar gl_fogblue = {"gl_fogblue", "0.4", CVAR_ARCHIVE};
Cvar gl_foggreen = {"gl_foggreen", "0.5", CVAR_ARCHIVE};
Cvar centerfade = {"centerfade", "0", CVAR_ARCHIVE};
Cvar sbar_alpha = {"sbar_alpha", "0", CVAR_ARCHIVE};
Cvar sbar_weaponsalpha = {"sbar_weaponsalpha", "0.5", CVAR_ARCHIVE};
Cvar centeryoffset = {"centeryoffset", "0", CVAR_ARCHIVE};
Cvar con_alpha = {"con_alpha", "0.5", CVAR_ARCHIVE};
Cvar r_wave = {"r_wave", "8", CVAR_ARCHIVE};
Cvar gl_glows = {"gl_glows", "1", CVAR_ARCHIVE};
Cvar r_bobbing = {"r_bobbing", "1", CVAR_ARCHIVE};
Cvar gl_envmap = {"gl_envmap", "0", CVAR_ARCHIVE};
Cvar gl_caustics = {"gl_caustics", "1", CVAR_ARCHIVE};
Cvar gl_nodrawrscript = {"gl_nodrawrscript", "0", CVAR_ARCHIVE};
Cvar gl_fbr = {"gl_fbr", "1", CVAR_ARCHIVE};
Cvar skybox_spin = {"skybox_spin", "0", CVAR_ARCHIVE};
Cvar mapshots = {"mapshots", "0", CVAR_ARCHIVE};
Cvar gl_showpolys = {"gl_showpolys", "0"};
Cvar gl_wireframe = {"gl_wireframe", "0"};
Cvar gl_wireonly = {"gl_wireonly", "0"};
Cvar gl_particles = {"gl_particles", "1", CVAR_ARCHIVE};
Cvar print_center_to_console = {"print_center_to_console", "0", CVAR_ARCHIVE};
Cvar gl_particle_fire = {"gl_particle_fire", "1", CVAR_ARCHIVE};
Cvar gl_particledumb = {"gl_particledumb", "1", CVAR_ARCHIVE};
Cvar r_staticfx = {"r_staticfx", "1"};
Cvar r_dosky = {"r_dosky", "1"};
Cvar watermap = {"watermap", "0"};
Cvar fpscroak = {"fpscroak", "0"};
Cvar gl_cull = {"gl_cull", "0", CVAR_ARCHIVE};
Cvar gl_sun_x = {"gl_sun_x", "140", CVAR_ARCHIVE};
Cvar gl_sun_y = {"gl_sun_y", "200", CVAR_ARCHIVE};
Cvar gl_sun_z = {"gl_sun_z", "4000", CVAR_ARCHIVE};
Cvar gl_sun = {"gl_sun", "2", CVAR_ARCHIVE};
Cvar r_ambient = {"r_ambient", "2", CVAR_ARCHIVE};
Cvar r_ambient2 = {"r_ambient2", "3", CVAR_ARCHIVE};
Cvar gl_xrayblast = {"gl_xrayblast", "1"};
Cvar gl_emulatesoftwaremode = {"gl_emulatesoftwaremode", "0"};
Cvar gl_smallparticles = {"gl_smallparticles", "1"};
Cvar gl_themefolder = {"gl_themefolder", "textures"};
Cvar gl_decalfolder = {"gl_decalfolder", "mapmodel"};
Cvar gl_detail = {"gl_detail", "0", CVAR_ARCHIVE};
Cvar gl_fontalt = {"gl_fontalt", "0"};
Cvar gl_dither = {"gl_dither", "1", CVAR_ARCHIVE};
Cvar gl_detailscale = {"gl_detailscale", "4", CVAR_ARCHIVE};
Cvar zone_foggreen = {"zone_foggreen", "0", CVAR_ARCHIVE};
Cvar zone_fogblue = {"zone_fogblue", "0", CVAR_ARCHIVE};
Cvar zone_fogred = {"zone_fogred", "0", CVAR_ARCHIVE};
Cvar zone_speed = {"zone_speed", "0", CVAR_ARCHIVE};
Cvar zone_enable = {"zone_enable", "0", CVAR_ARCHIVE};
Cvar zone_start = {"zone_start", "1", CVAR_ARCHIVE};
Cvar zone_end = {"zone_end", "2048", CVAR_ARCHIVE};
Cvar extra_fx = {"extra_fx", "1", CVAR_ARCHIVE};
Cvar softshadow = {"softshadow", "1", CVAR_ARCHIVE};
Cvar sound_block = {"sound_block", "1", CVAR_ARCHIVE};
Cvar mod_zwater = {"mod_zwater", "0", CVAR_ARCHIVE};
Cvar gl_geocaustics = {"gl_geocaustics", "0", CVAR_ARCHIVE};

// R_Startup registers exactly what is listed here. A variable defined above but left out would
// keep its default and stay unknown to the console, so a new one needs both entries.
Cvar *const r_cvarTable[] = {
    &r_norefresh,
    &r_drawviewmodel,
    &r_shadows,
    &r_wateralpha,
    &r_dynamic,
    &r_drawflares,
    &r_mirroralpha,
    &r_novis,
    &r_speeds,
    &gl_finish,
    &gl_clear,
    &gl_nocolors,
    &gl_keeptjunctions,
    &gl_doubleeys,
    &gl_fogenable,
    &gl_fogstart,
    &gl_fogend,
    &gl_fogred,
    &gl_fogblue,
    &gl_foggreen,
    &centerfade,
    &sbar_alpha,
    &sbar_weaponsalpha,
    &centeryoffset,
    &con_alpha,
    &r_wave,
    &gl_glows,
    &r_bobbing,
    &gl_envmap,
    &gl_caustics,
    &gl_nodrawrscript,
    &gl_fbr,
    &skybox_spin,
    &mapshots,
    &gl_showpolys,
    &gl_wireframe,
    &gl_wireonly,
    &gl_particles,
    &print_center_to_console,
    &gl_particle_fire,
    &gl_particledumb,
    &r_staticfx,
    &r_dosky,
    &watermap,
    &fpscroak,
    &gl_cull,
    &gl_sun_x,
    &gl_sun_y,
    &gl_sun_z,
    &gl_sun,
    &r_ambient,
    &r_ambient2,
    &gl_xrayblast,
    &gl_emulatesoftwaremode,
    &gl_smallparticles,
    &gl_themefolder,
    &gl_decalfolder,
    &gl_detail,
    &gl_fontalt,
    &gl_dither,
    &gl_detailscale,
    &zone_foggreen,
    &zone_fogblue,
    &zone_fogred,
    &zone_speed,
    &zone_enable,
    &zone_start,
    &zone_end,
    &extra_fx,
    &softshadow,
    &sound_block,
    &mod_zwater,
    &gl_geocaustics,
};
const int r_cvarCount = (int)(sizeof(r_cvarTable) / sizeof(r_cvarTable[0]));

// First of MAX_PLAYER_SKINS consecutive texture numbers; the skin of slot n is playertextures + n.
int playertextures;
ClientEntity r_worldentity;

void R_Startup() {
    Cmd_AddCommand("timerefresh", R_TimeRefresh_f);
    Cmd_AddCommand("pointfile", R_PointFile_f);
    Cmd_AddCommand("loadzone", R_LoadZone_f);
    Cmd_AddCommand("savezone", R_SaveZone_f);
    Cmd_AddCommand("zone", R_Zone_f);
    Cmd_AddCommand("auto2zone", R_Auto2Zone_f);
    for (Cvar *v : r_cvarTable)
        Cvar_RegisterVariable(v);
    R_PartInit();
    R_FxInit();
    // Reserves the block by moving the shared counter past it. With the counter at 50 and 16
    // skins, the players get 50 to 65 and the next texture 66. Without the second line other
    // textures would take the same numbers and be overwritten by skins.
    playertextures = gl_texture_counter;
    gl_texture_counter += MAX_PLAYER_SKINS;
}

// Call it after cl.worldmodel is set and before the first frame of the map. A null world is
// tolerated by the leaf loop.
void R_PrepareNewMap() {
    // Gives all light styles one common level, so that the lightmaps built below don't use values
    // left by the last map. R_AnimateLightStyles takes over from the first frame.
    for (int &v : d_lightstylevalue)
        v = 264;
    r_worldentity = ClientEntity{};
    r_worldentity.model = cl.worldmodel;
    // These lists would link to entities of an earlier level if the model was kept in memory, so
    // each leaf starts empty.
    if (Model *w = cl.worldmodel)
        for (int i = 0; i < w->numleafrecords; i++)
            w->leaves[i].efrags = nullptr;
    // With both null, the first leaf found differs from the old one, which forces R_FlagPvsLeaves
    // to mark the visible set of the new map.
    r_viewleaf = nullptr;
    r_oldviewleaf = nullptr;
    R_PartClear();
    R_FxClear();
    r_dlightvisit = 0;
    R_BuildMapLightmaps();
    HUD_ClearAll();
}

void R_BuildTranslation(int colors, byte translation[256]) {
    int top = colors & 0xF0;
    int bottom = (colors & 0x0F) << 4;
    for (int i = 0; i < 256; i++)
        translation[i] = (byte)i;
    for (int i = 0; i < 16; i++) {
        translation[16 + i] = (byte)(top < 128 ? top + i : top + 15 - i);
        translation[96 + i] = (byte)(bottom < 128 ? bottom + i : bottom + 15 - i);
    }
}

void R_TranslateSkin(int playerslot) {
    // Slots come from the server's messages: only the 16 skin textures exist.
    if (playerslot < 0 || playerslot >= MAX_PLAYER_SKINS || playerslot >= cl.maxclients || !cl.scores) return;
    // Entity 0 is the world, so slot 0 belongs to entity 1.
    ClientEntity *ent = &cl_entities[1 + playerslot];
    if (!ent->model || ent->model->type != mod_alias || ent->model->aliasformat != 1) return;
    currententity = ent;
    byte translation[256];
    R_BuildTranslation(cl.scores[playerslot].colors, translation);
    const AliasHeader *h = static_cast<const AliasHeader *>(Mod_Extradata(ent->model));
    int skin = ent->skin;
    if (skin < 0 || skin >= h->numskins) {
        Con_PrintFormatted("(%d): Invalid player skin #%d\n", playerslot, skin);
        skin = 0;
    }
    const int width = h->skinwidth, height = h->skinheight;
    // A skin whose size isn't a multiple of 4 stops the program. The product is taken in 64 bits
    // so that an overflow can't hide such a size.
    if (((int64_t)width * height) & 3) Sys_FatalError("R_TranslateSkin: s&3");
    const byte *source = reinterpret_cast<const byte *>(h) + h->texels[skin];
    // The 2D start-up stores the driver's largest texture side; before it, the classic 512 x 256.
    Cvar *maxSize = Cvar_Find("gl_max_size");
    const int limit = maxSize && maxSize->value >= 1 ? (int)maxSize->value : 512;
    // The output never exceeds the static buffer of 512 x 256, however large the driver's limit,
    // and shrinks for a smaller one.
    const int outwidth = limit < 512 ? limit : 512, outheight = limit < 256 ? limit : 256;
    static unsigned translated[512 * 256];
    // The step is width x 65536 / output width: 64-bit, as wide skins overflow 32 bits.
    const int64_t fracstep = (int64_t)width * 65536 / outwidth;
    unsigned *out = translated;
    for (int r = 0; r < outheight; r++, out += outwidth) {
        // Picks the nearest source row: for a skin 194 high and 256 output rows, row 128 reads
        // source row 97.
        const byte *row = source + (size_t)width * ((int64_t)r * height / outheight);
        // Starts half a step in, to sample the middle of each output pixel. A skin 296 wide at 512
        // steps by 37888, starting at 18944: columns 0 and 1 read texel 0, column 2 reads texel 1.
        // The last column stays below the skin's width.
        int64_t frac = fracstep >> 1;
        for (int c = 0; c < outwidth; c++, frac += fracstep)
            out[c] = vid_paletteTable[translation[row[frac >> 16]]];
    }
    // A dedicated server has no GL context to upload to.
    if (sys_dedicated) return;
    glBindTexture(GL_TEXTURE_2D, (unsigned)(playertextures + playerslot));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SOLID_FORMAT, outwidth, outheight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 translated);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would treat the
    // texture as incomplete, so a filter without them is required.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Times 128 full views of one turn, each 2.8125 degrees further, drawn straight to the front
// buffer so that no buffer swap, and no wait for the screen, enters the result.
void R_TimeRefresh_f() {
    glDrawBuffer(GL_FRONT);
    glFinish();
    double start = Sys_GetSeconds();
    try {
        for (int i = 0; i < 128; i++) {
            r_refdef.angles[1] = i / 128.0f * 360.0f;
            R_RenderView();
        }
    } catch (...) {
        // A view that cannot be drawn (no map) raises its error through here; every later frame
        // would draw into the front buffer and the window would show its last swap forever.
        glDrawBuffer(GL_BACK);
        throw;
    }
    // The calls above may only have queued their work. Waiting here puts the drawing itself inside
    // the measured time, as the wait before the start keeps earlier work out.
    glFinish();
    double time = Sys_GetSeconds() - start;
    Con_PrintFormatted("%f seconds (%f fps)\n", time, time > 0 ? 128 / time : 0.0);
    glDrawBuffer(GL_BACK);
    VID_EndFrame();
}
