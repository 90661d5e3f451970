// Command-line options: the one place where arguments are parsed, each option
// with its default and range. Absent options change nothing the production does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------- constants
inline constexpr int OPTIONS_MAX_SHOTS = 256;   // positions accepted by --at
inline constexpr int OPTIONS_DEFAULT_FPS = 25;  // --fps when not given: the 40 ms capture step

// ---------------------------------------------------------------- records
// What a run does: exactly one kind, decided by the options.
enum RunKind {
    RUN_LIVE,      // the production with its music, in a window or headless
    RUN_CAPTURE,   // "dw" or --capture: every frame of the range as a BMP file
    RUN_SHOTS,     // --shots: the frames at the --at positions as PNG files
    RUN_VIDEO,     // --video: the range rendered into one video file
    RUN_JOIN,      // --join: pieces of an export copied into one file
    RUN_PROBE,     // --probe: the range and frame count of export files
};

struct Options {
    RunKind run;               // the one kind of run these options ask for
    int capture_tail;          // the tail was exactly "dw" (no other option is then parsed)
    int no_dialog;             // --no-dialog: skip the settings dialog, use the options below
    int fullscreen;            // --fullscreen 1, --windowed 0, -1 when not given (dialog default: 1)
    int mode_number;           // --mode N (0..1023), -1 when not given (first qualifying mode)
    int width, height;         // --size WxH (16..16384), 0 when not given (video: 1920 x 1080)
    int aspect_index;          // --aspect 4:3 -> 0, 16:10 -> 1, 16:9 -> 2; -1 when not given (0; video without --size: 2)
    int loop;                  // --loop
    int antialias;             // --aa
    int headless;              // --headless: offscreen video, dummy audio, no dialog, no boxes
    int no_boxes;              // --no-boxes: no message box whatever happens, standard error alone
    int show_help;             // --help
    int show_version;          // --version
    int has_start;             // --start P given
    float start_pattern;       // song position to start at, 0..1000 patterns
    int has_until;             // --until P given
    float until_pattern;       // a quit request once the position reaches this, 0..1000
    int mute;                  // --mute: the clock runs with silent output
    int av_offset_ms;          // --av-offset MS, -2000..2000: picture shifted against the sound
    const char* shots_dir;     // --shots DIR, null when not given
    int shot_count;            // number of positions given with --at
    float shot_positions[OPTIONS_MAX_SHOTS];   // --at P1,P2,... (0..1000 patterns each)
    const char* capture_dir;   // --capture DIR, null when not given
    int has_frames;            // --frames A:B given
    int frame_first;           // first frame of the range (capture, video; with --probe the range expected), 0 by default
    int frame_end;             // one past its last frame; for capture and video settled by options_settle_range
    int has_scale;             // --scale given
    int scale_auto;            // live playback steps the scale to hold 30 frames a second: --scale auto, or live without --scale (0 for every other run)
    float scale;               // --scale S, 0.25..1: internal render targets at S of the picture (1)
    int full_detail;           // --full-detail: the ray casts draw at the picture's size, not 640 x 360
    const char* video_path;    // --video FILE, null when not given
    int fps;                   // --fps N, 1..240, 25 by default (frames of --frames are at this rate; video and probe)
    const char* codec;         // --codec h264|ffv1|av1|vp9, null: the container's default
    int crf;                   // --crf Q, 0..63, -1: the codec's default
    int no_audio;              // --no-audio: a video stream only
    int print_range;           // --print-range: with --video, print the frames the export holds (A:B) and render nothing
    const char* join_path;     // --join OUT PIECE...: the joined file, null when not given
    std::vector<const char*> join_pieces;   // the pieces in order (words of argv)
    std::vector<const char*> probe_paths;   // --probe FILE...: export files to describe (words of argv); empty when not given
    const char* data_dir;      // --data DIR: the folder that holds data/ and glsl/, null when not given
};

// ---------------------------------------------------------------- functions
void options_default(Options* options);   // every field at its "not given" value
int parse_options(int argc, const char* const* argv, Options* options, char* error, size_t error_size);   // 0, or 2 with a one-line error
int options_check_song(const Options* options, int fps, char* error, size_t error_size, char* note, size_t note_size);   // song positions (--start, --until, --at) against the song's length: 0, or 2 with a one-line error; a live --until past the end gives a line in note
int options_settle_range(Options* options, int64_t song_frames, char* error, size_t error_size, char* note, size_t note_size);   // capture and video: the frame range from --frames, --start/--until or the whole song, cut once at the song's end (song_frames at the rate): 0, or 2 with a one-line error; a cut gives a line in note
void print_usage(const char* program);     // --help text on standard output
int options_batch(const Options* options); // 1 for runs nobody watches (headless, shots, no dialog): no message boxes while standard error reaches someone
int options_forbid_boxes(int argc, const char* const* argv);   // 1 when --no-boxes is among the options, read before (and whether or not) they parse
int options_describe(int index, const char** name, const char** value_name, const char** help);   // row index of the option table (--help, man page, completion): 1, or 0 past the last
