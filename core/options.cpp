// Command-line options: the one place where arguments are parsed, the run's kind is
// decided and the frame range of an offline run is settled against the song.
// Numbers are read with std::from_chars, so a comma-decimal locale cannot change them.
#include "core/options.h"

#include "core/export_file.h"
#include "core/run_state.h"
#include "core/shots.h"
#include "music/song_clock.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr float POSITION_MAX = 1000.0f;   // patterns; the song is about 66
// Width and height must each lie in 16 to 16384, so a width of 0 can never come from --size.
// parse_options relies on this when it reads width 0 as "no size given".
static constexpr int PICTURE_SIZE_MIN = 16;
static constexpr int PICTURE_SIZE_MAX = 16384;
// Real mode numbers start at 0, which is why the unset value in options_default is -1 and not 0.
static constexpr int MODE_MAX = 1023;
static constexpr int AV_OFFSET_MAX = 2000;
// Bounds both ends of --frames, so the pair fits the int fields it is stored in.
static constexpr int FRAME_MAX = 99999999;
static constexpr int FPS_MAX = EXPORT_FPS_MAX;
// The widest quality range of the codecs. --codec may still follow on the command line when --crf
// is read, so the range of one codec cannot be applied here: 60 passes this check whatever the
// codec.
static constexpr int CRF_MAX = 63;
static constexpr float SCALE_MIN = 0.25f;
static constexpr int VIDEO_DEFAULT_WIDTH = 1920;   // the export's picture without --size, at 16:9
static constexpr int VIDEO_DEFAULT_HEIGHT = 1080;
static constexpr int ASPECT_16_9 = 2;              // --aspect 16:9

// ---------------------------------------------------------------- records
enum OptionKind { OPT_FLAG, OPT_VALUE };

// One row serves the lookup, the rule for values, the help text and options_describe. A new row
// also needs a branch in apply_option: without one the option is accepted and has no effect,
// because the chain there falls through to success.
struct OptionRow {
    const char* name;
    // OPT_FLAG refuses "=value"; OPT_VALUE takes either "=value" or the next word. --join and
    // --probe count as flags although words follow them, since parse_options collects their files
    // itself.
    OptionKind kind;
    // Null where nothing follows the option. --join and --probe carry a text here despite being
    // flags, so that the help shows their file lists.
    const char* value_name;   // for --help
    const char* help;
};

