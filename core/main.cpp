// Program entry: the start-up sequence, the main loop that draws one frame per
// turn for as long as the song plays, and the shutdown. What a frame shows is the
// timeline's business; this file only decides when frames are drawn.
#include "core/capture.h"
#include "core/join.h"
#include "core/live_scale.h"
#include "core/options.h"
#include "core/run_state.h"
#include "core/shots.h"
#include "core/timeline.h"
#include "core/video.h"
#include "music/controls.h"
#include "music/music.h"
#include "music/song_clock.h"
#include "platform/data_path.h"
#include "platform/display_init.h"
#include "platform/display_settings.h"
#include "platform/gl_caps.h"
#include "platform/messages.h"
#include "platform/report.h"
#include "platform/window.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/precalc.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

// ---------------------------------------------------------------- constants
static constexpr int START_PAUSE_MS = 2000;   // black screen between loading and the music
static constexpr int OPTION_ERROR_STATUS = 2;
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
    return c;
}

static void select_capture(const Options* o)
{
    // "dw" keeps its meaning; --capture DIR is the same mode with a folder.
    if (o->capture_tail || o->capture_dir) capture_mode = 1;
}

// The range of a capture or video run in frames at its rate: --frames, or --start
// and --until mapped to frames, cut at the last frame that starts before the
// song's end. 0, 2 for a range that lies past the end, 1 after a report.
static int settle_offline_range(const Options* o, int64_t* first, int64_t* end)
{
    char reason[512] = "";
    int64_t length = soundtrack_length_frames(SOUNDTRACK_PATH, reason, sizeof reason);
    if (length <= 0) {
        fatal_errorf("Cannot read the soundtrack %s: %s", data_file(SOUNDTRACK_PATH).c_str(), reason);
        return 1;
    }
    int64_t song_frames = frames_in_song(length, o->fps, MUSIC_RATE);
    *first = 0;
    *end = song_frames;
    if (o->has_frames) {
        *first = o->frame_first;
        *end = o->frame_end;
    }
    if (o->has_start) *first = first_frame_at_or_after(ms_from_position(o->start_pattern, SONG_BPM), o->fps);
    if (o->has_until) *end = first_frame_at_or_after(ms_from_position(o->until_pattern, SONG_BPM), o->fps);
    if (*first >= song_frames || *end <= *first) {
        std::fprintf(stderr, "driftglow: frames %lld:%lld: nothing to render; the song has %lld frames at %d fps (0 to %lld)\n",
                     (long long)*first, (long long)*end, (long long)song_frames, o->fps, (long long)(song_frames - 1));
        return OPTION_ERROR_STATUS;
    }
    if (*end > song_frames) {
        std::fprintf(stderr, "driftglow: frames %lld:%lld: the song ends during frame %lld; the run stops there\n",
                     (long long)*first, (long long)*end, (long long)(song_frames - 1));
        *end = song_frames;
    }
    return 0;
}

// The folder exists and the counters stand at the range's first frame before any
// window opens; the range ends with a quit request after its last frame.
static int prepare_capture(const Options* o, int64_t first, int64_t end)
{
    if (!capture_mode) return 1;
    return capture_prepare(o->capture_dir, int(first), int(end));
}

// What --video asks for, with the export's defaults: 1920 x 1080 at 16:9.
static VideoSettings video_settings(Options* o)
{
    if (o->width == 0) {
        o->width = VIDEO_DEFAULT_WIDTH;
        o->height = VIDEO_DEFAULT_HEIGHT;
        if (o->aspect_index < 0) o->aspect_index = 2;
    }
    VideoSettings v = {};
    v.path = o->video_path;
    v.fps = o->fps;
    v.codec = o->codec;
    v.crf = o->crf;
    v.no_audio = o->no_audio;
    v.width = o->width;
    v.height = o->height;
    return v;
}

static int quit_requested() { return quit_requests.load() != 0; }

// A quit request while loading ends the run at the next loading step: nothing is
// written yet and no music plays, so closing the display is all there is to undo.
static void quit_while_loading()
{
    shutdown_display();
    std::fflush(nullptr);
    std::_Exit(0);
}

// An export stopped before its first frame wrote nothing; its status still tells
// a script that the file was not made (128 + the signal's number).
static int export_stopped_status()
{
    int number = quit_signal.load() ? quit_signal.load() : SIGINT;
    std::fprintf(stderr, "driftglow: stopped by %s before the first frame; nothing written\n",
                 number == SIGTERM ? "SIGTERM" : "SIGINT");
    return 128 + number;
}

