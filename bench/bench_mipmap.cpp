// Cost of the windowed-sinc mip chain at the sizes the production loads, against
// a plain level-0 upload of the same image on the same context, and the cost of
// the per-frame render-target calls (push, pop, draw) that every pass makes.
//
// Run from the build folder: ./bench/bench_mipmap [repetitions]
#include "core/run_state.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "support/gl_context.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// ---------------------------------------------------------------- helpers
static double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A deterministic, non-uniform image, so that the filter does real work.
static void fill_image(std::vector<uint8_t>* pixels, int size)
{
    uint32_t state = 0;
    for (size_t i = 0; i < (size_t)size * size * 4; i++) {
        state = state * 69069u + 1u;
        (*pixels)[i] = (uint8_t)(state >> 24);
    }
}

static void bench_mip_chain(int size, int repetitions)
{
    std::vector<uint8_t> source((size_t)size * size * 4);
    std::vector<uint8_t> work(source.size());
    fill_image(&source, size);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    double chain_ms = 0.0, level_0_ms = 0.0;
    for (int r = 0; r < repetitions; r++) {
        work = source;   // the filter overwrites its input
        glFinish();
        double start = now_ms();
        upload_mipmapped(size, size, work.data());
        glFinish();
        chain_ms += now_ms() - start;

        start = now_ms();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, source.data());
        glFinish();
        level_0_ms += now_ms() - start;
    }
    glDeleteTextures(1, &name);
    std::printf("mip chain %4d x %-4d  %8.2f ms   level 0 alone %7.2f ms   filter share %5.1f %%\n", size, size,
                chain_ms / repetitions, level_0_ms / repetitions,
                100.0 * (chain_ms - level_0_ms) / (chain_ms > 0.0 ? chain_ms : 1.0));
}

static void bench_target_calls(int repetitions)
{
    RenderTarget* target = rt_create(640, 360, TF_NO_MIPMAP);
    RenderTarget* canvas = rt_create(640, 360, TF_NO_MIPMAP);
    const int draws = 200 * repetitions;
    glFinish();
    double start = now_ms();
    for (int i = 0; i < draws; i++) {
        rt_push(canvas);
        reset_pass_state();
        draw_target(target, 0.5f, RF_ADD);
        rt_pop();
    }
    glFinish();
    double elapsed = now_ms() - start;
    std::printf("push + reset_pass_state + draw_target 640 x 360 + pop: %.3f ms each\n", elapsed / draws);
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
    if (repetitions < 1) repetitions = 1;
    if (!gl_test_context_open(1024, 768)) return 1;
    loading_done = 1;   // no loading bar while timing
    rt_init();
    const int sizes[] = {128, 256, 512, 1024};
    for (int size : sizes) bench_mip_chain(size, repetitions);
    bench_target_calls(repetitions);
    return 0;
}