// ---------------------------------------------------------------- globals (made once)
static const OptionRow option_table[] = {
    {"--no-dialog",  OPT_FLAG,  nullptr, "skip the settings dialog; use the options below and defaults"},
    {"--windowed",   OPT_FLAG,  nullptr, "run in a window"},
    {"--fullscreen", OPT_FLAG,  nullptr, "run full screen with a display-mode change (default)"},
    {"--mode",       OPT_VALUE, "N",     "display mode number, 0..1023 (default: the first suitable mode)"},
    {"--size",       OPT_VALUE, "WxH",   "picture size in pixels, 16..16384 each, within the graphics driver's limits (windowed and headless: any size)"},
    {"--aspect",     OPT_VALUE, "A",     "picture aspect 4:3, 16:10 or 16:9 (default 4:3; without the dialog, windowed or headless with --size: the one nearest the size's shape)"},
    {"--loop",       OPT_FLAG,  nullptr, "loop the soundtrack"},
    {"--aa",         OPT_FLAG,  nullptr, "4-sample anti-aliasing"},
    {"--headless",   OPT_FLAG,  nullptr, "no display and no sound card: offscreen video, silent audio"},
    {"--no-boxes",   OPT_FLAG,  nullptr, "never wait on a message box: every failure and warning goes to standard error alone, even in a run without a console (a shortcut, a scheduled task), which otherwise shows its failures in boxes"},
    {"--start",      OPT_VALUE, "P",     "start the song at pattern P, before the song's end at 66 (capture and video: from the first frame at or after P)"},
    {"--until",      OPT_VALUE, "P",     "quit once the song reaches pattern P, after --start; past the song's end it ends with the song (capture and video: the last frame is the one before P)"},
    {"--mute",       OPT_FLAG,  nullptr, "run the song clock with silent output"},
    {"--av-offset",  OPT_VALUE, "MS",    "show the picture MS milliseconds later than the sound, -2000..2000"},
    {"--shots",      OPT_VALUE, "DIR",   "write the frames at the --at positions as PNG files into DIR (offscreen), then quit"},
    {"--at",         OPT_VALUE, "P,...", "song positions in patterns for --shots, before the song's end; files are named at_P.png with P to 3 decimals, and positions that would share a name are refused"},
    {"--capture",    OPT_VALUE, "DIR",   "capture mode: write every 40 ms of song time as a BMP file into DIR; a run stopped before its last frame (SIGINT, SIGTERM, SIGHUP, or Escape in a window) says which files DIR holds and ends with status 130, 143 or 129 (130 for a key or the window)"},
    {"--frames",     OPT_VALUE, "A:B",   "with --capture or --video: frames A up to B-1 (at --fps), then quit; A within the song, a range past the song's end stops at its last frame"},
    {"--video",      OPT_VALUE, "FILE",  "render offline into one video file with the soundtrack; the container follows the extension: .mp4 (H.264, AAC), .mkv (H.264 or FFV1, FLAC), .webm (AV1 or VP9, Opus); default size 1920x1080 16:9; 4:2:0 codecs need an even width and height (odd sizes are refused with the nearest even one); written as FILE.part (a name with no room for the suffix: its first 233 bytes, '~', 16 hex digits of a hash of the whole name, and .part) in FILE's folder, held by this run alone (a second export of the same file is refused), and renamed when complete, replacing an existing FILE (a line on standard error says so); a run that fails leaves neither; a FILE that another program holds open and a name the file system cannot hold are refused at the start; if FILE is taken while the run works, the finished file is kept beside it as 'FILE (1).EXT' (the next free number), a line says where, and the status is 3; SIGINT, SIGTERM or SIGHUP stop after the current frame with a playable file and status 130, 143 or 129"},
    {"--fps",        OPT_VALUE, "N",     "with --video: frames per second, 1..240 (default 25); frame n shows song time n/N s"},
    {"--codec",      OPT_VALUE, "C",     "with --video: h264, ffv1 (lossless, .mkv), av1 or vp9 (default: h264 for .mp4 and .mkv, av1 for .webm)"},
    {"--crf",        OPT_VALUE, "Q",     "with --video: constant quality, lower is better: h264 0..51 (default 18), av1 and vp9 0..63 (default 24); not for ffv1"},
    {"--scale",      OPT_VALUE, "S",     "internal render size, 0.25..1 of the picture, enlarged at the final draw; auto: live playback steps it to hold 30 frames a second (default: auto in live playback, where 1 keeps every frame at full size; capture, video and shots are always exact at 1 unless a number is given; with the settings dialog, its Adaptive or Full detail choice starts from this and decides)"},
    {"--full-detail", OPT_FLAG, nullptr, "the ray casts draw at the picture's own size instead of 640x360 (sharper large exports and shots, slower)"},
    {"--no-audio",   OPT_FLAG,  nullptr, "with --video: no audio stream (a piece of a larger export: starts with a keyframe, same settings as every piece)"},
    {"--print-range", OPT_FLAG, nullptr, "with --video: print the frames the export holds as A:B (cut at the song's end) and render nothing"},
    {"--join",       OPT_FLAG,  "OUT PIECE...", "join pieces (--no-audio exports of consecutive ranges, same settings) into OUT without re-encoding, with the soundtrack of their whole range; OUT may not be one of the pieces, and an existing OUT is replaced (a line says so); written under the working name --video describes, and kept as --video keeps its file when OUT is taken; the list runs to the next word that begins with -- (a name that begins with one '-' is a file; see --); nothing else goes with it; SIGINT, SIGTERM or SIGHUP stop it with nothing written and status 130, 143 or 129"},
    {"--probe",      OPT_FLAG,  "FILE...", "print the range and frame count of each export file as A:B@N FRAMES ('none 0' when unreadable); the list runs to the next word that begins with -- (a name that begins with one '-' is a file; see --)"},
    {"--",           OPT_FLAG,  nullptr, "the end of the options: every word after it is a file of the --join or --probe list before it, even one that begins with --"},
    {"--data",       OPT_VALUE, "DIR",   "read data/ and glsl/ from DIR (default: the first of $DRIFTGLOW_DATA, the working folder, the program's folder, ../share/driftglow beside the program, the install prefix that holds them)"},
    {"--help",       OPT_FLAG,  nullptr, "show this help and exit"},
    {"--version",    OPT_FLAG,  nullptr, "show the version and exit"},
};

