// Precalculation: every render target, texture, mesh, shader program and data set
// of the production is made here, once, in a fixed order, so that frames only bind
// and draw. The order matters twice: the loading bar counts the steps, and the
// shared random generator hands out its numbers in call order.
#include "scenes/precalc.h"

#include "geometry/mesh.h"
#include "geometry/primitives.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/jpeg_texture.h"
#include "render/loading.h"
#include "render/procedural.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/model_data.h"
#include "scenes/volume_feed.h"

#include <cstdio>
#include <cstdlib>

// ---------------------------------------------------------------- constants
static constexpr int SLICE_FIRST = 66;      // data/dens/po66.jpg
static constexpr int SLICE_END = 234;       // never read
static constexpr int SLICE_STEP = 8;
static constexpr int SLICE_SAMPLE_STEP = 8;   // one density point every 8 pixels each way
static constexpr float SLICE_DEPTH = 0.005952381f;   // 1/168 per slice number
static constexpr float MODEL_TEXCOORD_SCALE = 8.0f;
static constexpr uint32_t NO_MIPS = TF_NO_MIPMAP;
static constexpr uint32_t TANGENTS = MESH_TANGENTS;
static constexpr int WAVE_SIZE = 512;
static constexpr int CUBE_TARGET_SIZE = 32;
static constexpr int RAY_CAST_WIDTH = 640;   // the ray casts' targets unless in full detail
static constexpr int RAY_CAST_HEIGHT = 360;
// A scaled picture target keeps at least this many pixels a side (or the picture's
// own, if smaller): the volume feed copies a 128 x 128 corner of the frame.
static constexpr int SCALED_SIDE_MIN = 128;

// ---------------------------------------------------------------- records
struct PrecalcChoices {
    int full_detail;   // ray-cast targets at the picture's size
};

// ---------------------------------------------------------------- globals
static PrecalcChoices choices = {};   // chosen before loading
static InertResources inert = {};     // made at start-up, drawn by no frame

// ---------------------------------------------------------------- internal helpers
static Texture* plain_jpeg(const char* path) { return load_jpeg_texture(path, nullptr, nullptr, 1, 1, 1, 0); }

static int scaled_side(int side, float scale)
{
    int scaled = int(double(side) * double(scale) + 0.5);
    int floor = side < SCALED_SIDE_MIN ? side : SCALED_SIDE_MIN;
    return scaled < floor ? floor : scaled;
}

static void load_jpeg_textures()
{
    inert.tex_plasma = plain_jpeg("data/plasma.jpg");
    inert.tex_v1 = plain_jpeg("data/v1.jpg");
    inert.tex_v2 = plain_jpeg("data/v2.jpg");
    inert.tex_v3 = plain_jpeg("data/v3.jpg");
    inert.tex_puu0 = plain_jpeg("data/puu0.jpg");
    inert.tex_puu1 = plain_jpeg("data/puu1.jpg");
    inert.tex_puu2 = plain_jpeg("data/puu2.jpg");
    scene_res.tex_gray[0] = plain_jpeg("data/gray1.jpg");
    scene_res.tex_gray[1] = plain_jpeg("data/gray2.jpg");
    scene_res.tex_gray[2] = plain_jpeg("data/gray3.jpg");
    scene_res.tex_gray[3] = plain_jpeg("data/gray4.jpg");
    scene_res.tex_gray[4] = plain_jpeg("data/gray5.jpg");
    scene_res.tex_gray[5] = plain_jpeg("data/gray6.jpg");
    // Its own red channel is its alpha; the negative t scale turns it upside down.
    scene_res.tex_v5 = load_jpeg_texture("data/v5.jpg", "data/v5.jpg", nullptr, 1, -1.0f, 1, 0);
    inert.tex_waterscroller = plain_jpeg("data/waterscroller.jpg");
    inert.tex_empty = plain_jpeg("data/empty.jpg");
}

// The model's texture is repeated eight times each way; the data is scaled in place,
// once, as start-up runs once.
static void build_model_mesh()
{
    for (float& coordinate : model_texcoords) coordinate *= MODEL_TEXCOORD_SCALE;
    inert.mesh_model = mesh_build(model_triangles, model_positions, model_texcoords, nullptr, model_normal_triangles,
                            model_pairs, MODEL_VERTEX_COUNT, MODEL_TRIANGLE_COUNT, MODEL_PAIR_COUNT, TANGENTS);
}

static void load_density_slices()
{
    scene_res.density.slices = scene_res.density.rows = scene_res.density.columns = 0;
    for (int k = SLICE_FIRST; k < SLICE_END; k += SLICE_STEP) {
        char path[64];
        std::snprintf(path, sizeof path, "data/dens/po%i.jpg", k);
        int width = 0, height = 0;
        uint8_t* rgb = decode_jpeg(path, &width, &height);
        // Only the developer override gets past a failed decode: the slice then
        // adds no points but still counts, so the lattice and the bar stay whole.
        if (rgb) density_add_slice(rgb, width, height, k);
        else scene_res.density.slices++;
        std::free(rgb);
        loading_step();
    }
}

// ---------------------------------------------------------------- public functions
void density_add_slice(const uint8_t* rgb, int width, int height, int k)
{
    DensitySamples& density = scene_res.density;
    const float z = (float)(k - SLICE_FIRST) * SLICE_DEPTH;
    density.rows = 0;
    for (int py = 0; py < height; py += SLICE_SAMPLE_STEP) {
        density.columns = 0;
        for (int px = 0; px < width; px += SLICE_SAMPLE_STEP) {
            density.columns++;
            const uint8_t* pixel = rgb + ((size_t)py * width + px) * 3;
            DensityPoint* point = new DensityPoint;
            point->x = (float)px / (float)width;
            point->y = (float)py / (float)height;
            point->z = z;
            point->r = pixel[0] / 255.0f;
            point->g = pixel[1] / 255.0f;
            point->b = pixel[2] / 255.0f;
            point->value = (point->r + point->g + point->b) / 3.0f;
            point->next = density.points;
            density.points = point;
        }
        density.rows++;
    }
    density.slices++;
}

