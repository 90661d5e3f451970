// Frame times of the production on the offscreen llvmpipe context: median and
// worst frame of each segment at 640 x 360 and 1024 x 768, the first frame after
// each segment change against its segment's median (shader and blend variants
// must have been built by timeline_warm during loading), and the same pass graph
// with pass-through programs as the floor that the GLSL work sits on. Beside the
// wall time, the processor time of all the renderer's threads, which says more on
// a shared machine. Last, live playback at 1024 x 768 with the automatic scale:
// each segment played through with the governor moving the internal size, its
// frame rate over the whole segment and once settled, the mean scale its frames
// were drawn at and the scale it settled at.
//
// Run from the build folder (data/ and glsl/ are read from there):
//   ./bench/bench_frames [frames-per-segment] [cold|passes [WIDTHxHEIGHT]|medians WIDTHxHEIGHT|live [WIDTHxHEIGHT] [window]]
// "cold" skips the warm-up, to show what it saves at each segment change.
// "passes" profiles instead: each program in turn is replaced by the pass-through
// one and the segments' medians are compared with the whole graph's, so each row
// says what one program costs in each segment (at 640 x 360 unless a size follows).
// "medians" prints only the segments' median frames at one size, on one line: a
// quick figure for comparing two builds in alternating runs.
// "live" measures only live playback with the automatic scale, the default of a
// live run, at 1920 x 1080 unless a size follows, and the pass-through floor at
// that size. "live [WIDTHxHEIGHT] window" draws into a window on the display in
// DISPLAY (an Xvfb) and presents every frame, as a viewer's run does.
#include "core/live_scale.h"
#include "core/run_state.h"
#include "core/capture.h"
#include "core/timeline.h"
#include "music/song_clock.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/precalc.h"
#include "support/gl_context.h"
#include "support/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct SegmentRange {
    const char* name;
    float first, end;   // song positions, patterns
};

const SegmentRange SEGMENTS[] = {
    {"1 opening scene", 0.0f, 3.2f},  {"2 ray-cast quads", 3.2f, 6.7f},  {"3 flight", 6.7f, 26.0f},
    {"3 volume feed", 26.0f, 36.5f},  {"4 grey zoom", 36.5f, 65.0f},
};


const int AUTO_SCALE_WIDTH = 1024;   // live playback with --scale auto is measured at 1024 x 768

const char* PASS_VERTEX = "void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }\n";
const char* PASS_FRAGMENT = "uniform sampler2D s; void main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy); }\n";

int present_frames = 0;   // 1: every frame is presented in a window, its cost counted

struct FrameTime {
    double wall_ms;
    double cpu_ms;   // all threads of the process
};

double cpu_now_ms()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

FrameTime frame_time(float t)
{
    glFinish();
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_now_ms();
    timeline_render(t);
    if (present_frames) gl_test_context_swap();
    glFinish();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            cpu_now_ms() - cpu_start};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The first frame of each segment sits on the capture grid just past the
// segment's start; the rest are spread over the segment.
std::vector<float> segment_positions(const SegmentRange& s, int count)
{
    std::vector<float> positions;
    double first_frame = std::ceil(ms_from_position(s.first, SONG_BPM) / CAPTURE_FRAME_MS + 1e-9);
    positions.push_back(position_at_frame(int64_t(first_frame), CAPTURE_FRAME_MS));
    for (int i = 1; i < count; i++) positions.push_back(float(s.first + (s.end - s.first) * i / count));
    return positions;
}

int run_graph(const char* label, int frames_per_segment)
{
    int over = 0;
    std::printf("  %-10s %-18s %9s %9s %12s %7s %11s\n", label, "segment", "median", "worst", "first frame", "ratio",
                "median cpu");
    for (const SegmentRange& s : SEGMENTS) {
        std::vector<float> positions = segment_positions(s, frames_per_segment);
        std::vector<double> times, cpu;
        for (float t : positions) {
            FrameTime f = frame_time(t);
            times.push_back(f.wall_ms);
            cpu.push_back(f.cpu_ms);
        }
        double first = times.front();
        std::vector<double> rest(times.begin() + 1, times.end());
        std::vector<double> rest_cpu(cpu.begin() + 1, cpu.end());
        double mid = median(rest);
        double worst = *std::max_element(times.begin(), times.end());
        double ratio = first / mid;
        over += ratio > 2.0;
        std::printf("  %-10s %-18s %7.2fms %7.2fms %10.2fms %6.2fx %9.2fms%s\n", "", s.name, mid, worst, first, ratio,
                    median(rest_cpu), ratio > 2.0 ? "  OVER" : "");
    }
    return over;
}

