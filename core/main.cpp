// Program entry: the start-up sequence, the main loop that draws one frame per
// turn for as long as the song plays, and the shutdown. The options decide the
// run's kind; main() reads them, finds the data root and hands over to that
// kind's run, which prepares its output, loads the production and draws. What a
// frame shows is the timeline's business; this file only decides when frames are
// drawn.
#include "core/capture.h"
#include "core/export_file.h"
#include "core/join.h"
#include "core/live_scale.h"
#include "core/media_log.h"
#include "core/options.h"
#include "core/shots.h"
#include "core/timeline.h"
#include "core/video.h"
#include "music/controls.h"
#include "music/music.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/data_path.h"
#include "platform/display_init.h"
#include "platform/display_settings.h"
#include "platform/gl_caps.h"
#include "platform/messages.h"
#include "platform/report.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/precalc.h"


#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// ---------------------------------------------------------------- constants
static constexpr int START_PAUSE_MS = 2000;   // black screen between loading and the music
static constexpr int OPTION_ERROR_STATUS = 2;
static constexpr int STATUS_FAILED = 1;
static constexpr int PAUSE_POLL_MS = 10;      // how soon the pause notices a quit request

// ---------------------------------------------------------------- internal helpers
static DisplayChoices choices_from_options(const Options* o)
{
    DisplayChoices c;
    c.skip_dialog = o->no_dialog;
    c.headless = o->headless;
    c.fullscreen = o->fullscreen;
    c.mode_number = o->mode_number;
    c.width = o->width;
    c.height = o->height;
    c.aspect_index = o->aspect_index;
    c.loop = o->loop;
    c.antialias = o->antialias;
    c.adaptive_scale = o->scale_auto;
    return c;
}

static int quit_requested() { return quit_requests.load() != 0; }

// Live playback steps its scale when the viewer's choices say Adaptive: the
// dialog starts from the command line's mode and has the last word.
static int live_scale_adaptive(const Options* o)
{
    return o->run == RUN_LIVE && display_settings.adaptive_scale;
}

static int report_option_error(const char* error)
{
    refusal_message(error);
    return OPTION_ERROR_STATUS;
}

// The range of a capture or video run, settled against the soundtrack's length at
// the run's rate: 0; 2 for a range with nothing to render; 1 after a report.
static int settle_range(Options* o)
{
    char reason[512] = "";
    int64_t length = soundtrack_length_frames(SOUNDTRACK_PATH, reason, sizeof reason);
    if (length <= 0) {
        fatal_errorf("Cannot read the soundtrack %s: %s", data_file(SOUNDTRACK_PATH).c_str(), reason);
        return STATUS_FAILED;
    }
    char error[512] = "", note[512] = "";
    if (options_settle_range(o, frames_in_song(length, o->fps, MUSIC_RATE), error, sizeof error, note, sizeof note) != 0)
        return report_option_error(error);
    if (note[0]) std::fprintf(stderr, "driftglow: %s\n", note);
    return 0;
}

// A quit request while loading ends the run at the next loading step: nothing is
// written yet and no music plays, so closing the display is all there is to undo.
static void quit_while_loading()
{
    shutdown_display();
    std::fflush(nullptr);
    std::_Exit(0);
}

// An export or a capture stopped before its first frame wrote nothing; its status
// still tells a script that the output was not made (128 + the signal's number).
static void quit_offline_while_loading()
{
    shutdown_display();
    export_release_claim();
    std::fprintf(stderr, "driftglow: stopped by %s before the first frame; nothing written\n", export_stopped_by());
    std::fflush(nullptr);
    std::_Exit(export_stopped_status());
}

