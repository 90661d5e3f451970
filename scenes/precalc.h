// Precalculation: every render target, texture, mesh, shader program and data set
// of the production, created once at start-up in a fixed order (89 loading steps).
// What the frames draw with goes into scene_res (scenes/scene_resources.h); the
// volume is the volume feed's (scenes/volume_feed.h).
#pragma once

#include "scenes/scene_resources.h"

#include <cstdint>

// ---------------------------------------------------------------- constants
// Memory of the targets made at the picture's size, per picture pixel: seven
// plain and three mip-mapped full-size targets, two halves and two halving
// chains, each with 4 bytes of colour and a depth buffer of (at most) 4 bytes.
inline constexpr double PRECALC_BYTES_PER_PIXEL = (7.0 + 3.0 * 4.0 / 3.0 + 2.0 / 4.0 + 2.0 / 3.0) * 8.0;

// ---------------------------------------------------------------- records
// Made at start-up, in loading's fixed order (the loading bar counts their steps),
// but drawn by no frame: they are kept so that loading and its memory use stay as
// they are. The shader programs no frame uses are kept in the shader table.
struct InertResources {
    RenderTarget* rt_half_a;              // half the picture's size
    RenderTarget* rt_half_b;              // the same
    RenderTarget* rt_screen_d;            // the picture's size
    RenderTarget* rt_screen_e;            // the same
    RenderTarget* rt_screen_f;            // the same
    RenderTarget* rt_screen_g;            // the same
    RenderTarget* rt_screen_mip;          // the picture's size, mip-mapped
    RenderTarget* rt_screen_mip_b;        // the same
    RenderTarget* rt_screen_mip_c;        // the same
    RenderTarget* rt_big;                 // 2048 x 2048
    RenderTarget* rt_wave;                // 512 x 512, from the wave noise image
    RenderTarget* rt_cube_a;              // 32 x 32 cube map
    RenderTarget* rt_cube_b;              // the same
    Texture* tex_plasma;                  // data/plasma.jpg
    Texture* tex_v1;                      // data/v1.jpg
    Texture* tex_v2;                      // data/v2.jpg
    Texture* tex_v3;                      // data/v3.jpg
    Texture* tex_puu0;                    // data/puu0.jpg
    Texture* tex_puu1;                    // data/puu1.jpg
    Texture* tex_puu2;                    // data/puu2.jpg
    Texture* tex_waterscroller;           // data/waterscroller.jpg
    Texture* tex_empty;                   // data/empty.jpg
    Texture* tex_sky2;                    // data/sky2.jpg, repeated twice across
    Texture* tex_noise3d;                 // 64^3 noise
    Texture* tex_noise;                   // 128 x 128 noise
    Mesh* mesh_cube;                      // unit cube
    Mesh* mesh_sphere;                    // 64 x 64 sphere
    Mesh* mesh_sphere_closed;             // 32 x 32 closed sphere
    Mesh* mesh_dome;                      // 16 x 16 dome
    Mesh* mesh_grid;                      // 32 x 32 grid
    Mesh* mesh_model;                     // the embedded model
    Mesh* mesh_quad;                      // 1 x 1 grid
    Mesh* mesh_sphere_small;              // 32 x 32 sphere
    Mesh* mesh_grid_small;                // 16 x 16 grid
};

// ---------------------------------------------------------------- functions
void precalculate();          // everything, in order
void precalc_set_full_detail(int on);   // before precalculate: 1 gives the ray casts targets of the picture's own size instead of 640 x 360
void picture_targets_scale(float scale);   // the live targets (frame, finishing chain, bloom levels, ray casts) at scale x their own size; 1 is as loaded
void precalc_scene_data();    // snow texture, mip targets, cube, density points: 25 steps
void precalc_extra();         // big target, wave target, cube target, noise, sky, small grid: 14 steps
void density_add_slice(const uint8_t* rgb, int width, int height, int k);   // sample one slice every 8 pixels into scene_res.density
const InertResources* precalc_inert();   // what loading made that no frame draws (for checks of loading)