// Live playback with the automatic scale: the segment is played through in order,
// each frame's wall time goes to the governor, which resizes the picture targets
// as it would in the main loop; the rate is the median of the second half, once
// the scale has had time to settle. The scale carries over from one segment to the
// next, as it does while the song plays. Beside it, the segment's rate over all
// its frames and the mean scale they were drawn at.
void run_auto_scale(int frames_per_segment)
{
    LiveScale scale = live_scale_start();
    picture_targets_scale(live_scale_value(&scale));
    std::printf("  %-10s %-18s %9s %7s %7s %8s %8s %8s\n", "auto scale", "segment", "median", "fps", "all fps", "changes",
                "mean sc", "settled");
    for (const SegmentRange& s : SEGMENTS) {
        int count = frames_per_segment * 6;
        std::vector<double> times;
        int changes = 0;
        double total_ms = 0.0, scale_sum = 0.0;
        for (int i = 0; i < count; i++) {
            float t = float(s.first + (s.end - s.first) * (i + 0.5) / count);
            scale_sum += double(live_scale_value(&scale));
            double ms = frame_time(t).wall_ms;
            times.push_back(ms);
            total_ms += ms;
            if (live_scale_update(&scale, ms)) {
                picture_targets_scale(live_scale_value(&scale));
                changes++;
            }
        }
        double mid = median(std::vector<double>(times.begin() + count / 2, times.end()));
        std::printf("  %-10s %-18s %7.2fms %7.1f %7.1f %8d %8.2f %8.2f\n", "", s.name, mid, 1000.0 / mid,
                    1000.0 * count / total_ms, changes, scale_sum / count, double(live_scale_value(&scale)));
    }
    picture_targets_scale(1.0f);
}

struct NamedProgram {
    const char* name;
    ShaderProgram* program;
};

const NamedProgram PROGRAMS[] = {
    {"distort", &shader_programs.distort1}, {"achromatopsia", &shader_programs.achromatopsia}, {"sharpen", &shader_programs.sharpen},
    {"dither", &shader_programs.dither},    {"sum4", &shader_programs.sum4},                   {"raycast obu", &shader_programs.raycastobu},
    {"raycast q2", &shader_programs.raycastq2}, {"raycast q3", &shader_programs.raycastq3},
};

ShaderProgram pass_through_program()
{
    return shader_link("passthrough", PASS_VERTEX, int(std::strlen(PASS_VERTEX)), PASS_FRAGMENT,
                       int(std::strlen(PASS_FRAGMENT)));
}

// Every program the passes use is replaced by one that only samples unit 0, so
// the same targets, draws and state changes run without the GLSL work.
void use_pass_through_programs()
{
    ShaderProgram plain = pass_through_program();
    for (const NamedProgram& p : PROGRAMS) *p.program = plain;
}

// The median frame of each segment, frames spread over it as in run_graph.
std::vector<double> segment_medians(int frames_per_segment)
{
    std::vector<double> medians;
    for (const SegmentRange& s : SEGMENTS) {
        std::vector<double> times;
        for (float t : segment_positions(s, frames_per_segment)) times.push_back(frame_time(t).wall_ms);
        medians.push_back(median(std::vector<double>(times.begin() + 1, times.end())));
    }
    return medians;
}

