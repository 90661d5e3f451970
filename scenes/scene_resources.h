// The resources the frames draw with: the targets of the picture and its
// finishing chain, the ray casts' targets, the grey layers, the opening scene's
// texture, cube and density samples. Loading makes them (scenes/precalc.cpp);
// every frame reads them and nothing else writes them, apart from the scaled
// sizes of the live view and slot 0 of the halving chains.
#pragma once

#include <cstdint>

struct RenderTarget;
struct Texture;
struct Mesh;

// ---------------------------------------------------------------- constants
inline constexpr int DOWN_CHAIN_SLOTS = 7;   // slot 0 is set by the bloom pyramid
inline constexpr int GRAY_LAYERS = 6;        // data/gray1.jpg .. gray6.jpg

// ---------------------------------------------------------------- records
struct DensityPoint {
    float x, y, z;        // position in the unit cube
    float r, g, b;        // colour 0..1
    float value;          // (r + g + b) / 3
    DensityPoint* next;   // list in reverse creation order
};

struct DensitySamples {
    DensityPoint* points;   // samples of the 21 density slices
    int32_t slices;         // lattice counters of the sampling: slices taken
    int32_t rows;           // rows of the last slice
    int32_t columns;        // columns of the last row
};

struct SceneResources {
    RenderTarget* rt_screen_a;                   // the frame accumulator at the picture's size
    RenderTarget* rt_screen_b;                   // second full-size target of the finishing chain
    RenderTarget* rt_screen_c;                   // third, for the sharpen passes
    RenderTarget* rt_wide_a;                     // ray casts: 640 x 360, or the picture's size in full detail
    RenderTarget* rt_wide_b;                     // volume ray cast, the same size
    RenderTarget* rt_small;                      // 128 x 128 grey layers and the volume feed
    RenderTarget* rt_down_a[DOWN_CHAIN_SLOTS];   // halving chain a, levels 1..6
    RenderTarget* rt_down_b[DOWN_CHAIN_SLOTS];   // halving chain b, levels 1..6
    Texture* tex_gray[GRAY_LAYERS];              // the grey layers
    Texture* tex_v5;                             // the flight's surface texture
    Texture* tex_snow1_disp;                     // the opening scene's displacement
    Mesh* mesh_cube_b;                           // the opening scene's cube
    DensitySamples density;                      // the opening scene's cloud
};

// ---------------------------------------------------------------- globals
extern SceneResources scene_res;   // made once at start-up by precalculate

// ---------------------------------------------------------------- functions
Texture* gray_texture(double x);   // the grey layer of the truncated value mod 6 (the first for anything out of range)
