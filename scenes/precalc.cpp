// Precalculation: every render target, texture, mesh, shader program and data set
// of the production is made here, once, in a fixed order, so that frames only bind
// and draw. The order matters twice: the loading bar counts the steps, and the
// shared random generator hands out its numbers in call order.
#include "scenes/precalc.h"

#include "geometry/mesh.h"
#include "geometry/primitives.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/jpeg_texture.h"
#include "render/procedural.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/model_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static constexpr int SLICE_FIRST = 66;      // data/dens/po66.jpg
static constexpr int SLICE_END = 234;       // never read
static constexpr int SLICE_STEP = 8;
static constexpr int SLICE_SAMPLE_STEP = 8;   // one density point every 8 pixels each way
static constexpr float SLICE_DEPTH = 0.005952381f;   // 1/168 per slice number
static constexpr float MODEL_TEXCOORD_SCALE = 8.0f;
static constexpr uint32_t NO_MIPS = 0x20;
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

// ---------------------------------------------------------------- globals (made once at start-up)
RenderTarget* rt_screen_a;
RenderTarget* rt_screen_b;
RenderTarget* rt_screen_c;
RenderTarget* rt_wide_a;
RenderTarget* rt_wide_b;
RenderTarget* rt_small;
RenderTarget* rt_down_a[DOWN_CHAIN_SLOTS];
RenderTarget* rt_down_b[DOWN_CHAIN_SLOTS];
Texture* tex_gray1;
Texture* tex_gray2;
Texture* tex_gray3;
Texture* tex_gray4;
Texture* tex_gray5;
Texture* tex_gray6;
Texture* tex_v5;
Texture* tex_snow1_disp;
Mesh* mesh_cube_b;
uint32_t tex_volume = VOLUME_NONE;
int32_t slice_index = 0;
DensityPoint* dens_points = nullptr;

// Made at start-up, read by no frame (see precalc.h).
RenderTarget *rt_half_a, *rt_half_b, *rt_screen_d, *rt_screen_e, *rt_screen_f, *rt_screen_g;
RenderTarget *rt_screen_mip, *rt_screen_mip_b, *rt_screen_mip_c, *rt_big, *rt_wave, *rt_cube_a, *rt_cube_b;
Texture *tex_plasma, *tex_v1, *tex_v2, *tex_v3, *tex_puu0, *tex_puu1, *tex_puu2;
Texture *tex_waterscroller, *tex_empty, *tex_sky2, *tex_noise3d, *tex_noise;
Mesh *mesh_cube, *mesh_sphere, *mesh_sphere_closed, *mesh_dome, *mesh_grid, *mesh_model, *mesh_quad;
Mesh *mesh_sphere_small, *mesh_grid_small;
uint8_t* volume_buffer = nullptr;
int32_t dens_slices = 0;
int32_t dens_rows = 0;
int32_t dens_columns = 0;

// ---------------------------------------------------------------- globals (chosen before loading)
static PrecalcChoices choices = {};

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
    tex_plasma = plain_jpeg("data/plasma.jpg");
    tex_v1 = plain_jpeg("data/v1.jpg");
    tex_v2 = plain_jpeg("data/v2.jpg");
    tex_v3 = plain_jpeg("data/v3.jpg");
    tex_puu0 = plain_jpeg("data/puu0.jpg");
    tex_puu1 = plain_jpeg("data/puu1.jpg");
    tex_puu2 = plain_jpeg("data/puu2.jpg");
    tex_gray1 = plain_jpeg("data/gray1.jpg");
    tex_gray2 = plain_jpeg("data/gray2.jpg");
    tex_gray3 = plain_jpeg("data/gray3.jpg");
    tex_gray4 = plain_jpeg("data/gray4.jpg");
    tex_gray5 = plain_jpeg("data/gray5.jpg");
    tex_gray6 = plain_jpeg("data/gray6.jpg");
    // Its own red channel is its alpha; the negative t scale turns it upside down.
    tex_v5 = load_jpeg_texture("data/v5.jpg", "data/v5.jpg", nullptr, 1, -1.0f, 1, 0);
    tex_waterscroller = plain_jpeg("data/waterscroller.jpg");
    tex_empty = plain_jpeg("data/empty.jpg");
}

// The model's texture is repeated eight times each way; the data is scaled in place,
// once, as start-up runs once.
static void build_model_mesh()
{
    for (float& coordinate : model_texcoords) coordinate *= MODEL_TEXCOORD_SCALE;
    mesh_model = mesh_build(model_triangles, model_positions, model_texcoords, nullptr, model_normal_triangles,
                            model_pairs, MODEL_VERTEX_COUNT, MODEL_TRIANGLE_COUNT, MODEL_PAIR_COUNT, TANGENTS);
}

static void load_density_slices()
{
    dens_slices = dens_rows = dens_columns = 0;
    for (int k = SLICE_FIRST; k < SLICE_END; k += SLICE_STEP) {
        char path[64];
        std::snprintf(path, sizeof path, "data/dens/po%i.jpg", k);
        int width = 0, height = 0;
        uint8_t* rgb = decode_jpeg(path, &width, &height);
        // Only the developer override gets past a failed decode: the slice then
        // adds no points but still counts, so the lattice and the bar stay whole.
        if (rgb) density_add_slice(rgb, width, height, k);
        else dens_slices++;
        std::free(rgb);
        loading_step();
    }
}

