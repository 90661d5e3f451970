// Capture throughput of the real binary, headless: frames per second and song
// seconds per wall second at 640 x 360 and 1024 x 768. Stretches spread evenly
// over the whole song are captured, and each is timed from its first frame file
// to its last (their modification times), so loading, precalculation and the
// volume feed's replay of its history before a stretch stay out of the figure
// however long they take on a busy machine. The stretches' mean is the whole
// song's rate, since they sample it evenly in time.
//
// The read-back and the file alone are also timed in process on the same
// offscreen context, to show their share of a frame.
//
// Run from the build folder (the binary, data/ and glsl/ are read from there):
//   ./bench/bench_capture [frames-per-stretch] [stretches]
#include "core/capture.h"
#include "music/song_clock.h"
#include "platform/gl_entry.h"
#include "scenes/segment_formulas.h"
#include "scenes/volume_feed.h"
#include "support/gl_context.h"
#include "support/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double SONG_SECONDS_PER_FRAME = CAPTURE_FRAME_MS / 1000.0;

// The segment the frame shows, named as bench_frames names them.
const char* song_segment(int64_t frame)
{
    static const char* const NAMES[] = {"", "opening", "quads", "flight", "grey zoom"};
    float t = position_at_frame(frame, CAPTURE_FRAME_MS);
    int segment = segment_for_position(t);
    return segment == 3 && feeds_volume(t) ? "volume feed" : NAMES[segment];
}

// Frames in the whole song, as the binary counts them at the capture's rate.
int64_t song_frames()
{
    FILE* pipe = popen("./driftglow --video /tmp/driftglow_bench.mkv --fps 25 --print-range", "r");
    long long first = 0, end = 0;
    int read = pipe ? std::fscanf(pipe, "%lld:%lld", &first, &end) : 0;
    if (pipe) pclose(pipe);
    return read == 2 ? end : 0;
}

// Seconds from the first frame file of the stretch to its last, over frames - 1 steps.
double capture_seconds(const std::string& size, const std::string& dir, int64_t first, int frames)
{
    std::filesystem::remove_all(dir);
    std::string command = "./driftglow --headless --mute --size " + size + " --capture " + dir + " --frames " +
                          std::to_string(first) + ":" + std::to_string(first + frames) + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_capture: the run failed: %s\n", command.c_str());
        std::exit(1);
    }
    std::vector<std::filesystem::file_time_type> times;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) times.push_back(entry.last_write_time());
    if (int(times.size()) != frames) {
        std::fprintf(stderr, "bench_capture: %s holds %zu frames, not %d\n", dir.c_str(), times.size(), frames);
        std::exit(1);
    }
    auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    return std::chrono::duration<double>(*latest - *earliest).count();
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

void bench_size(const std::string& size, int frames, int stretches, int64_t total)
{
    std::string dir = (std::filesystem::temp_directory_path() / "driftglow_bench_capture").string();
    std::printf("%s, %d stretches of %d frames over the song's %lld, load average %s\n", size.c_str(), stretches,
                frames, (long long)total, load_average().c_str());
    double rate_sum = 0.0;
    for (int i = 0; i < stretches; i++) {
        int64_t first = (total - frames) * i / std::max(stretches - 1, 1);
        double fps = (frames - 1) / std::max(capture_seconds(size, dir, first, frames), 1e-6);
        rate_sum += fps;
        std::printf("  frame %6lld %-12s %7.2f frames/s  %6.3f song s per wall s\n", (long long)first,
                    song_segment(first), fps, fps * SONG_SECONDS_PER_FRAME);
    }
    double fps = rate_sum / stretches;
    std::printf("  %-19s %7.2f frames/s  %6.3f song s per wall s\n", "whole song", fps, fps * SONG_SECONDS_PER_FRAME);
    int width = std::atoi(size.c_str()), height = std::atoi(size.c_str() + size.find('x') + 1);
    std::printf("  read-back and file alone: %.2f ms per frame\n", save_ms(width, height, dir));
    std::filesystem::remove_all(dir);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 40;
    int stretches = argc > 2 ? std::atoi(argv[2]) : 13;
    if (frames < 2) frames = 2;
    if (stretches < 1) stretches = 1;
    if (!std::filesystem::exists("driftglow")) {
        std::fprintf(stderr, "bench_capture: run from the build folder (./driftglow not found)\n");
        return 1;
    }
    // The context keeps the size it is first opened with: the larger one.
    int64_t total = song_frames();
    if (total < frames) {
        std::fprintf(stderr, "bench_capture: ./driftglow --print-range gave no song length\n");
        return 1;
    }
    if (!gl_test_context_open(1024, 768)) return 1;
    bench_size("640x360", frames, stretches, total);
    bench_size("1024x768", frames, stretches, total);
    return 0;
}
