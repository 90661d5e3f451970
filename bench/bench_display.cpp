// What the display start-up and presenting cost on the offscreen driver: the two
// window stages with the capability checks in between (what every start pays
// before the loading bar), and a cleared, presented and finished frame of the
// final window at a few sizes (the floor under every frame's own drawing).
//
// Usage (from the build folder): bench_display [ROUNDS]
#include "platform/display_settings.h"
#include "platform/gl_caps.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "platform/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

// ---------------------------------------------------------------- constants
static constexpr int SWAPS_PER_SIZE = 300;
static const int SWAP_SIZES[][2] = {{640, 360}, {1024, 768}, {1920, 1080}};

// ---------------------------------------------------------------- internal helpers
static double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

static int open_final_window(int width, int height, int antialias)
{
    display_settings_reset();
    display_settings.fullscreen = 0;
    display_settings.mode_number = -1;
    display_settings.antialias = antialias;
    platform_override_mode(width, height);
    if (!create_window(0, 16, "kro - driftglow", 0, 0)) return 0;
    check_gl_capabilities();
    return final_window_id() != 0;
}

static void bench_window_stages(int rounds, int antialias)
{
    double total = 0.0, worst = 0.0;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        if (!open_final_window(1024, 768, antialias)) {
            std::fprintf(stderr, "bench_display: the window stages failed\n");
            std::exit(1);
        }
        double ms = ms_since(start);
        shutdown_display();
        total += ms;
        if (ms > worst) worst = ms;
    }
    std::printf("window stages + checks, 1024x768%s: %.2f ms mean, %.2f ms worst (%d rounds)\n",
                antialias ? " 4x AA" : "", total / rounds, worst, rounds);
}

static void bench_swaps(int width, int height)
{
    if (!open_final_window(width, height, 0)) std::exit(1);
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < SWAPS_PER_SIZE; i++) {
        glClear(GL_COLOR_BUFFER_BIT);
        present_frame();
        glFinish();   // llvmpipe defers work: without it the clear is never paid for
    }
    double ms = ms_since(start);
    std::printf("clear + present_frame + finish %dx%d: %.3f ms per frame\n", width, height, ms / SWAPS_PER_SIZE);
    shutdown_display();
}

// ---------------------------------------------------------------- public functions
int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) rounds = 1;
    report_enable_boxes(0);
    if (!platform_video_init(1)) return 1;
    bench_window_stages(rounds, 0);
    bench_window_stages(rounds, 1);
    for (const auto& size : SWAP_SIZES) bench_swaps(size[0], size[1]);
    platform_override_mode(0, 0);
    return 0;
}