// ---------------------------------------------------------------- public functions
void volume_init()
{
    std::memset(volume_buffer, 0, VOLUME_BYTES);
    if (tex_volume == VOLUME_NONE) glGenTextures(1, &tex_volume);
    glBindTexture(GL_TEXTURE_3D, tex_volume);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, VOLUME_SIZE, VOLUME_SIZE, VOLUME_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 volume_buffer);
}

void density_add_slice(const uint8_t* rgb, int width, int height, int k)
{
    const float z = (float)(k - SLICE_FIRST) * SLICE_DEPTH;
    dens_rows = 0;
    for (int py = 0; py < height; py += SLICE_SAMPLE_STEP) {
        dens_columns = 0;
        for (int px = 0; px < width; px += SLICE_SAMPLE_STEP) {
            dens_columns++;
            const uint8_t* pixel = rgb + ((size_t)py * width + px) * 3;
            DensityPoint* point = new DensityPoint;
            point->x = (float)px / (float)width;
            point->y = (float)py / (float)height;
            point->z = z;
            point->r = pixel[0] / 255.0f;
            point->g = pixel[1] / 255.0f;
            point->b = pixel[2] / 255.0f;
            point->value = (point->r + point->g + point->b) / 3.0f;
            point->next = dens_points;
            dens_points = point;
        }
        dens_rows++;
    }
    dens_slices++;
}

void precalc_scene_data()
{
    const int w = display_settings.width, h = display_settings.height;
    tex_snow1_disp = plain_jpeg("data/snow1_disp.jpg");
    rt_screen_mip_b = rt_create(w, h, 0);
    rt_screen_mip_c = rt_create(w, h, 0);
    dens_points = nullptr;
    mesh_cube_b = mesh_cube_new(1.0f, TANGENTS);
    load_density_slices();
}

void precalc_extra()
{
    rt_big = rt_create(2048, 2048, 0);
    uint8_t* wave = wave_noise_image(WAVE_SIZE, WAVE_SIZE);
    rt_wave = rt_create_with_image(WAVE_SIZE, WAVE_SIZE, NO_MIPS, wave);
    std::free(wave);
    rt_cube_b = rt_create_cube(CUBE_TARGET_SIZE);
    tex_noise3d = noise_texture3d_new(64, 64, 64, NO_MIPS);
    tex_noise = noise_texture_new(128, 128, NO_MIPS);
    tex_sky2 = load_jpeg_texture("data/sky2.jpg", nullptr, nullptr, 2.0f, 1.0f, 1.0f, 0);
    mesh_grid_small = mesh_grid_new(16, 16, 64, 64, 64, TANGENTS);
}

void precalculate()
{
    const int w = display_settings.width, h = display_settings.height;
    volume_buffer = (uint8_t*)std::malloc(VOLUME_BYTES);
    tex_volume = VOLUME_NONE;
    slice_index = 0;
    volume_init();

    rt_screen_a = rt_create(w, h, NO_MIPS);
    rt_screen_b = rt_create(w, h, NO_MIPS);
    rt_screen_c = rt_create(w, h, NO_MIPS);
    rt_half_a = rt_create(w / 2, h / 2, NO_MIPS);
    rt_half_b = rt_create(w / 2, h / 2, NO_MIPS);
    rt_screen_d = rt_create(w, h, NO_MIPS);
    rt_screen_e = rt_create(w, h, NO_MIPS);
    const int ray_w = choices.full_detail ? w : RAY_CAST_WIDTH, ray_h = choices.full_detail ? h : RAY_CAST_HEIGHT;
    rt_wide_a = rt_create(ray_w, ray_h, NO_MIPS);
    rt_wide_b = rt_create(ray_w, ray_h, NO_MIPS);
    rt_screen_f = rt_create(w, h, NO_MIPS);
    rt_screen_g = rt_create(w, h, NO_MIPS);
    rt_small = rt_create(128, 128, NO_MIPS);

    load_jpeg_textures();

    mesh_cube = mesh_cube_new(1.0f, TANGENTS);
    mesh_sphere = mesh_sphere_new(64, 64, TANGENTS);
    mesh_sphere_closed = mesh_sphere_closed_new(32, 32, 0);
    mesh_dome = mesh_dome_new(16, 16, 0);
    mesh_grid = mesh_grid_new(32, 32, 64, 64, 64, TANGENTS);

    shader_init();
    load_all_shaders();

    build_model_mesh();
    precalc_scene_data();
    precalc_extra();

    mesh_quad = mesh_grid_new(1, 1, 50, 50, 50, TANGENTS);
    rt_screen_mip = rt_create(w, h, 0);
    rt_cube_a = rt_create_cube(CUBE_TARGET_SIZE);
    mesh_sphere_small = mesh_sphere_new(32, 32, TANGENTS);
    for (int i = 1; i < DOWN_CHAIN_SLOTS; i++) {
        rt_down_a[i] = rt_create(w >> i, h >> i, NO_MIPS);
        rt_down_b[i] = rt_create(w >> i, h >> i, NO_MIPS);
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
    rt_resize(rt_wide_a, scaled_side(ray_w, scale), scaled_side(ray_h, scale));
    rt_resize(rt_wide_b, scaled_side(ray_w, scale), scaled_side(ray_h, scale));
    rt_resize(rt_screen_a, w, h);
    rt_resize(rt_screen_b, w, h);
    rt_resize(rt_screen_c, w, h);
    for (int i = 1; i < DOWN_CHAIN_SLOTS; i++) {
        rt_resize(rt_down_a[i], w >> i, h >> i);
        rt_resize(rt_down_b[i], w >> i, h >> i);
    }
}
