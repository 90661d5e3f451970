// Cost and look of the drawn shader programs. Renders each pass the way the
// timeline uses it, with the uniform values of typical song positions, reports
// the milliseconds per pass on this machine, and writes every picture as a PNG
// under shader_preview/ for a person to look at. Run from the build folder
// (data/ and glsl/ must be there): ./bench/bench_shaders [repetitions] [name prefix]
// (with a prefix, only the passes whose names start with it are measured)
#include "core/run_state.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/jpeg_texture.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/passes.h"
#include "scenes/precalc.h"
#include "scenes/volume_feed.h"
#include "support/gl_context.h"
#include "support/gl_probe.h"

#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static const int SCREEN_W = 1024;
static const int SCREEN_H = 576;
static const char* PREVIEW_DIR = "shader_preview";

// ---------------------------------------------------------------- globals (one run)
static RenderTarget *screen_a, *screen_b, *screen_c, *wide_a, *wide_b, *small_rt;
// Levels 1 to 6 come from create_resources. Entry 0 is an alias for screen_b that bloom sets, and
// down_b[0] stays null because bloom draws its last step into the caller's target.
static RenderTarget* down_a[7];
static RenderTarget* down_b[7];
static Texture* grays[6];
static Texture* v5;
static uint32_t volume;
static int repetitions = 3;
static const char* only_prefix = nullptr;   // measure only passes whose names start with this