// ---------------------------------------------------------------- internal helpers
static const OptionRow* find_option(const std::string& name)
{
    // The whole name must match, in the same case; abbreviations are not found.
    for (const OptionRow& row : option_table)
        if (name == row.name) return &row;
    return nullptr;
}

// Accepts the text only when all of it is one number within lo..hi, and writes *out only then. A
// leading '-' is read, but a leading '+' or space is refused.
static int parse_int(const std::string& text, int lo, int hi, int* out)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "12x" stops at the x, so ptr falls short of end; an empty text or a number too large for an
    // int sets ec. Dropping either test would let such input through as a number.
    if (ec != std::errc() || ptr != end || value < lo || value > hi) return 0;
    *out = value;
    return 1;
}

static int parse_float(const std::string& text, float lo, float hi, float* out)
{
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The range test is written as a negated "inside" because from_chars also reads "nan":
    // comparisons with it are false, so "value < lo || value > hi" would let it pass.
    if (ec != std::errc() || ptr != end || !(value >= lo && value <= hi)) return 0;
    *out = value;
    return 1;
}

// Cuts at the first separator, so a second one stays in the right half and fails there: "16x16x16"
// leaves "16x16" for b. When only the right half is bad, *a has already been overwritten, which is
// harmless as long as the caller refuses the command line.
static int parse_pair(const std::string& text, char separator, int lo, int hi, int* a, int* b)
{
    size_t cut = text.find(separator);
    if (cut == std::string::npos) return 0;
    return parse_int(text.substr(0, cut), lo, hi, a) && parse_int(text.substr(cut + 1), lo, hi, b);
}

// Fills shot_positions from a comma list. The count restarts at 0, so a second --at replaces the
// first instead of adding to it. On failure the positions read so far remain in the record.
static int parse_positions(const std::string& text, Options* o)
{
    size_t begin = 0;
    o->shot_count = 0;
    // The test is <= so that a trailing comma is refused: for "1,2," begin reaches 4, the text's
    // size, and the empty piece there fails in parse_float. After a proper last piece begin is
    // size + 1 and the loop ends.
    while (begin <= text.size()) {
        size_t cut = text.find(',', begin);
        if (cut == std::string::npos) cut = text.size();
        // Keeps the write below inside the array even for a caller that has not counted the commas
        // first, as apply_option does.
        if (o->shot_count >= OPTIONS_MAX_SHOTS) return 0;
        if (!parse_float(text.substr(begin, cut - begin), 0.0f, POSITION_MAX, &o->shot_positions[o->shot_count])) return 0;
        o->shot_count++;
        begin = cut + 1;
    }
    return o->shot_count > 0;
}

// The format must hold exactly two %s, name first and value second. Messages with nothing to say
// in second place end in a spare %s and pass "". The result is the status 2, so callers can return
// it directly.
static int fail(char* error, size_t size, const char* format, const std::string& name, const std::string& value)
{
    std::snprintf(error, size, format, name.c_str(), value.c_str());
    return 2;
}

// "the song is 66 patterns, 12185 frames at 25 fps": the length every refusal and cut names.
static std::string song_length_text(int64_t song_frames, int fps)
{
    char text[96];
    std::snprintf(text, sizeof text, "the song is %g patterns, %lld frames at %d fps", double(SONG_PATTERNS), (long long)song_frames, fps);
    return text;
}

// Two positions that print alike would write one file over the other.
static int check_shot_names(const Options* o, char* error, size_t size)
{
    // Compares the file names and not the numbers, since distinct positions can meet after
    // rounding: with three decimals, 1.0001 and 1.0002 both become at_1.000.png. The same position
    // given twice is refused too. Comparing each pair is affordable because the number of
    // positions is capped.
    for (int i = 0; i < o->shot_count; i++) {
        std::string name = shot_file_name(o->shot_positions[i]);
        for (int j = 0; j < i; j++) {
            if (shot_file_name(o->shot_positions[j]) != name) continue;
            std::snprintf(error, size, "--at: positions %g and %g would both be written as %s", double(o->shot_positions[j]),
                          double(o->shot_positions[i]), name.c_str());
            return 2;
        }
    }
    return 0;
}

