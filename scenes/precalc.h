// Precalculation: every render target, texture, mesh, shader program and data set
// of the production, created once at start-up in a fixed order (89 loading steps).
#pragma once

#include <cstdint>

struct RenderTarget;
struct Texture;
struct Mesh;

// ---------------------------------------------------------------- constants
inline constexpr int VOLUME_SIZE = 128;                                   // tex_volume is 128^3 RGBA
inline constexpr int VOLUME_BYTES = VOLUME_SIZE * VOLUME_SIZE * VOLUME_SIZE * 4;
inline constexpr uint32_t VOLUME_NONE = 0xFFFFFFFFu;                      // tex_volume not created yet
inline constexpr int DOWN_CHAIN_SLOTS = 7;                                 // slot 0 is set by the timeline
// Memory of the targets made at the picture's size, per picture pixel: seven
// plain and three mip-mapped full-size targets, two halves and two halving
// chains, each with 4 bytes of colour and a depth buffer of (at most) 4 bytes.
inline constexpr double PRECALC_BYTES_PER_PIXEL = (7.0 + 3.0 * 4.0 / 3.0 + 2.0 / 4.0 + 2.0 / 3.0) * 8.0;

// ---------------------------------------------------------------- records
struct DensityPoint {
    float x, y, z;        // position in the unit cube
    float r, g, b;        // colour 0..1
    float value;          // (r + g + b) / 3
    DensityPoint* next;   // list in reverse creation order
};

// ---------------------------------------------------------------- globals read by the frames (made once at start-up)
extern RenderTarget* rt_screen_a;                    // the frame accumulator at the picture's size
extern RenderTarget* rt_screen_b;                    // second full-size target of the finishing chain
extern RenderTarget* rt_screen_c;                    // third, for the sharpen passes
extern RenderTarget* rt_wide_a;                      // ray casts: 640 x 360, or the picture's size in full detail
extern RenderTarget* rt_wide_b;                      // volume ray cast, the same size
extern RenderTarget* rt_small;                       // 128 x 128 grey layers and the volume feed
extern RenderTarget* rt_down_a[DOWN_CHAIN_SLOTS];    // halving chain a, levels 1..6
extern RenderTarget* rt_down_b[DOWN_CHAIN_SLOTS];    // halving chain b, levels 1..6
extern Texture *tex_gray1, *tex_gray2, *tex_gray3, *tex_gray4, *tex_gray5, *tex_gray6;   // the grey layers
extern Texture* tex_v5;                              // the flight's surface texture
extern Texture* tex_snow1_disp;                      // the opening scene's displacement
extern Mesh* mesh_cube_b;                            // the opening scene's cube
extern uint32_t tex_volume;                          // GL name of the 3D texture the timeline feeds
extern int32_t slice_index;                          // next slice of tex_volume to write, 0..127
extern DensityPoint* dens_points;                    // samples of the 21 density slices

// ---------------------------------------------------------------- globals made at start-up that no frame reads
// Loading makes them in its fixed order (and the loading bar counts their steps),
// but no segment draws with them: they are inert, kept so that loading and its
// memory use stay as they are. The shader programs no frame uses are listed here
// too: waternoise2/3, water, steep, steep2, oil, texmap, rayska, video, mixer,
// median, julia, raycastq and raycastball.
extern RenderTarget *rt_half_a, *rt_half_b, *rt_screen_d, *rt_screen_e, *rt_screen_f, *rt_screen_g;
extern RenderTarget *rt_screen_mip, *rt_screen_mip_b, *rt_screen_mip_c, *rt_big, *rt_wave, *rt_cube_a, *rt_cube_b;
extern Texture *tex_plasma, *tex_v1, *tex_v2, *tex_v3, *tex_puu0, *tex_puu1, *tex_puu2;
extern Texture *tex_waterscroller, *tex_empty, *tex_sky2, *tex_noise3d, *tex_noise;
extern Mesh *mesh_cube, *mesh_sphere, *mesh_sphere_closed, *mesh_dome, *mesh_grid, *mesh_model, *mesh_quad;
extern Mesh *mesh_sphere_small, *mesh_grid_small;
extern uint8_t* volume_buffer;                       // CPU image of tex_volume, zero-filled (read only to create it)
extern int32_t dens_slices, dens_rows, dens_columns; // lattice counters of the density sampling

// ---------------------------------------------------------------- functions
void precalculate();          // everything, in order
void precalc_set_full_detail(int on);   // before precalculate: 1 gives the ray casts targets of the picture's own size instead of 640 x 360
void picture_targets_scale(float scale);   // the live targets (frame, finishing chain, bloom levels, ray casts) at scale x their own size; 1 is as loaded
void volume_init();           // zero volume_buffer, (re)create tex_volume from it
void precalc_scene_data();    // snow texture, mip targets, cube, density points: 25 steps
void precalc_extra();         // big target, wave target, cube target, noise, sky, small grid: 14 steps
void density_add_slice(const uint8_t* rgb, int width, int height, int k);   // sample one slice every 8 pixels
