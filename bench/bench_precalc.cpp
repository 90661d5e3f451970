// Start-up cost: the whole precalculation at 1024 x 768 on the offscreen llvmpipe
// context, then its largest stages one by one (each run again on its own after the
// whole), so that what stands between start-up and the first frame is visible.
//
// Run from the build folder (data/ and glsl/ are read from there):
//   ./bench/bench_precalc [repeats] [cold]
#include "geometry/mesh.h"
#include "geometry/primitives.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/jpeg_texture.h"
#include "render/loading.h"
#include "render/procedural.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/precalc.h"
#include "scenes/volume_feed.h"
#include "support/gl_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Stage {
    const char* name;
    std::function<void()> run;
};

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The GL work is queued; glFinish makes the timing include it.
double time_ms(const std::function<void()>& run)
{
    glFinish();
    double start = now_ms();
    run();
    glFinish();
    return now_ms() - start;
}

double best_of(int repeats, const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < repeats; i++) best = std::min(best, time_ms(run));
    return best;
}

const char* const JPEG_FILES[] = {
    "data/plasma.jpg", "data/v1.jpg", "data/v2.jpg", "data/v3.jpg", "data/puu0.jpg", "data/puu1.jpg",
    "data/puu2.jpg", "data/gray1.jpg", "data/gray2.jpg", "data/gray3.jpg", "data/gray4.jpg", "data/gray5.jpg",
    "data/gray6.jpg", "data/v5.jpg", "data/waterscroller.jpg", "data/empty.jpg", "data/snow1_disp.jpg",
    "data/sky2.jpg",
};

void decode_slices()
{
    for (int k = 66; k < 234; k += 8) {
        char path[64];
        std::snprintf(path, sizeof path, "data/dens/po%i.jpg", k);
        int width, height;
        std::free(decode_jpeg(path, &width, &height));
    }
}

void sample_slices()
{
    for (int k = 66; k < 234; k += 8) {
        char path[64];
        std::snprintf(path, sizeof path, "data/dens/po%i.jpg", k);
        int width, height;
        uint8_t* rgb = decode_jpeg(path, &width, &height);
        density_add_slice(rgb, width, height, k);
        std::free(rgb);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!gl_test_context_open(1024, 768)) return 1;
    rt_init();
    texture_setup();

    const Stage stages[] = {
        {"wave_noise_image 512 x 512 (25 waves)", [] { std::free(wave_noise_image(512, 512)); }},
        {"rt_create_with_image 512 x 512", [] {
             uint8_t* image = (uint8_t*)std::calloc(512 * 512, 4);
             rt_create_with_image(512, 512, TF_NO_MIPMAP, image);
             std::free(image);
         }},
        {"noise_texture3d_new 64^3", [] { noise_texture3d_new(64, 64, 64, TF_NO_MIPMAP); }},
        {"noise_texture_new 128 x 128", [] { noise_texture_new(128, 128, TF_NO_MIPMAP); }},
        {"18 JPEG textures (GLU mip chains)", [] {
             for (const char* path : JPEG_FILES)
                 load_jpeg_texture(path, path == JPEG_FILES[13] ? path : nullptr, nullptr, 1, 1, 1, 0);
         }},
        {"21 density slices: decode only", decode_slices},
        {"21 density slices: decode and sample", sample_slices},
        {"22 shader programs", load_all_shaders},
        {"volume_clear (128^3 upload)", [] { volume_clear(0); }},
        {"rt_create 2048 x 2048 mipmapped", [] { rt_create(2048, 2048, 0); }},
        {"rt_create 1024 x 768 (x12 of them)", [] { rt_create(1024, 768, TF_NO_MIPMAP); }},
        {"mesh_sphere_new 64 x 64 with tangents", [] { mesh_sphere_new(64, 64, MESH_TANGENTS); }},
        {"mesh_grid_new 32 x 32 with tangents", [] { mesh_grid_new(32, 32, 64, 64, 64, MESH_TANGENTS); }},
        {"loading_step (draw, no present)", loading_step},
        {"present 1024 x 768 (once per loading step)", gl_test_context_swap},
    };
    // "cold": every stage once in a fresh process before the whole run, to show the
    // first-call costs (driver and compiler start-up) that the whole run pays.
    const bool cold = argc > 2 && std::strcmp(argv[2], "cold") == 0;
    if (cold) {
        volume_create();   // what precalculate makes first
        shader_init();
        std::printf("%-46s %10s\n", "stage (first call in the process)", "ms");
        for (const Stage& stage : stages) std::printf("%-46s %10.2f\n", stage.name, time_ms(stage.run));
        std::printf("\n");
    }
    double whole = time_ms(precalculate);
    std::printf("precalculate at 1024 x 768: %.1f ms%s\n\n", whole, cold ? " (after the cold stages)" : "");
    std::printf("%-46s %10s\n", "stage (best of repeats)", "ms");
    for (const Stage& stage : stages) std::printf("%-46s %10.2f\n", stage.name, best_of(repeats, stage.run));
    return 0;
}