// Applies one option; returns 0 or 2 with the error filled in.
static int apply_option(const std::string& name, const std::string& value, Options* o, char* error, size_t size)
{
    // The names below must match option_table. An unknown name would drop through the chain and
    // return 0, so parse_options has to refuse it through find_option before calling here.
    const char* bad = "%s: invalid value '%s'";
    if (name == "--no-dialog") o->no_dialog = 1;
    else if (name == "--windowed") o->fullscreen = 0;
    else if (name == "--fullscreen") o->fullscreen = 1;
    else if (name == "--loop") o->loop = 1;
    else if (name == "--aa") o->antialias = 1;
    else if (name == "--headless") { o->headless = 1; o->no_dialog = 1; }
    else if (name == "--mute") o->mute = 1;
    else if (name == "--no-boxes") o->no_boxes = 1;
    else if (name == "--help") o->show_help = 1;
    else if (name == "--version") o->show_version = 1;
    else if (name == "--mode") { if (!parse_int(value, 0, MODE_MAX, &o->mode_number)) return fail(error, size, bad, name, value); }
    else if (name == "--size") { if (!parse_pair(value, 'x', PICTURE_SIZE_MIN, PICTURE_SIZE_MAX, &o->width, &o->height)) return fail(error, size, bad, name, value); }
    else if (name == "--aspect") {
        // The index stored here is 0, 1 or 2 in the order of the help text; -1 remains when no
        // aspect was given.
        if (value == "4:3") o->aspect_index = 0;
        else if (value == "16:10") o->aspect_index = 1;
        else if (value == "16:9") o->aspect_index = ASPECT_16_9;
        else return fail(error, size, "%s: '%s' is not 4:3, 16:10 or 16:9", name, value);
    }
    else if (name == "--start") { if (!parse_float(value, 0.0f, POSITION_MAX, &o->start_pattern)) return fail(error, size, bad, name, value); o->has_start = 1; }
    else if (name == "--until") { if (!parse_float(value, 0.0f, POSITION_MAX, &o->until_pattern)) return fail(error, size, bad, name, value); o->has_until = 1; }
    else if (name == "--av-offset") { if (!parse_int(value, -AV_OFFSET_MAX, AV_OFFSET_MAX, &o->av_offset_ms)) return fail(error, size, bad, name, value); }
    else if (name == "--shots") { if (value.empty()) return fail(error, size, bad, name, value); o->shots_dir = nullptr; }
    else if (name == "--at") {
        // Counting commas first, so that "1,2,3" gives 2 + 1 = 3, lets the refusal state how many
        // positions were given. parse_positions alone would only report an invalid value.
        size_t count = size_t(std::count(value.begin(), value.end(), ',')) + 1;
        if (count > size_t(OPTIONS_MAX_SHOTS)) {
            std::snprintf(error, size, "--at: %zu positions; at most %d are taken at once", count, OPTIONS_MAX_SHOTS);
            return 2;
        }
        if (!parse_positions(value, o)) return fail(error, size, bad, name, value);
    }
    else if (name == "--capture") { if (value.empty()) return fail(error, size, bad, name, value); }
    else if (name == "--no-audio") o->no_audio = 1;
    else if (name == "--print-range") o->print_range = 1;
    else if (name == "--join" || name == "--probe") { }   // their files follow; parse_options collects them
    else if (name == "--video") { if (value.empty()) return fail(error, size, bad, name, value); }
    else if (name == "--data") { if (value.empty()) return fail(error, size, bad, name, value); }
    else if (name == "--fps") { if (!parse_int(value, 1, FPS_MAX, &o->fps)) return fail(error, size, "%s: '%s' is not a whole number from 1 to 240", name, value); }
    else if (name == "--crf") { if (!parse_int(value, 0, CRF_MAX, &o->crf)) return fail(error, size, "%s: '%s' is not a whole number from 0 to 63", name, value); }
    else if (name == "--codec") {
        // Only the spelling is checked here. parse_options stores the codec afterwards as a
        // pointer into argv, because value is a temporary string.
        if (value != "h264" && value != "ffv1" && value != "av1" && value != "vp9")
            return fail(error, size, "%s: '%s' is not h264, ffv1, av1 or vp9", name, value);
    }
    else if (name == "--full-detail") o->full_detail = 1;
    else if (name == "--scale") {
        if (value == "auto") o->scale_auto = 1;
        else if (!parse_float(value, SCALE_MIN, 1.0f, &o->scale)) return fail(error, size, "%s: '%s' is not auto or a number from 0.25 to 1", name, value);
        // Set for "auto" as well, so it means that --scale was given, not that a number was. With
        // a lone "--scale auto" the number stays at its default 1, and an offline run that applies
        // it draws at full size.
        o->has_scale = 1;
    }
    else if (name == "--frames") {
        // B is exclusive, so 10:10 would hold no frame and is refused, while 10:11 holds frame 10
        // alone.
        if (!parse_pair(value, ':', 0, FRAME_MAX, &o->frame_first, &o->frame_end) || o->frame_end <= o->frame_first)
            return fail(error, size, "%s: '%s' is not A:B with 0 <= A < B", name, value);
        o->has_frames = 1;
    }
    return 0;
}