// ---------------------------------------------------------------- internal helpers
static void write_png(const char* name, const RenderTarget* target)
{
    rt_push(const_cast<RenderTarget*>(target));
    std::vector<uint8_t> pixels = probe_pixels(target->width, target->height, GL_RGBA);
    rt_pop();
    std::string path = std::string(PREVIEW_DIR) + "/" + name + ".png";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, target->width, target->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row((size_t)target->width * 3);
    // OpenGL hands back the bottom row first and PNG stores the top row first, so the rows are
    // written from the last one down.
    for (int y = target->height - 1; y >= 0; y--) {
        // Shown over black, as the passes' alpha blending would leave it.
        for (int x = 0; x < target->width; x++) {
            const uint8_t* p = &pixels[((size_t)y * target->width + x) * 4];
            // A channel of 200 with alpha 128 gives 200 * 128 / 255 = 100; the product is formed
            // in int, so it cannot overflow a byte before the division.
            for (int c = 0; c < 3; c++) row[x * 3 + c] = (unsigned char)(p[c] * p[3] / 255);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Runs draw once for the picture, then repetitions more times for the clock.
static void measure(const char* name, RenderTarget* target, const std::function<void()>& draw)
{
    // A skipped pass leaves its target untouched, which matters to passes further down main that
    // read that target as their source.
    if (only_prefix && std::strncmp(name, only_prefix, std::strlen(only_prefix)) != 0) return;
    rt_push(target);
    draw();
    // Drains the untimed first draw, so that none of its queued work is counted after the clock
    // starts.
    glFinish();
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpu_start = std::clock();
    for (int i = 0; i < repetitions; i++) draw();
    // GL calls may return before the drawing is done; without this wait the clock would stop too
    // early.
    glFinish();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Processor time of all of llvmpipe's threads: on a shared machine this says
    // more than the wall clock (on two idle cores, wall time is about half of it).
    double cpu_ms = 1000.0 * (double)(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    rt_pop();
    std::printf("%-28s %4d x %-4d %8.1f ms wall %8.1f ms cpu\n", name, target->width, target->height,
                ms / repetitions, cpu_ms / repetitions);
    // Read after the timed loop, so the picture is the target after repetitions + 1 draws; measure
    // clears nothing between them.
    write_png(name, target);
}

static Texture* gray_for(double x)
{
    // The six textures repeat: 56.12 picks 56 % 6 = 2. The remainder of a negative number is zero
    // or negative in C++, so the next line sends negatives to entry 0.
    int k = (int)x % 6;
    return grays[k < 0 ? 0 : k];
}

static void q2_at(double t)
{
    // At t = 3.2 this gives 56.12. The angle a makes a full turn every 8 units of u, about 22.9
    // units of t, and the sines below run at full, half and three quarter speed.
    float u = (float)(0.35 * t + 55.0);
    double a = u * PI_APPROX * 0.25;
    pass_raycast_q2(u, 8.0f, (float)(0.8 * std::sin(a)), (float)(0.8 * std::sin(a * 0.5)),
                    (float)(0.8 * std::sin(a * 0.75)), (float)(0.8 * std::sin(a) - 0.5), 640.0f, 360.0f,
                    gray_for(u));
}

// Three straight pieces that meet without a jump: 5.5 at t = 6.7 rising to 11.9505 at 20, falling
// to 9.7505 at 24.4, then falling twice as fast. The later test overrides the earlier one, so
// their order matters.
static float q3_z(double t)
{
    double d = t - 6.7;
    double z = 0.485 * d + 5.5;
    if ((float)t > 20.0f) z = 11.9505 - (t - 20.0) * 0.5;
    if (t > 24.4) z = 9.7505 - (t - 24.4);
    return (float)z;
}

static void q3_at(double t)
{
    double c2 = std::sin(60.28648144851718) * 0.75 * 0.8;
    // The sine starts from zero at 24.4, so c2 leaves its constant value smoothly; five units
    // later the full 0.75 is taken off.
    if (t > 24.4) c2 -= std::sin((t - 24.4) * PI_APPROX * 0.1) * 0.75;
    double r = 0.0;
    // Climbs by 20 per unit of t and reaches 4.4 * 20 = 88 at 24.4, the value the next line then
    // holds.
    if ((float)t > 20.0f) r = (t - 20.0) * 20.0;
    if (t > 24.4) r = 88.0;
    pass_raycast_q3(q3_z(t), (float)(std::sin(62.697940706457864) * 0.6),
                    (float)c2, (float)(std::sin(119.367233268064) * 0.6),
                    (float)(std::sin(48.22918515881374) * 0.28 - 0.5), 640.0f, 360.0f, v5, (float)r);
}

// Halves screen_b six times through down_a, then climbs back up, each step combining the result
// from below with the down_a picture of its own level. The caller must have filled screen_b and
// pushed a different target for the result.
static void bloom(float steps)
{
    down_a[0] = screen_b;
    for (int i = 0; i < 6; i++) {
        rt_push(down_a[i + 1]);
        pass_sum4(down_a[i]);
        rt_pop();
    }
    down_b[6] = down_a[6];
    for (int i = 5; i >= 0; i--) {
        if (i > 0) rt_push(down_b[i]);
        // The third argument is 4 to the power i, the number of full-size pixels under one pixel
        // of level i: 1024 for the 32 x 18 level 5, and 1 at full size. At i = 0 nothing is
        // pushed, so this draws into the caller's target.
        pass_dither(down_b[i + 1], down_a[i], (float)(1 << (2 * i)), steps);
        if (i > 0) rt_pop();
    }
}

// Fills the volume with 128 frames of drifting grey layers, as the feed would.
static void fill_volume()
{
    for (int s = 0; s < 128; s++) {
        rt_push(small_rt);
        // Moves from 63.1075 at s = 0 to 63.6155 at s = 127, so the whole part stays 63 and the
        // same two textures, entries 3 and 4, cross-fade as f grows.
        double v = 61.1775 + 0.1 * (26.0 + s / 25.0 - 6.7);
        double f = std::fmod(v, 1.0);
        draw_texture_scaled(gray_for(v + 1), (float)(0.5 * std::pow(f, 2.5)), 1, 1, 1, 0);
        draw_texture_scaled(gray_for(v), (float)std::pow(1 - f, 2.5), 1, 1, 1, RF_EXCLUSION);
        draw_texture_scaled(gray_for(v + 1), (float)std::pow(f, 2.5), 1 + s * 0.002f, 1, 1, RF_EXCLUSION | RF_ADD);
        rt_pop();
        rt_push(screen_a);
        draw_target(small_rt, 1.0f, 0);
        bind_texture_unit(volume, 0, GL_TEXTURE_3D, 0);
        // Copies from the current render target into slice s of the bound texture, so it has to
        // run after the bind and before rt_pop.
        glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, s, 0, 0, 128, 128);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        // In fixed-function drawing an enabled 3D texture takes precedence over a 2D one on the
        // same unit, so it is switched off before the next frame's layers.
        glDisable(GL_TEXTURE_3D);
        rt_pop();
    }
}

static void create_resources()
{
    screen_a = rt_create(SCREEN_W, SCREEN_H, TF_NO_MIPMAP);
    screen_b = rt_create(SCREEN_W, SCREEN_H, TF_NO_MIPMAP);
    screen_c = rt_create(SCREEN_W, SCREEN_H, TF_NO_MIPMAP);
    wide_a = rt_create(640, 360, TF_NO_MIPMAP);
    wide_b = rt_create(640, 360, TF_NO_MIPMAP);
    small_rt = rt_create(128, 128, TF_NO_MIPMAP);
    // From 512 x 288 at level 1 down to 16 x 9 at level 6.
    for (int i = 1; i <= 6; i++) {
        down_a[i] = rt_create(SCREEN_W >> i, SCREEN_H >> i, TF_NO_MIPMAP);
        down_b[i] = rt_create(SCREEN_W >> i, SCREEN_H >> i, TF_NO_MIPMAP);
    }
    char path[64];
    for (int i = 0; i < 6; i++) {
        std::snprintf(path, sizeof path, "data/gray%d.jpg", i + 1);
        grays[i] = load_jpeg_texture(path, nullptr, nullptr, 1, 1, 1, 0);
    }
    v5 = load_jpeg_texture("data/v5.jpg", "data/v5.jpg", nullptr, 1, -1, 1, 0);
    // The production's own empty volume, made the way precalculation makes it,
    // without the rest of precalculation.
    volume_create();
    volume = volume_texture();
}

// ---------------------------------------------------------------- public functions
int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and becomes 1, which keeps the divisions by repetitions
    // in measure valid.
    if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));
    if (argc > 2) only_prefix = argv[2];
    if (!gl_test_context_open(SCREEN_W, SCREEN_H)) return 1;
    display_settings.aspect_ratio = 16.0f / 9.0f;
    display_settings.aspect_factor = 1.0f;
    loading_done = 1;
    mkdir(PREVIEW_DIR, 0755);
    // Targets, shaders and textures all live in the GL context, so this sequence can only follow
    // the successful open above.
    rt_init();
    shader_init();
    load_all_shaders();
    create_resources();
    reset_gl_state();

    // Each time goes into the picture's name padded to two digits, as in q2_t03.20, so that the
    // files sort by time.
    const double q2_times[] = {3.2, 5.0, 38.0, 42.0, 46.0, 50.0, 55.0, 60.0, 64.0};
    for (double t : q2_times) {
        char name[64];
        std::snprintf(name, sizeof name, "q2_t%05.2f", t);
        measure(name, wide_a, [t] { q2_at(t); });
    }
    // Includes 6.7, 20.0 and 24.4, where the pieces of q3_z begin.
    const double q3_times[] = {6.7, 14.0, 20.0, 22.0, 24.4, 28.0, 32.0, 34.0, 35.5, 36.49};
    for (double t : q3_times) {
        char name[64];
        std::snprintf(name, sizeof name, "q3_t%05.2f_f%+.2f", t, q3_z(t));
        measure(name, wide_a, [t] { q3_at(t); });
    }
    // Runs whatever the prefix, because the obu passes read both the filled volume and the last
    // frame left in screen_a.
    fill_volume();
    write_png("volume_feed_last_frame", screen_a);
    const double obu_times[] = {0.5, 4.0, 10.4};
    for (double t : obu_times) {
        char name[64];
        std::snprintf(name, sizeof name, "obu_t%05.2f", t);
        measure(name, wide_b, [t] {
            pass_raycast_obu(screen_a, volume, 0, 1.0f, (float)t, (float)t, (float)t, (float)t, (float)t, 640, 360);
        });
    }

    // The finishing chain over a segment-2 picture.
    rt_push(wide_a);
    // Drawn directly and not through measure, so that screen_b gets its picture even when a prefix
    // skips the q2 passes.
    q2_at(4.0);
    rt_pop();
    rt_push(screen_b);
    draw_target(wide_a, 1.0f, 0);
    draw_target_rotated(wide_a, 90.0f, 1.0f, 0x400);
    rt_pop();
    const float steps[] = {0.75f, 1.0f, 4.0f, 16.0f, 256.0f};
    for (float s : steps) {
        char name[64];
        std::snprintf(name, sizeof name, "bloom_steps%06.2f", s);
        // Bloom only reads screen_b, so every steps value starts from the same picture.
        measure(name, screen_a, [s] { bloom(s); });
    }
    measure("sum4_level1", down_a[1], [] { pass_sum4(screen_b); });
    const float metallic[] = {1.0f, 4.0f, 80.0f, 169.0f};
    const float power[] = {7.0f, 14.0f, 14.0f, 74.0f};
    for (int i = 0; i < 4; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "distort_p%02.0f_m%03.0f", power[i], metallic[i]);
        // Reads the last bloom picture and draws over screen_b, so the bloom measurements must
        // come first. The arrays can be captured by reference because measure finishes with the
        // function before it returns.
        measure(name, screen_b, [i, &power, &metallic] { pass_distort(screen_a, power[i], metallic[i]); });
    }
    const float contrast[] = {1.0f, 5.0f, 9.0f, 1.0f, 1.0f};
    const float ofade[] = {1.0f, 1.0f, 1.0f, 11.0f, 41.0f};
    const float intensity[] = {0.5f, 0.5f, 0.5f, 0.15f, 0.6f};
    for (int i = 0; i < 5; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "achro_c%.0f_o%02.0f_i%.2f", contrast[i], ofade[i], intensity[i]);
        measure(name, screen_c, [i, &contrast, &ofade, &intensity] {
            pass_achromatopsia(screen_b, 1, intensity[i], 1, 1, 1, 0, contrast[i], ofade[i]);
        });
    }
    measure("sharpen_pass0", screen_c, [] { pass_sharpen(screen_b, 0.0f); });
    // Takes the output of pass 0 from screen_c, so the two calls must keep this order.
    measure("sharpen_pass1", screen_a, [] { pass_sharpen(screen_c, 1.0f); });
    return 0;
}
