// The console variables of the renderer's own modules (not part of the umbrella header: their plain
// names would collide with other modules' file-local names).
#pragma once
#include "core.h"

extern Cvar r_norefresh, r_drawviewmodel, r_shadows, r_wateralpha, r_dynamic, r_drawflares, r_mirroralpha,
    r_novis, r_speeds, gl_finish, gl_clear, gl_nocolors, gl_keeptjunctions, gl_doubleeys, gl_fogenable,
    gl_fogstart, gl_fogend, gl_fogred, gl_fogblue, gl_foggreen, centerfade, sbar_alpha, sbar_weaponsalpha,
    centeryoffset, con_alpha, r_wave, gl_glows, r_bobbing, gl_envmap, gl_caustics, gl_nodrawrscript, gl_fbr,
    skybox_spin, mapshots, gl_showpolys, gl_wireframe, gl_wireonly, gl_particles, print_center_to_console,
    gl_particle_fire, gl_particledumb, r_staticfx, r_dosky, watermap, fpscroak, gl_cull, gl_sun_x, gl_sun_y,
    gl_sun_z, gl_sun, r_ambient, r_ambient2, gl_xrayblast, gl_emulatesoftwaremode, gl_smallparticles,
    gl_themefolder, gl_decalfolder, gl_detail, gl_fontalt, gl_dither, gl_detailscale, zone_foggreen,
    zone_fogblue, zone_fogred, zone_speed, zone_enable, zone_start, zone_end, extra_fx, softshadow,
    sound_block, mod_zwater, gl_geocaustics;

extern Cvar scr_fov, scr_viewsize, scr_conspeed, scr_showram, scr_showturtle, scr_showpause, gl_triplebuffer,
    brightness, dbrightness;
