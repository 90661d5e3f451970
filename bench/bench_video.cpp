// Video export throughput of the real binary beside BMP capture of the same
// frames in the same run: song seconds per wall second for H.264 and FFV1 (both
// in Matroska, with FLAC audio) at 640 x 360 and 1920 x 1080. Start-up (loading,
// precalculation) is measured once per kind and size with a one-frame run and
// taken out, so the figures are the cost of the frames alone; the last columns
// are the export's wall time and CPU time against capture's.
//
// Run from the build folder (the binary, data/ and glsl/ are read from there), on
// a quiet machine; the load average is printed beside the figures:
//   ./bench/bench_video [frames] [first-frame]
#include "support/machine.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double SONG_SECONDS_PER_FRAME = 0.040;   // 25 frames a second

struct Kind {
    const char* name;
    const char* options;   // after the size and the range; OUT stands for the output
};

const Kind KINDS[] = {
    {"BMP capture", "--headless --capture OUT"},
    {"H.264 .mkv", "--video OUT.mkv"},
    {"FFV1 .mkv", "--video OUT.mkv --codec ffv1"},
};

struct RunCost {
    double wall;   // seconds
    double cpu;    // user and system seconds of the run, every thread
};

double child_cpu_seconds()
{
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

RunCost run_once(const Kind& kind, const std::string& size, const std::string& out, int first, int end)
{
    std::filesystem::remove_all(out);
    std::filesystem::remove(out + ".mkv");
    std::string options = kind.options;
    options.replace(options.find("OUT"), 3, out);
    std::string command = "./driftglow --size " + size + " " + options + " --frames " + std::to_string(first) + ":" +
                          std::to_string(end) + " > /dev/null 2>&1";
    double cpu_before = child_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "bench_video: the run failed: %s\n", command.c_str());
        std::exit(1);
    }
    return {seconds, child_cpu_seconds() - cpu_before};
}

void bench_size(const std::string& size, int frames, int first)
{
    std::string out = (std::filesystem::temp_directory_path() / "driftglow_bench_video").string();
    std::printf("%s, frames %d:%d (%.1f song s), load average %s\n", size.c_str(), first, first + frames,
                frames * SONG_SECONDS_PER_FRAME, load_average().c_str());
    double capture_seconds = 0.0, capture_cpu = 0.0;
    for (const Kind& kind : KINDS) {
        RunCost startup = run_once(kind, size, out, first, first + 1);
        RunCost whole = run_once(kind, size, out, first, first + frames);
        double seconds = whole.wall - startup.wall, cpu = whole.cpu - startup.cpu;
        if (seconds <= 0.0) seconds = 1e-6;
        if (cpu <= 0.0) cpu = 1e-6;
        double fps = (frames - 1) / seconds;
        if (capture_seconds == 0.0) {
            capture_seconds = seconds;
            capture_cpu = cpu;
        }
        // CPU time is steadier than wall time on a shared machine: both are shown.
        std::printf("  %-12s start-up %5.2f s  %7.2f frames/s  %6.3f song s per wall s  %+6.1f %% time, "
                    "%6.1f ms CPU a frame (%+6.1f %%) vs capture\n",
                    kind.name, startup.wall, fps, fps * SONG_SECONDS_PER_FRAME, 100.0 * (seconds / capture_seconds - 1.0),
                    1000.0 * cpu / (frames - 1), 100.0 * (cpu / capture_cpu - 1.0));
        std::fflush(stdout);
    }
    std::filesystem::remove_all(out);
    std::filesystem::remove(out + ".mkv");
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 100;
    int first = argc > 2 ? std::atoi(argv[2]) : 1300;
    if (frames < 2) frames = 2;
    if (!std::filesystem::exists("driftglow")) {
        std::fprintf(stderr, "bench_video: run from the build folder (./driftglow not found)\n");
        return 1;
    }
    bench_size("640x360", frames, first);
    bench_size("1920x1080", frames, first);
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}