static void quit_export_while_loading()
{
    shutdown_display();
    int status = export_stopped_status();
    std::fflush(nullptr);
    std::_Exit(status);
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

// With an automatic scale, each frame's wall time (drawing and presenting) goes to
// the governor, which now and then moves the internal render size.
static void run_main_loop(int scale_auto)
{
    LiveScale scale = live_scale_start();
    auto last = std::chrono::steady_clock::now();
    while (quit_requests.load() == 0) {
        if (pump_messages()) break;   // a quit during the drain: no further frame
        timeline_frame();
        present_frame();
        if (!scale_auto) continue;
        auto now = std::chrono::steady_clock::now();
        double frame_ms = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        if (live_scale_update(&scale, frame_ms)) picture_targets_scale(live_scale_value(&scale));
    }
}

// --shots: the frames at the given positions instead of the music and the loop.
static int run_shots(const Options* o)
{
    int status = shots_run(o->shots_dir, o->shot_positions, o->shot_count);
    shutdown_display();
    return status;
}

// --video: the range rendered into the file instead of the music and the loop.
static int run_video(const VideoSettings* video)
{
    int status = video_run(video);
    shutdown_display();
    return status;
}

// --join: the soundtrack the join encodes comes from the data root.
static int run_join(const Options* o)
{
    if (!locate_data_dir(o->data_dir)) return 1;
    return join_run(o->join_path, o->join_pieces, o->join_piece_count);
}

// ---------------------------------------------------------------- public functions
int main(int argc, char** argv)
{
    // From the first instant a quit signal is a request the run answers with 0,
    // never the end of the process by the signal.
    install_quit_signals();
    Options options;
    char error[1024];
    char note[512];
    if (parse_options(argc, argv, &options, error, sizeof error) != 0 ||
        options_check_song(&options, options.fps, error, sizeof error, note, sizeof note) != 0) {
        std::fprintf(stderr, "driftglow: %s\n", error);
        return OPTION_ERROR_STATUS;
    }
    if (options.show_help) {
        print_usage(argv[0]);
        return 0;
    }
    if (options.show_version) {
        std::printf("driftglow %s\n", DRIFTGLOW_VERSION);
        return 0;
    }

    // Unattended runs report on standard error alone, from the first report on.
    if (options_batch(&options)) report_enable_boxes(0);
    if (options.probe_paths) return join_print_probes(options.probe_paths, options.probe_count);
    if (options.join_path) return run_join(&options);
    select_capture(&options);
    if (note[0]) std::fprintf(stderr, "driftglow: %s\n", note);
    VideoSettings video = {};
    if (options.video_path) {
        video = video_settings(&options);
        if (video_check(&video, error, sizeof error) != 0) {
            std::fprintf(stderr, "driftglow: %s\n", error);
            return OPTION_ERROR_STATUS;
        }
    }
    if (!locate_data_dir(options.data_dir)) return 1;
    int64_t first_frame = 0, end_frame = 0;
    if (capture_mode || options.video_path) {
        if (int status = settle_offline_range(&options, &first_frame, &end_frame)) return status;
    }
    video.first_frame = first_frame;
    video.end_frame = end_frame;
    if (options.print_range) {
        std::printf("%lld:%lld\n", (long long)first_frame, (long long)end_frame);
        return 0;
    }
    // Every output folder is checked before anything is loaded.
    if (options.shots_dir && !shots_prepare(options.shots_dir, options.shot_positions, options.shot_count)) return 1;
    if (!prepare_capture(&options, first_frame, end_frame)) return 1;
    if (options.video_path && !video_prepare(&video)) return 1;
    if (quit_requested()) return options.video_path ? export_stopped_status() : 0;
    if (!platform_video_init(options.headless)) return 1;

    DisplayChoices choices = choices_from_options(&options);
    display_set_choices(&choices);
    init_display();
    void (*stop_loading)() = options.video_path ? quit_export_while_loading : quit_while_loading;
    loading_set_quit_handler(stop_loading);
    if (quit_requested()) stop_loading();
    // The render layer starts on the context the display made: its targets and
    // the three start-up textures (the alpha check needs the target layer).
    rt_init();
    check_size_limits(PRECALC_BYTES_PER_PIXEL);
    check_framebuffer_alpha();
    texture_setup();
    messages_set_key_handler(handle_control_key);
    precalc_set_full_detail(options.full_detail);
    precalculate();
    if (quit_requested()) stop_loading();
    loading_set_quit_handler(nullptr);
    // A scale given as a number holds for every kind of run; "auto" only moves it
    // in live playback, so offline frames stay exact.
    if (options.has_scale && !options.scale_auto) picture_targets_scale(options.scale);
    if (options.shots_dir) return run_shots(&options);
    if (options.video_path) return run_video(&video);

    if (capture_mode) {
        // Offline: no pause, no sound; the frame counter is the clock.
        capture_preroll();
        reset_gl_state();
        loading_done++;
        run_main_loop(0);
    } else if (start_music(&options)) {
        run_main_loop(options.scale_auto);
    }
    if (capture_mode) capture_finish();

    music_stop();
    shutdown_display();
    return 0;
}
