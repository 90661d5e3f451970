// Capture throughput of the real binary, headless: frames per second and song
// seconds per wall second at 640 x 360 and 1024 x 768, for a stretch of each part
// of the song. Start-up (loading, precalculation, the start pause) is measured
// once per size with a one-frame run and taken out, so the figures are the cost
// of the clock step, the frame, the read-back and the file alone.
//
// The read-back and the file alone are also timed in process on the same
// offscreen context, to show their share of a frame.
//
// Run from the build folder (the binary, data/ and glsl/ are read from there):
//   ./bench/bench_capture [frames-per-stretch]
#include "core/capture.h"
#include "platform/gl_entry.h"
#include "support/gl_context.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Stretch {
    const char* name;
    int first_frame;   // frame n shows the song at n x 40 ms
};

// The first frames of the opening, the ray-cast quads, the flight, the volume feed
// and the grey zoom.
const Stretch STRETCHES[] = {
    {"opening", 0}, {"quads", 600}, {"flight", 1300}, {"volume feed", 4800}, {"grey zoom", 6800},
};

constexpr double SONG_SECONDS_PER_FRAME = 0.040;

double run_capture(const std::string& size, const std::string& dir, int first, int end)
{
    std::filesystem::remove_all(dir);
    std::string command = "./driftglow --headless --mute --size " + size + " --capture " + dir + " --frames " +
                          std::to_string(first) + ":" + std::to_string(end) + " > /dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "bench_capture: the run failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds;
}

// save_frame_bmp alone: glReadPixels, the row conversion and the file.
double save_ms(int width, int height, const std::string& dir)
{
    const int repeats = 20;
    if (!gl_test_context_open(width, height)) return 0.0;
    capture_prepare(dir.c_str(), 0, -1);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; i++) save_frame_bmp();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeats;
    std::filesystem::remove_all(dir);
    return ms;
}

void bench_size(const std::string& size, int frames)
{
    std::string dir = (std::filesystem::temp_directory_path() / "driftglow_bench_capture").string();
    double startup = run_capture(size, dir, 0, 1);
    std::printf("%s, %d frames per stretch, start-up and one frame %.2f s\n", size.c_str(), frames, startup);
    double total_seconds = 0.0;
    int total_frames = 0;
    for (const Stretch& s : STRETCHES) {
        double seconds = run_capture(size, dir, s.first_frame, s.first_frame + frames) - startup;
        if (seconds <= 0.0) seconds = 1e-6;
        int extra = frames - 1;   // the one-frame run already holds one frame
        double fps = extra / seconds;
        std::printf("  %-12s %7.2f frames/s  %6.3f song s per wall s\n", s.name, fps, fps * SONG_SECONDS_PER_FRAME);
        total_seconds += seconds;
        total_frames += extra;
    }
    double fps = total_frames / total_seconds;
    std::printf("  %-12s %7.2f frames/s  %6.3f song s per wall s\n", "all", fps, fps * SONG_SECONDS_PER_FRAME);
    int width = std::atoi(size.c_str()), height = std::atoi(size.c_str() + size.find('x') + 1);
    std::printf("  read-back and file alone: %.2f ms per frame\n", save_ms(width, height, dir));
    std::filesystem::remove_all(dir);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 50;
    if (frames < 2) frames = 2;
    if (!std::filesystem::exists("driftglow")) {
        std::fprintf(stderr, "bench_capture: run from the build folder (./driftglow not found)\n");
        return 1;
    }
    // The context keeps the size it is first opened with: the larger one.
    if (!gl_test_context_open(1024, 768)) return 1;
    bench_size("640x360", frames);
    bench_size("1024x768", frames);
    return 0;
}
