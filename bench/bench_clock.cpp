// How smooth the song clock is in a headless run: the picture reads the clock
// once a frame, so a step between successive readings that differs from the time
// between them is a visible stutter. Also reports how far the clock strays from
// the samples the device has consumed, and how fast the device runs against the
// wall clock (the dummy driver is not a real-time reference).
//
// Usage (from the build folder): bench_clock [MP3] [SECONDS] [FRAME_MS]
#include "core/run_state.h"
#include "music/music.h"
#include "platform/report.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

// ---------------------------------------------------------------- records
struct ClockStats {
    int frames;
    double largest_step_ms;      // largest clock advance between two frames
    double largest_jerk_ms;      // largest |clock advance - wall time| between two frames
    double backward_steps;       // readings below the previous one (must stay 0)
    double largest_drift_ms;     // largest |clock - samples consumed|
    double drift_at_ms;          // wall time of that reading
    double clock_ms, wall_ms;    // totals over the run
};

// ---------------------------------------------------------------- internal helpers
static double wall_ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

static ClockStats measure(double seconds, int frame_ms)
{
    ClockStats stats = {};
    ClockReading reading;
    music_read_clock(&reading);
    auto start = std::chrono::steady_clock::now();
    double first_ms = reading.heard_ms, last_ms = reading.heard_ms, last_wall = 0.0;
    while (quit_requests.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(frame_ms));
        music_read_clock(&reading);
        double wall = wall_ms_since(start);
        double step = reading.heard_ms - last_ms;
        if (step < 0.0) stats.backward_steps++;
        stats.largest_step_ms = std::fmax(stats.largest_step_ms, step);
        stats.largest_jerk_ms = std::fmax(stats.largest_jerk_ms, std::fabs(step - (wall - last_wall)));
        double consumed_ms = reading.frames_consumed * 1000.0 / MUSIC_RATE;
        double drift = std::fabs(reading.heard_ms - consumed_ms);   // both count from 0: no seek in this run
        if (drift > stats.largest_drift_ms) {
            stats.largest_drift_ms = drift;
            stats.drift_at_ms = wall;
        }
        stats.frames++;
        last_ms = reading.heard_ms;
        last_wall = wall;
        if (wall >= seconds * 1000.0) break;
    }
    stats.clock_ms = last_ms - first_ms;
    stats.wall_ms = last_wall;
    return stats;
}

// ---------------------------------------------------------------- public functions
int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : SOUNDTRACK_PATH;
    double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    int frame_ms = argc > 3 ? std::atoi(argv[3]) : 16;
    report_enable_boxes(0);
    music_configure(1, 1, 0);   // headless: dummy device, silent
    music_start(path, 0);
    std::printf("song: %s, %.3f s; run %.1f s, a frame every %d ms\n", path, music_length_ms() / 1000.0, seconds, frame_ms);
    ClockStats stats = measure(seconds, frame_ms);
    music_stop();
    std::printf("frames                          %d\n", stats.frames);
    std::printf("largest step between frames     %.3f ms\n", stats.largest_step_ms);
    std::printf("largest step minus frame time   %.3f ms\n", stats.largest_jerk_ms);
    std::printf("steps backwards                 %.0f\n", stats.backward_steps);
    std::printf("largest clock - consumed        %.3f ms (at %.0f ms)\n", stats.largest_drift_ms, stats.drift_at_ms);
    std::printf("clock / wall time               %.5f (%.1f ms over %.1f ms)\n", stats.clock_ms / stats.wall_ms, stats.clock_ms, stats.wall_ms);
    return 0;
}