// ---------------------------------------------------------------- public functions
void options_default(Options* o)
{
    *o = Options{};
    // The -1 values lie outside what the parser can store (0 or 1, 0..1023, 0..2 and 0..63), so
    // they mark options that were not given. parse_options depends on this when it tests crf >= 0
    // and aspect_index < 0.
    o->fullscreen = -1;
    o->mode_number = -1;
    o->aspect_index = -1;
    o->crf = -1;
    // The default must be a usable scale, since load_production hands this number on when
    // has_scale was set by "auto".
    o->scale = 1.0f;
}

// Returns 0, or 2 with the reason in error; after a 2 the record is only partly filled. Single
// words are checked as they are read, combinations only after the loop, so the rules on which
// options go together do not depend on their order. Defaults that depend on the run's kind come
// last.
int parse_options(int argc, const char* const* argv, Options* o, char* error, size_t size)
{
    options_default(o);
    if (size > 0) error[0] = 0;

    // The tail rule first: exactly "dw" is capture mode and nothing else is parsed.
    std::string tail;
    // The arguments are joined with single spaces and without the program name, so "d w" typed as
    // two words stays different from "dw".
    for (int i = 1; i < argc; i++) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    if (tail_selects_capture(tail.c_str())) {
        o->capture_tail = 1;
        o->run = RUN_CAPTURE;
        // The early return skips the defaults at the end of this function, so the run's kind and
        // the rate must be set here. capture_dir stays unset, and run_capture then writes into the
        // working folder.
        o->fps = OPTIONS_DEFAULT_FPS;
        return 0;
    }

    // The files of --join and --probe: every word after the option up to the next
    // one that begins with "--" (a name with one leading '-' is a file); after "--"
    // every word is a file of the last list given, whatever it begins with.
    std::vector<const char*> join_files;
    // Keeps pointing at the last list after another option has ended it, so "--" can still add to
    // it: "--probe a --data d -- --b" probes a and --b.
    std::vector<const char*>* list = nullptr;   // the last list given
    int join_given = 0, probe_given = 0, collecting = 0;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--") {
            if (!list) return fail(error, size, "%s: the words after it are files of --probe or --join, and neither is given%s", word, "");
            // When "--" is the last word this range is empty and nothing is added.
            list->insert(list->end(), argv + i + 1, argv + argc);
            break;
        }
        // Must come before the option lookup: a file name is in no table row and would be refused
        // as an unexpected argument.
        if (collecting && word.rfind("--", 0) != 0) {
            // Stores the argv pointer, not word.c_str(), because word dies at the end of this
            // turn.
            list->push_back(argv[i]);
            continue;
        }
        collecting = 0;
        std::string name = word, value;
        size_t eq = word.find('=');
        // Only the first '=' separates, so "--data=a=b" gives the value "a=b". "--fps=" counts as
        // given with an empty value, which apply_option then refuses.
        int inline_value = word.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) { name = word.substr(0, eq); value = word.substr(eq + 1); }
        const OptionRow* row = find_option(name);
        if (!row) {
            // The whole word is quoted, with any "=value", so the message shows what was typed.
            std::snprintf(error, size, word.rfind("-", 0) == 0 ? "%s: unknown option (see --help)" : "%s: unexpected argument (see --help)", word.c_str());
            return 2;
        }
        if (row->kind == OPT_FLAG && inline_value) return fail(error, size, "%s: takes no value, got '%s'", name, value);
        // The next word is taken whatever it begins with. "--av-offset -40" needs this, and it
        // also means "--data --mute" reads --mute as the folder.
        if (row->kind == OPT_VALUE && !inline_value) {
            if (i + 1 >= argc) return fail(error, size, "%s: missing value%s", name, "");
            // Advancing i leaves argv[i] on the value itself, which the pointer assignments below
            // rely on.
            value = argv[++i];
        }
        // The first refused option ends the parse, so error holds the leftmost problem.
        if (int rc = apply_option(name, value, o, error, size)) return rc;
        // Options that name files keep pointers into argv, which outlives the run.
        if (name == "--shots") o->shots_dir = inline_value ? argv[i] + std::strlen("--shots=") : argv[i];
        // For "--capture=out" argv[i] is still the whole word, so the pointer skips the 10
        // characters of the prefix; in the two-word form it is already the value. Pointing into
        // value instead would dangle after this turn. Given twice, the later one counts.
        if (name == "--capture") o->capture_dir = inline_value ? argv[i] + std::strlen("--capture=") : argv[i];
        if (name == "--video") o->video_path = inline_value ? argv[i] + std::strlen("--video=") : argv[i];
        if (name == "--data") o->data_dir = inline_value ? argv[i] + std::strlen("--data=") : argv[i];
        if (name == "--codec") o->codec = inline_value ? argv[i] + std::strlen("--codec=") : argv[i];
        if (name == "--join" || name == "--probe") {
            // Remembered apart from the lists, because an option given without files leaves its
            // list empty and would otherwise go unnoticed.
            join_given |= name == "--join";
            probe_given |= name == "--probe";
            list = name == "--join" ? &join_files : &o->probe_paths;
            list->clear();   // given again, the option starts its list anew
            collecting = 1;
        }
    }
    // The first word is OUT and the rest are pieces, so two is the least: "--join out.mp4" alone
    // is refused here, before join_files[0] is read.
    if (join_given && join_files.size() < 2) return fail(error, size, "%s: needs OUT and at least one piece%s", "--join", "");
    if (probe_given && o->probe_paths.empty()) return fail(error, size, "%s: needs at least one file%s", "--probe", "");
    if (join_given) {
        o->join_path = join_files[0];
        // join_files itself ends with this function, but the copied pointers lead into argv and
        // stay valid.
        o->join_pieces.assign(join_files.begin() + 1, join_files.end());
    }

    if (o->shot_count > 0 && !o->shots_dir) return fail(error, size, "%s: needs --shots DIR%s", "--at", "");
    if (o->shots_dir && o->shot_count == 0) return fail(error, size, "%s: needs --at P1,P2,...%s", "--shots", "");
    if (o->has_frames && !o->capture_dir && !o->video_path && o->probe_paths.empty())
        return fail(error, size, "%s: needs --capture DIR or --video FILE (or --probe FILE for the range expected)%s", "--frames", "");
    if (int rc = check_shot_names(o, error, size)) return rc;
    if (o->video_path && (o->capture_dir || o->shots_dir))
        return fail(error, size, "%s: cannot go with %s (one kind of output per run)", "--video", o->capture_dir ? "--capture" : "--shots");
    if (!o->video_path) {
        // --fps is otherwise a video option, but a probe with --frames needs it, because run_probe
        // compares the files with a range at that rate.
        int probed_fps = !o->probe_paths.empty() && o->has_frames;
        // Names the first offender found. Here fps is nonzero only if --fps was given, so this
        // test has to run before the default rate is filled in further down.
        const char* alone = o->fps && !probed_fps ? "--fps" : o->codec ? "--codec" : o->crf >= 0 ? "--crf" : o->no_audio ? "--no-audio" : nullptr;
        if (alone) return fail(error, size, "%s: needs --video FILE%s", alone, "");
    }
    // --start and --until set the same two ends in options_settle_range and would silently
    // override --frames. In live playback there is no frame range, so they remain free to use. If
    // both were given, the message names --start.
    if ((o->capture_dir || o->video_path) && o->has_frames && (o->has_start || o->has_until))
        return fail(error, size, "%s: --frames already gives the range%s", o->has_start ? "--start" : "--until", "");
    if (o->print_range && !o->video_path) return fail(error, size, "%s: needs --video FILE%s", "--print-range", "");
    // Asked of the list and not of probe_given, which is equivalent by now: --probe without a file
    // has already been refused.
    int probing = !o->probe_paths.empty();
    if ((o->join_path || probing) && (o->video_path || o->capture_dir || o->shots_dir || (o->join_path && probing)))
        return fail(error, size, "%s: no other output goes with it (not --video, --capture, --shots%s)", o->join_path ? "--join" : "--probe",
                    o->join_path && probing ? " or --probe" : "");
    // From here on fps is nonzero, which the frame arithmetic of the song checks needs.
    if (!o->fps) o->fps = OPTIONS_DEFAULT_FPS;
    // Video runs render offline, like shots, at full HD unless a size is given.
    if (o->video_path) {
        o->no_dialog = 1;
        o->headless = 1;
        // 16:9 is filled in only together with the default size. "--video f.mp4 --aspect 4:3"
        // keeps 4:3 at 1920x1080, and with --size and no --aspect the index stays -1.
        if (o->width == 0) {
            o->width = VIDEO_DEFAULT_WIDTH;
            o->height = VIDEO_DEFAULT_HEIGHT;
            if (o->aspect_index < 0) o->aspect_index = ASPECT_16_9;
        }
    }
    // Shots need neither a visible window nor sound: they always run offscreen.
    if (o->shots_dir) { o->no_dialog = 1; o->headless = 1; }
    // Live playback is what remains when no option names an output or a list of files.
    o->run = probing         ? RUN_PROBE
           : o->join_path   ? RUN_JOIN
           : o->video_path  ? RUN_VIDEO
           : o->shots_dir   ? RUN_SHOTS
           : o->capture_dir ? RUN_CAPTURE
                            : RUN_LIVE;
    // Live playback holds its frame rate unless a number is given; offline frames
    // are exact, so "auto" means scale 1 there.
    if (o->run == RUN_LIVE && !o->has_scale) o->scale_auto = 1;
    // Also clears an explicit "--scale auto", so later code can read scale_auto without asking for
    // the run's kind.
    if (o->run != RUN_LIVE) o->scale_auto = 0;
    return 0;
}