void precalc_scene_data()
{
    const int w = display_settings.width, h = display_settings.height;
    scene_res.tex_snow1_disp = plain_jpeg("data/snow1_disp.jpg");
    inert.rt_screen_mip_b = rt_create(w, h, 0);
    inert.rt_screen_mip_c = rt_create(w, h, 0);
    scene_res.density.points = nullptr;
    scene_res.mesh_cube_b = mesh_cube_new(1.0f, TANGENTS);
    load_density_slices();
}

void precalc_extra()
{
    inert.rt_big = rt_create(2048, 2048, 0);
    uint8_t* wave = wave_noise_image(WAVE_SIZE, WAVE_SIZE);
    inert.rt_wave = rt_create_with_image(WAVE_SIZE, WAVE_SIZE, NO_MIPS, wave);
    std::free(wave);
    inert.rt_cube_b = rt_create_cube(CUBE_TARGET_SIZE);
    inert.tex_noise3d = noise_texture3d_new(64, 64, 64, NO_MIPS);
    inert.tex_noise = noise_texture_new(128, 128, NO_MIPS);
    inert.tex_sky2 = load_jpeg_texture("data/sky2.jpg", nullptr, nullptr, 2.0f, 1.0f, 1.0f, 0);
    inert.mesh_grid_small = mesh_grid_new(16, 16, 64, 64, 64, TANGENTS);
}

void precalculate()
{
    const int w = display_settings.width, h = display_settings.height;
    volume_create();

    scene_res.rt_screen_a = rt_create(w, h, NO_MIPS);
    scene_res.rt_screen_b = rt_create(w, h, NO_MIPS);
    scene_res.rt_screen_c = rt_create(w, h, NO_MIPS);
    inert.rt_half_a = rt_create(w / 2, h / 2, NO_MIPS);
    inert.rt_half_b = rt_create(w / 2, h / 2, NO_MIPS);
    inert.rt_screen_d = rt_create(w, h, NO_MIPS);
    inert.rt_screen_e = rt_create(w, h, NO_MIPS);
    const int ray_w = choices.full_detail ? w : RAY_CAST_WIDTH, ray_h = choices.full_detail ? h : RAY_CAST_HEIGHT;
    scene_res.rt_wide_a = rt_create(ray_w, ray_h, NO_MIPS);
    scene_res.rt_wide_b = rt_create(ray_w, ray_h, NO_MIPS);
    inert.rt_screen_f = rt_create(w, h, NO_MIPS);
    inert.rt_screen_g = rt_create(w, h, NO_MIPS);
    scene_res.rt_small = rt_create(128, 128, NO_MIPS);

    load_jpeg_textures();

    inert.mesh_cube = mesh_cube_new(1.0f, TANGENTS);
    inert.mesh_sphere = mesh_sphere_new(64, 64, TANGENTS);
    inert.mesh_sphere_closed = mesh_sphere_closed_new(32, 32, 0);
    inert.mesh_dome = mesh_dome_new(16, 16, 0);
    inert.mesh_grid = mesh_grid_new(32, 32, 64, 64, 64, TANGENTS);

    shader_init();
    load_all_shaders();

    build_model_mesh();
    precalc_scene_data();
    precalc_extra();

    inert.mesh_quad = mesh_grid_new(1, 1, 50, 50, 50, TANGENTS);
    inert.rt_screen_mip = rt_create(w, h, 0);
    inert.rt_cube_a = rt_create_cube(CUBE_TARGET_SIZE);
    inert.mesh_sphere_small = mesh_sphere_new(32, 32, TANGENTS);
    for (int i = 1; i < DOWN_CHAIN_SLOTS; i++) {
        scene_res.rt_down_a[i] = rt_create(w >> i, h >> i, NO_MIPS);
        scene_res.rt_down_b[i] = rt_create(w >> i, h >> i, NO_MIPS);
    }
}

void precalc_set_full_detail(int on)
{
    choices.full_detail = on;
}

// Only the targets a frame draws through change: the picture-size ones and the ray
// casts' (the largest share of a frame), each at the scale of its own size; the
// inert ones keep theirs. The bloom levels halve from the scaled size, as they
// halve from the picture's.
void picture_targets_scale(float scale)
{
    const int w = scaled_side(display_settings.width, scale), h = scaled_side(display_settings.height, scale);
    const int ray_w = choices.full_detail ? display_settings.width : RAY_CAST_WIDTH;
    const int ray_h = choices.full_detail ? display_settings.height : RAY_CAST_HEIGHT;
    rt_resize(scene_res.rt_wide_a, scaled_side(ray_w, scale), scaled_side(ray_h, scale));
    rt_resize(scene_res.rt_wide_b, scaled_side(ray_w, scale), scaled_side(ray_h, scale));
    rt_resize(scene_res.rt_screen_a, w, h);
    rt_resize(scene_res.rt_screen_b, w, h);
    rt_resize(scene_res.rt_screen_c, w, h);
    for (int i = 1; i < DOWN_CHAIN_SLOTS; i++) {
        rt_resize(scene_res.rt_down_a[i], w >> i, h >> i);
        rt_resize(scene_res.rt_down_b[i], w >> i, h >> i);
    }
}

const InertResources* precalc_inert()
{
    return &inert;
}