// The start-up sequence: the display, the render layer on the context the display
// made (its targets and the three start-up textures; the alpha check needs the
// target layer), then every resource. A quit request at any step ends the run
// through stop_loading. 1 once loaded; 0 when the platform cannot start (after a report).
static int load_production(const Options* o, void (*stop_loading)())
{
    if (quit_requested()) stop_loading();
    if (!platform_video_init(o->headless)) return 0;
    DisplayChoices choices = choices_from_options(o);
    display_set_choices(&choices);
    init_display();
    loading_set_quit_handler(stop_loading);
    if (quit_requested()) stop_loading();
    rt_init();
    check_size_limits(PRECALC_BYTES_PER_PIXEL);
    check_framebuffer_alpha();
    texture_setup();
    messages_set_key_handler(handle_control_key);
    precalc_set_full_detail(o->full_detail);
    precalculate();
    if (quit_requested()) stop_loading();
    loading_set_quit_handler(nullptr);
    // A scale given as a number holds for every kind of run unless live playback
    // is adaptive (the dialog's choice, else the command line's); offline frames
    // stay exact.
    if (o->has_scale && !live_scale_adaptive(o)) picture_targets_scale(o->scale);
    return 1;
}

// After loading: a black frame, the pause, then the music. The pause also warms
// every shader variant offscreen, so that no frame at a segment change stalls on
// the driver's first draw; it only outlasts 2 s if warming does. A quit request
// ends the pause at once: 0, and the music never starts.
static int start_music(const Options* o)
{
    reset_gl_state();
    present_frame();
    auto pause_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_PAUSE_MS);
    timeline_warm();
    while (!quit_requested() && std::chrono::steady_clock::now() < pause_end)
        std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_POLL_MS));
    if (quit_requested()) return 0;
    loading_done++;
    reset_gl_state();
    music_configure(o->mute, o->headless, o->av_offset_ms, o->has_start ? o->start_pattern : 0.0f,
                    o->has_until ? o->until_pattern : -1.0f);
    music_start(SOUNDTRACK_PATH, display_settings.loop);
    return 1;
}

// One frame per turn until a quit request: draw_frame composes it into the back
// buffer, then it is presented. With an automatic scale, each frame's wall time
// (drawing and presenting) goes to the governor, which now and then moves the
// internal render size.
static void run_main_loop(void (*draw_frame)(), int scale_auto)
{
    LiveScale scale = live_scale_start();
    auto last = std::chrono::steady_clock::now();
    while (quit_requests.load() == 0) {
        if (pump_messages()) break;   // a quit during the drain: no further frame
        draw_frame();
        present_frame();
        if (!scale_auto) continue;
        auto now = std::chrono::steady_clock::now();
        double frame_ms = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        if (live_scale_frame(&scale, frame_ms, music_held_position() != 0.0f)) picture_targets_scale(live_scale_value(&scale));
    }
}

// ---------------------------------------------------------------- internal helpers: the runs
// Live: the pause, the music and the loop until the song ends or a quit request.
static int run_live(const Options* o)
{
    if (!load_production(o, quit_while_loading)) return STATUS_FAILED;
    if (start_music(o)) run_main_loop(timeline_frame, live_scale_adaptive(o));
    music_stop();
    shutdown_display();
    return 0;
}

// Capture: the frame counter is the clock; no pause, no sound. The folder exists
// and the counters stand at the range's first frame before any window opens; the
// range ends with a quit request after its last frame. Stopped before that, the
// run says what the folder holds and ends with 128 + the signal's number.
static int run_capture(Options* o)
{
    if (int status = settle_range(o)) return status;
    if (!capture_prepare(o->capture_dir ? o->capture_dir : ".", o->frame_first, o->frame_end)) return STATUS_FAILED;
    if (!load_production(o, quit_offline_while_loading)) return STATUS_FAILED;
    capture_preroll();
    reset_gl_state();
    loading_done++;
    run_main_loop(capture_frame, 0);
    capture_finish();
    music_stop();
    shutdown_display();
    return capture_result();
}

// Shots: the frames at the given positions instead of the music and the loop.
static int run_shots(const Options* o)
{
    if (!shots_prepare(o->shots_dir, o->shot_positions, o->shot_count)) return STATUS_FAILED;
    if (!load_production(o, quit_while_loading)) return STATUS_FAILED;
    int status = shots_run(o->shots_dir, o->shot_positions, o->shot_count);
    shutdown_display();
    return status;
}