// Checks the positions in patterns, before any soundtrack is read, and changes nothing in the
// options. A 2 comes with error filled; a 0 may come with a note about a run that goes on but ends
// earlier than asked. It needs the nonzero fps that parse_options leaves.
int options_check_song(const Options* o, int fps, char* error, size_t size, char* note, size_t note_size)
{
    if (note_size > 0) note[0] = 0;
    const std::string length = song_length_text(song_frame_count(frame_ms_at_rate(fps)), fps);
    // The end itself is refused as well: at pattern 66 of 66 no song is left to play.
    if (o->has_start && o->start_pattern >= SONG_PATTERNS) {
        std::snprintf(error, size, "--start %g: past the song's end (%s)", double(o->start_pattern), length.c_str());
        return 2;
    }
    if (o->has_until) {
        // Without --start the song begins at 0, so "--until 0" is refused just like "--start 10
        // --until 10".
        float from = o->has_start ? o->start_pattern : 0.0f;
        if (o->until_pattern <= from) {
            std::snprintf(error, size, "--until %g: not after the start at pattern %g (%s)", double(o->until_pattern), double(from),
                          length.c_str());
            return 2;
        }
        // Offline runs say so once, as the frame range they render.
        if (o->until_pattern > SONG_PATTERNS && o->run != RUN_CAPTURE && o->run != RUN_VIDEO)
            std::snprintf(note, note_size, "--until %g: past the song's end; the run ends with the song (%s)", double(o->until_pattern),
                          length.c_str());
    }
    for (int i = 0; i < o->shot_count; i++) {
        // The same rule as for --start: a position exactly at the end already counts as past it.
        if (o->shot_positions[i] < SONG_PATTERNS) continue;
        std::snprintf(error, size, "--at %g: past the song's end (%s)", double(o->shot_positions[i]), length.c_str());
        return 2;
    }
    return 0;
}