// What each program costs in each segment: the whole graph's median less the
// median with only that program passed through. Whole-graph runs are taken
// between the programs' runs, so a drift in the machine's load shows as a
// spread in the first row rather than in one program's figure.
void profile_programs(int frames_per_segment)
{
    ShaderProgram plain = pass_through_program();
    std::printf("  %-14s", "ms per frame");
    for (const SegmentRange& s : SEGMENTS) std::printf(" %17s", s.name);
    std::printf("\n");
    std::vector<std::vector<double>> whole;
    std::vector<std::vector<double>> without;
    for (const NamedProgram& p : PROGRAMS) {
        whole.push_back(segment_medians(frames_per_segment));
        ShaderProgram kept = *p.program;
        *p.program = plain;
        timeline_warm();
        without.push_back(segment_medians(frames_per_segment));
        *p.program = kept;
        timeline_warm();
    }
    std::vector<double> whole_median;
    std::printf("  %-14s", "whole graph");
    for (size_t s = 0; s < std::size(SEGMENTS); s++) {
        std::vector<double> runs;
        for (const std::vector<double>& run : whole) runs.push_back(run[s]);
        whole_median.push_back(median(runs));
        std::printf(" %9.2f (%5.1f)", whole_median[s], *std::max_element(runs.begin(), runs.end()) -
                                                          *std::min_element(runs.begin(), runs.end()));
    }
    std::printf("\n");
    for (size_t i = 0; i < std::size(PROGRAMS); i++) {
        std::printf("  %-14s", PROGRAMS[i].name);
        for (size_t s = 0; s < std::size(SEGMENTS); s++) std::printf(" %17.2f", whole_median[s] - without[i][s]);
        std::printf("\n");
    }
    std::printf("  (whole graph: median over the runs, spread in brackets; a row: the whole graph's median less\n"
                "   the median with that program passed through)\n");
}

// Live playback's default: the automatic scale at one size, then the floor.
void bench_live(int width, int height, int frames_per_segment)
{
    gl_test_context_open(width, height);
    display_settings_set_aspect(2);
    precalculate();
    timeline_warm();
    std::printf("%d x %d live%s, automatic scale, %d frames per segment x 6, load average %s\n", width, height,
                present_frames ? " in a window" : "", frames_per_segment, load_average().c_str());
    run_auto_scale(frames_per_segment);
    use_pass_through_programs();
    timeline_warm();
    run_graph("floor", frames_per_segment);
    std::printf("load average at the end %s\n", load_average().c_str());
    std::fflush(stdout);
}

int bench_size(int width, int height, int frames_per_segment, int warm)
{
    gl_test_context_open(width, height);
    display_settings_set_aspect(2);
    precalculate();
    if (warm) timeline_warm();
    std::printf("%d x %d, %d frames per segment%s, load average %s\n", width, height, frames_per_segment,
                warm ? "" : ", cold", load_average().c_str());
    int over = run_graph("shaders", frames_per_segment);
    if (width == AUTO_SCALE_WIDTH) run_auto_scale(frames_per_segment);
    use_pass_through_programs();
    timeline_warm();
    run_graph("floor", frames_per_segment);
    std::fflush(stdout);
    return over;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 12;
    int warm = !(argc > 2 && std::strcmp(argv[2], "cold") == 0);
    int passes = argc > 2 && std::strcmp(argv[2], "passes") == 0;
    int medians_only = argc > 2 && std::strcmp(argv[2], "medians") == 0;
    int live = argc > 2 && std::strcmp(argv[2], "live") == 0;
    if (frames < 2) frames = 2;
    setenv("FUCK_MORX", "1", 1);   // a missing data file shows in the numbers, not as an exit
    loading_done = 1;
    int live_width = 1920, live_height = 1080;
    for (int i = 3; live && i < argc; i++) {
        if (std::strcmp(argv[i], "window") == 0) present_frames = 1;
        else if (std::sscanf(argv[i], "%dx%d", &live_width, &live_height) != 2) return 2;
    }
    if (!(present_frames ? gl_test_window_open(640, 360) : gl_test_context_open(640, 360))) return 1;
    rt_init();
    texture_setup();
    if (live) {
        bench_live(live_width, live_height, frames);
        return 0;
    }
    if (passes || medians_only) {
        int width = 640, height = 360;
        if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) return 2;
        gl_test_context_open(width, height);
        display_settings_set_aspect(2);
        precalculate();
        timeline_warm();
        if (medians_only) {
            for (double m : segment_medians(frames)) std::printf("%.2f ", m);
            std::printf("\n");
            return 0;
        }
        std::printf("%d x %d, %d frames per segment, load average %s\n", width, height, frames,
                    load_average().c_str());
        profile_programs(frames);
        std::printf("load average at the end %s\n", load_average().c_str());
        return 0;
    }
    int over = bench_size(640, 360, frames, warm);   // each size builds its own screen-sized targets
    over += bench_size(1024, 768, frames, warm);
    std::printf("segment changes over twice their median: %d\n", over);
    return 0;
}