// Video: the range rendered into the file instead of the music and the loop.
// --print-range answers with the range alone and renders nothing.
static int run_video(Options* o)
{
    if (int status = settle_range(o)) return status;
    VideoSettings video;
    char error[1024];
    if (video_settings(o, &video, error, sizeof error) != 0) return report_option_error(error);
    if (o->print_range) {
        std::printf("%lld:%lld\n", (long long)video.first_frame, (long long)video.end_frame);
        return 0;
    }
    if (!video_prepare(&video)) return STATUS_FAILED;
    if (!load_production(o, quit_offline_while_loading)) return STATUS_FAILED;
    int status = video_run(&video);
    shutdown_display();
    return status;
}

// Join: the soundtrack it encodes comes from the data root.
static int run_join(const Options* o)
{
    return join_run(o->join_path, o->join_pieces.data(), int(o->join_pieces.size()));
}

// Probe: with --frames, each file must hold every frame of exactly that range.
static int run_probe(const Options* o)
{
    ExportRange expected = {o->frame_first, o->frame_end, o->fps};
    return join_print_probes(o->probe_paths.data(), int(o->probe_paths.size()), o->has_frames ? &expected : nullptr);
}

// What a run printed must have reached its reader: standard output on a full disk
// fails the run with a message, as any other file would (a closed standard output
// that was never written to is no failure). The status of a run that failed
// already stays. A write that failed earlier left its reason in errno, since the
// last write is the last thing each run does.
static int close_standard_output(int status)
{
    int pending = system_stdout_pending(), failed_before = std::ferror(stdout) != 0;
    int reason = errno;
    int close_failed = std::fclose(stdout) != 0;
    if (close_failed) reason = errno;
    if (!failed_before && !(close_failed && (pending || reason != EBADF))) return status;
    std::fprintf(stderr, "driftglow: cannot write standard output: %s\n", reason ? std::strerror(reason) : "a write failed");
    return status ? status : STATUS_FAILED;
}

// ---------------------------------------------------------------- public functions
int main(int argc, char** argv)
{
    // From the first instant a quit signal is a request the run answers (live
    // playback and shots with 0, an unfinished offline run with 128 + its number),
    // never the end of the process by the signal.
    system_console_start();
    system_install_quit_requests();
    media_log_route();
    // A refused command line is told on standard error, where the one who typed it
    // reads it. A run whose standard error reaches nobody (a shortcut's, without a
    // console) would fail without a word: its failures, a refused command line
    // first, come as boxes, unless it asked never to wait on one.
    report_enable_boxes(0);
    report_stderr_unread(!system_stderr_reaches_someone() && !options_forbid_boxes(argc, argv));
    Options options;
    char error[1024];
    char note[512];
    if (parse_options(argc, argv, &options, error, sizeof error) != 0 ||
        options_check_song(&options, options.fps, error, sizeof error, note, sizeof note) != 0)
        return report_option_error(error);
    if (options.show_help) {
        print_usage(argv[0]);
        return close_standard_output(0);
    }
    if (options.show_version) {
        std::printf("driftglow %s\n", DRIFTGLOW_VERSION);
        return close_standard_output(0);
    }
    // Unattended runs report on standard error alone, from the first report on,
    // while somebody reads it.
    report_enable_boxes(!options.no_boxes && !options_batch(&options));
    if (note[0]) std::fprintf(stderr, "driftglow: %s\n", note);
    // Every run but a probe reads data files; paths on the command line stay the
    // user's, since the working folder never changes.
    if (options.run != RUN_PROBE && !locate_data_dir(options.data_dir)) return STATUS_FAILED;

    int status = STATUS_FAILED;
    switch (options.run) {
    case RUN_LIVE: status = run_live(&options); break;
    case RUN_CAPTURE: status = run_capture(&options); break;
    case RUN_SHOTS: status = run_shots(&options); break;
    case RUN_VIDEO: status = run_video(&options); break;
    case RUN_JOIN: status = run_join(&options); break;
    case RUN_PROBE: status = run_probe(&options); break;
    }
    report_show_outcome();
    return close_standard_output(status);
}