// Turns --frames or --start and --until into one range, frame_first up to but not including
// frame_end, cut at the song's end. The two fields are written only on success. The arithmetic is
// in 64 bits, and song_frames must be counted at the same o->fps.
int options_settle_range(Options* o, int64_t song_frames, char* error, size_t size, char* note, size_t note_size)
{
    if (note_size > 0) note[0] = 0;
    // Without any range option the whole song is rendered.
    int64_t first = 0, end = song_frames;
    if (o->has_frames) {
        first = o->frame_first;
        end = o->frame_end;
    }
    // Both ends use the same rounding up, and the end is exclusive. A run with --until 10 and
    // another with --start 10 therefore meet without a gap or a doubled frame.
    if (o->has_start) first = first_frame_at_or_after(ms_from_position(o->start_pattern, SONG_BPM), o->fps);
    if (o->has_until) end = first_frame_at_or_after(ms_from_position(o->until_pattern, SONG_BPM), o->fps);
    char range[64];
    // The range as asked for, written down before the cut below, so that messages quote the user's
    // own numbers.
    std::snprintf(range, sizeof range, "%s %lld:%lld", o->has_frames ? "--frames" : "frames", (long long)first, (long long)end);
    const std::string length = song_length_text(song_frames, o->fps);
    // Frames count from 0: of 12185 frames the last is 12184, so a range that starts at 12185 is
    // already empty.
    if (first >= song_frames) {
        std::snprintf(error, size, "%s: nothing to render, frame %lld is past the song's end (%s; the last is %lld)", range,
                      (long long)first, length.c_str(), (long long)(song_frames - 1));
        return 2;
    }
    // Two different positions can still round up to the same frame: at 25 fps, 41 ms and 79 ms
    // both lead to frame 2, and 2:2 holds nothing.
    if (end <= first) {
        std::snprintf(error, size, "%s: nothing to render (%s)", range, length.c_str());
        return 2;
    }
    // A long range is shortened with a note, not refused: 12000:13000 in a song of 12185 frames
    // becomes 12000:12185. The start was checked first, so at least one frame remains.
    if (end > song_frames) {
        std::snprintf(note, note_size, "%s: the song ends during frame %lld; the run stops there (%s)", range,
                      (long long)(song_frames - 1), length.c_str());
        end = song_frames;
    }
    // Now 0 <= first < end <= song_frames, so both casts keep their value as long as the song's
    // frame count fits an int.
    o->frame_first = int(first);
    o->frame_end = int(end);
    return 0;
}

void print_usage(const char* program)
{
    // The doubled %% prints a literal %05i, the pattern of the file names, and does not consume an
    // argument.
    std::printf("Usage: %s [options]\n       %s dw    (capture every frame into kro%%05i.bmp)\n\nOptions:\n", program, program);
    for (const OptionRow& row : option_table) {
        std::string left = row.name;
        if (row.value_name) left += std::string(" ") + row.value_name;
        // 18 is a minimum width: "--join OUT PIECE..." has 19 characters, so its help text starts
        // one column later and nothing is cut off.
        std::printf("  %-18s %s\n", left.c_str(), row.help);
    }
}

// Tells main whether the run counts as unattended, in which case its message boxes are turned off.
// A capture chosen by the bare "dw" is left out, though one chosen by --capture counts. Valid only
// after parse_options, which sets run and headless.
int options_batch(const Options* o)
{
    return o->headless || o->no_dialog || (o->run != RUN_LIVE && !o->capture_tail);
}

// Asked before the options are read, so that a refusal of the command line keeps
// to the same promise: any word --no-boxes before the end of the options.
int options_forbid_boxes(int argc, const char* const* argv)
{
    // Compares bare words without parsing them, so "--no-boxes" also counts where it stands as
    // another option's value. Behind "--" it is a file name and no longer counts.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) return 0;
        if (std::strcmp(argv[i], "--no-boxes") == 0) return 1;
    }
    return 0;
}

// Lets a caller walk the table from index 0 until the result is 0, without knowing its length. On
// 0 the outputs are left untouched; on 1 value_name may be null, as it is for plain flags.
int options_describe(int index, const char** name, const char** value_name, const char** help)
{
    if (index < 0 || index >= int(sizeof option_table / sizeof option_table[0])) return 0;
    *name = option_table[index].name;
    *value_name = option_table[index].value_name;
    *help = option_table[index].help;
    return 1;
}
