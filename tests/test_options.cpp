// Command-line options: what each accepted line sets, the one-line error of each
// rejected line, and which runs count as unattended.
#include "core/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Options may point into argv itself (the --join pieces), as they do into main's
// argv for the whole run: the words stay alive until the next parse.
static int parse(const std::vector<const char*>& args, Options* o, std::string* error = nullptr)
{
    // The vector is static because argv is the array of pointers itself, not just the text: a
    // local one would be gone on return while the caller still reads the Options. The next call
    // rewrites it, so finish with the pointers of one result before parsing again.
    static std::vector<const char*> words;
    // Drops the words of the call before and puts a program name at index 0, where main's argv has
    // it. An empty list therefore reaches the parser as argc 1, not 0.
    words.assign(1, "driftglow");
    words.insert(words.end(), args.begin(), args.end());
    char buffer[256];
    int rc = parse_options((int)words.size(), words.data(), o, buffer, sizeof buffer);
    // The buffer has no initial value, so this copy relies on parse_options ending it with a null
    // on success too; the accepted lines check that it is then empty.
    if (error) *error = buffer;
    return rc;
}

// Joins the words with a blank after each, for failure messages: {"--start", "66"} becomes
// "--start 66 ". The text is not quoted, so a word that holds blanks looks like several.
static std::string words(const std::vector<const char*>& args)
{
    std::string line;
    for (const char* a : args) line += std::string(a) + " ";
    return line;
}

// What a check of the song said: the error for status 2, else the note; part of it
// is expected, or nothing when part is empty; one line either way.
static void expect_said(int status, const char* error, const char* note, const char* part)
{
    std::string said = status == 2 ? error : note;
    // An empty part needs its own branch: find("") matches at position 0 of any string, so without
    // it a row that expects silence would pass whatever was said.
    if (part[0]) {
        EXPECT_NE(said.find(part), std::string::npos) << said;
    } else {
        EXPECT_EQ(said, "");
    }
    EXPECT_EQ(said.find('\n'), std::string::npos);
}

TEST(Options, NothingGivenLeavesEveryFieldAtNotGiven)
{
    Options o;
    ASSERT_EQ(parse({}, &o), 0);
    EXPECT_EQ(o.capture_tail, 0);
    EXPECT_EQ(o.no_dialog, 0);
    // -1 marks "not given" where 0 is a real choice: fullscreen 0 is what --windowed sets, and
    // aspect index 0 is 4:3. The width can use 0, since the smallest side the size rows accept is
    // 16.
    EXPECT_EQ(o.fullscreen, -1);
    EXPECT_EQ(o.mode_number, -1);
    EXPECT_EQ(o.width, 0);
    EXPECT_EQ(o.aspect_index, -1);
    EXPECT_EQ(o.shots_dir, nullptr);
    EXPECT_EQ(o.capture_dir, nullptr);
    EXPECT_EQ(options_batch(&o), 0);
}

// One command line and the checks on its result. The checks are a function returning void, which
// gtest's ASSERT macros need; a failed ASSERT inside leaves that function only, and the loop goes
// on to the next row.
struct AcceptCase {
    std::vector<const char*> args;
    std::function<void(const Options&)> check;
};

// Walks a table, with a fresh Options for each row so that no field set by one line can satisfy
// the check of another. A row also covers what its option implies, such as --video turning
// headless on.
TEST(Options, AcceptedLinesSetTheirFields)
{
    const AcceptCase cases[] = {
        {{"--video", "a.mkv"}, [](const Options& o) {
             // Besides the path, this pins what --video alone implies: 25 frames a second, no
             // codec named, and crf at -1, because 0 is a value --crf accepts.
             EXPECT_STREQ(o.video_path, "a.mkv"); EXPECT_EQ(o.fps, 25); EXPECT_EQ(o.codec, nullptr); EXPECT_EQ(o.crf, -1);
             EXPECT_EQ(o.headless, 1); EXPECT_EQ(options_batch(&o), 1);
         }},
        {{"--video=a.webm", "--fps", "60", "--codec=vp9", "--crf", "30", "--no-audio", "--frames", "3:9"}, [](const Options& o) {
             // The line mixes "--name=value" with "--name value", so both spellings have to work
             // side by side. The end of --frames is exclusive: 3:9 means frames 3 to 8.
             EXPECT_STREQ(o.video_path, "a.webm"); EXPECT_EQ(o.fps, 60); EXPECT_STREQ(o.codec, "vp9"); EXPECT_EQ(o.crf, 30);
             EXPECT_EQ(o.no_audio, 1); EXPECT_EQ(o.frame_first, 3); EXPECT_EQ(o.frame_end, 9);
         }},
        {{"dw"}, [](const Options& o) { EXPECT_EQ(o.capture_tail, 1); }},
        {{"--windowed"}, [](const Options& o) { EXPECT_EQ(o.fullscreen, 0); }},
        {{"--windowed", "--fullscreen"}, [](const Options& o) { EXPECT_EQ(o.fullscreen, 1); }},   // the last one wins
        {{"--mode", "3"}, [](const Options& o) { EXPECT_EQ(o.mode_number, 3); }},
        {{"--mode=1023"}, [](const Options& o) { EXPECT_EQ(o.mode_number, 1023); }},
        {{"--size", "640x360"}, [](const Options& o) { EXPECT_EQ(o.width, 640); EXPECT_EQ(o.height, 360); }},
        {{"--size=16x16384"}, [](const Options& o) { EXPECT_EQ(o.width, 16); EXPECT_EQ(o.height, 16384); }},
        {{"--aspect", "4:3"}, [](const Options& o) { EXPECT_EQ(o.aspect_index, 0); }},
        {{"--aspect", "16:10"}, [](const Options& o) { EXPECT_EQ(o.aspect_index, 1); }},
        {{"--aspect=16:9"}, [](const Options& o) { EXPECT_EQ(o.aspect_index, 2); }},
        {{"--loop", "--aa", "--mute"}, [](const Options& o) { EXPECT_EQ(o.loop + o.antialias + o.mute, 3); }},
        {{"--headless"}, [](const Options& o) { EXPECT_EQ(o.headless, 1); EXPECT_EQ(o.no_dialog, 1); }},
        {{"--start", "12.5", "--until", "13"}, [](const Options& o) {
             // A separate flag records that a position was given, because 0 is itself a position
             // and could not mark a missing one. The same holds for --until.
             EXPECT_EQ(o.has_start, 1); EXPECT_FLOAT_EQ(o.start_pattern, 12.5f);
             EXPECT_EQ(o.has_until, 1); EXPECT_FLOAT_EQ(o.until_pattern, 13.0f);
         }},
        {{"--av-offset", "-2000"}, [](const Options& o) { EXPECT_EQ(o.av_offset_ms, -2000); }},
        {{"--shots", "out", "--at", "0,1.5,66"}, [](const Options& o) {
             EXPECT_STREQ(o.shots_dir, "out");
             // ASSERT rather than EXPECT, so that position 1 is read only once the list is known
             // to hold three entries.
             ASSERT_EQ(o.shot_count, 3);
             EXPECT_FLOAT_EQ(o.shot_positions[1], 1.5f);
             EXPECT_EQ(o.no_dialog, 1);
             EXPECT_EQ(o.headless, 1);
         }},
        {{"--shots=dir with blanks", "--at=2"}, [](const Options& o) { EXPECT_STREQ(o.shots_dir, "dir with blanks"); }},
        {{"--capture", "frames", "--frames", "10:20"}, [](const Options& o) {
             EXPECT_STREQ(o.capture_dir, "frames");
             EXPECT_EQ(o.has_frames, 1); EXPECT_EQ(o.frame_first, 10); EXPECT_EQ(o.frame_end, 20);
         }},
        {{"--capture=x"}, [](const Options& o) { EXPECT_STREQ(o.capture_dir, "x"); EXPECT_EQ(o.has_frames, 0); }},
        {{"--join", "out.mkv", "a.mkv", "b.mkv", "--headless"}, [](const Options& o) {
             EXPECT_STREQ(o.join_path, "out.mkv");
             // The first word after --join is the output and the rest are pieces, so three names
             // give two pieces. The list stops at --headless, which must still take effect as an
             // option.
             ASSERT_EQ(o.join_pieces.size(), 2u);
             EXPECT_STREQ(o.join_pieces[0], "a.mkv");
             EXPECT_STREQ(o.join_pieces[1], "b.mkv");
             EXPECT_EQ(o.headless, 1);
         }},
        {{"--probe", "a.mkv"}, [](const Options& o) { ASSERT_EQ(o.probe_paths.size(), 1u); EXPECT_STREQ(o.probe_paths[0], "a.mkv"); }},
        {{"--video", "v.mkv", "--print-range"}, [](const Options& o) { EXPECT_EQ(o.print_range, 1); }},
        {{"--help"}, [](const Options& o) { EXPECT_EQ(o.show_help, 1); }},
        {{"--version"}, [](const Options& o) { EXPECT_EQ(o.show_version, 1); }},
    };
    for (const AcceptCase& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        Options o;
        std::string error;
        // ASSERT here ends the whole test at the first line that is refused: the fields of a
        // failed parse are not worth checking. The parser's own message is printed as the reason.
        ASSERT_EQ(parse(c.args, &o, &error), 0) << error;
        EXPECT_EQ(error, "");
        c.check(o);
    }
}

// A line that must be refused and a stretch of the message it must give. The match is by
// substring, so a row can name just the part that matters to it.
struct RejectCase {
    std::vector<const char*> args;
    const char* error_part;
};

TEST(Options, RejectedLinesGiveOneLineAndStatusTwo)
{
    // Several rows sit one step outside a limit whose inside is in the accepted table: mode 1024
    // against 1023, width 15 against 16. Others are valid words in a combination that makes no
    // sense, such as --at without --shots. The two rows about equal file names come from names
    // with three decimals: 10.0001 and 10.0004 both become 10.000, so the second picture would
    // replace the first.
    const RejectCase cases[] = {
        {{"--bogus"}, "--bogus: unknown option"},
        {{"-dw"}, "-dw: unknown option"},
        {{"DW"}, "DW: unexpected argument"},
        {{"dw", "x"}, "dw: unexpected argument"},   // "dw x" is not the capture tail
        {{"--mode"}, "--mode: missing value"},
        {{"--mode", "-1"}, "--mode: invalid value '-1'"},
        {{"--mode", "1024"}, "--mode: invalid value"},
        {{"--mode", "3x"}, "--mode: invalid value"},
        {{"--size", "640"}, "--size: invalid value"},
        {{"--size", "15x100"}, "--size: invalid value"},
        {{"--size", "640x360x2"}, "--size: invalid value"},
        {{"--size="}, "--size: invalid value"},
        {{"--aspect", "5:4"}, "is not 4:3, 16:10 or 16:9"},
        {{"--start", "nan"}, "--start: invalid value"},
        {{"--start", "1000.5"}, "--start: invalid value"},
        {{"--start", "1,5"}, "--start: invalid value"},   // a comma-decimal locale changes nothing
        {{"--av-offset", "2001"}, "--av-offset: invalid value"},
        {{"--loop=1"}, "--loop: takes no value"},
        {{"--at", "1,2"}, "--at: needs --shots DIR"},
        {{"--shots", "out"}, "--shots: needs --at"},
        {{"--shots", "out", "--at", "1,,2"}, "--at: invalid value"},
        {{"--shots", "out", "--at", "1,"}, "--at: invalid value"},
        {{"--shots", ""}, "--shots: invalid value"},
        {{"--frames", "5:5", "--capture", "x"}, "is not A:B with 0 <= A < B"},
        {{"--frames", "-1:5", "--capture", "x"}, "is not A:B"},
        {{"--frames", "0:5"}, "--frames: needs --capture DIR"},
        {{"--shots", "out", "--at", "10.0001,10.0004,40"}, "10.0001 and 10.0004 would both be written as at_10.000.png"},
        {{"--shots", "out", "--at", "2,7,2"}, "would both be written as at_2.000.png"},
        {{"--join", "out.mkv"}, "--join: needs OUT and at least one piece"},
        {{"--join", "--probe", "a.mkv"}, "--join: needs OUT and at least one piece"},
        {{"--probe"}, "--probe: needs at least one file"},
        {{"--join", "o.mkv", "a.mkv", "--video", "v.mkv"}, "--join: no other output goes with it"},
        {{"--probe", "a.mkv", "--capture", "x"}, "--probe: no other output goes with it"},
        {{"--print-range"}, "--print-range: needs --video FILE"},
        {{"--video", "a.mp4", "--capture", "x"}, "--video: cannot go with --capture"},
        {{"--video", "a.mp4", "--shots", "x", "--at", "1"}, "--video: cannot go with --shots"},
        {{"--video", "a.mp4", "--fps", "0"}, "--fps: '0' is not a whole number from 1 to 240"},
        {{"--video", "a.mp4", "--fps", "2.5"}, "--fps: '2.5' is not"},
        {{"--video", "a.mp4", "--crf", "64"}, "--crf: '64' is not a whole number from 0 to 63"},
        {{"--video", "a.mp4", "--codec", "hevc"}, "--codec: 'hevc' is not h264, ffv1, av1 or vp9"},
        {{"--video", "a.mp4", "--frames", "0:5", "--until", "3"}, "--until: --frames already gives the range"},
        {{"--codec", "h264"}, "--codec: needs --video FILE"},
        {{"--crf", "20"}, "--crf: needs --video FILE"},
    };
    for (const RejectCase& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        Options o;
        std::string error;
        // EXPECT keeps the loop going, so one wrong row does not hide the others. Status 2 is the
        // value for a refused line; 0 is the value for an accepted one.
        EXPECT_EQ(parse(c.args, &o, &error), 2);
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Every accepted line asks for exactly one kind of run.
TEST(Options, EachLineDecidesOneRunKind)
{
    // Some options qualify a run without changing its kind: --print-range leaves a video run a
    // video run. The last row also shows --frames and --fps accepted beside --probe, though
    // --frames by itself is refused.
    const std::pair<std::vector<const char*>, RunKind> cases[] = {
        {{}, RUN_LIVE},
        {{"--headless", "--start", "3"}, RUN_LIVE},
        {{"dw"}, RUN_CAPTURE},
        {{"--capture", "d"}, RUN_CAPTURE},
        {{"--shots", "d", "--at", "1"}, RUN_SHOTS},
        {{"--video", "v.mp4"}, RUN_VIDEO},
        {{"--video", "v.mp4", "--print-range"}, RUN_VIDEO},
        {{"--join", "o.mkv", "a.mkv"}, RUN_JOIN},
        {{"--probe", "a.mkv"}, RUN_PROBE},
        {{"--probe", "a.mkv", "--frames", "0:3", "--fps", "30"}, RUN_PROBE},
    };
    for (const auto& [args, kind] : cases) {
        Options o;
        ASSERT_EQ(parse(args, &o), 0);
        // The empty list has no args[0] to print, hence the test before indexing.
        EXPECT_EQ(o.run, kind) << (args.empty() ? "(nothing)" : args[0]);
    }
}

// Live playback holds its frame rate unless a number is given; every offline run
// draws exact frames at 1 unless a number is given, "auto" included.
TEST(Options, TheScaleModeFollowsTheRunKind)
{
    // The words of a line and the pair they must settle to. With scale_auto at 0 the scale is a
    // fixed number; with 1 the rows expect it to stand at 1.
    struct Row {
        std::vector<const char*> args;
        int scale_auto;
        float scale;
    };
    // The same words can settle differently: "--scale auto" gives scale_auto 1 alone but 0 beside
    // --capture. "--scale 1" and no --scale both give scale 1 in a live run, so the flag is what
    // tells them apart and both fields must be compared.
    const Row rows[] = {
        {{}, 1, 1.0f},
        {{"--no-dialog", "--windowed"}, 1, 1.0f},
        {{"--headless", "--size", "1920x1080"}, 1, 1.0f},
        {{"--scale", "auto"}, 1, 1.0f},
        {{"--scale", "1"}, 0, 1.0f},
        {{"--headless", "--scale", "0.5"}, 0, 0.5f},
        {{"dw"}, 0, 1.0f},
        {{"--capture", "d"}, 0, 1.0f},
        {{"--capture", "d", "--scale", "auto"}, 0, 1.0f},
        {{"--shots", "d", "--at", "1"}, 0, 1.0f},
        {{"--shots", "d", "--at", "1", "--scale", "auto"}, 0, 1.0f},
        {{"--shots", "d", "--at", "1", "--scale", "0.5"}, 0, 0.5f},
        {{"--video", "v.mp4"}, 0, 1.0f},
        {{"--video", "v.mp4", "--scale", "auto"}, 0, 1.0f},
        {{"--video", "v.mp4", "--scale", "0.75"}, 0, 0.75f},
    };
    for (const Row& row : rows) {
        Options o;
        ASSERT_EQ(parse(row.args, &o), 0) << words(row.args);
        EXPECT_EQ(o.scale_auto, row.scale_auto) << words(row.args);
        EXPECT_FLOAT_EQ(o.scale, row.scale) << words(row.args);
    }
    // --help (and the man page made from the same row) says so.
    const char *name = nullptr, *value_name = nullptr, *help = nullptr;
    // Stays empty if no option is called --scale, and then both searches below fail instead of
    // passing unnoticed.
    std::string scale_help;
    // Asks for index 0, 1, 2 and so on until options_describe returns 0, so the test does not
    // depend on where --scale stands in the list.
    for (int i = 0; options_describe(i, &name, &value_name, &help); i++)
        if (std::string(name) == "--scale") scale_help = help;
    EXPECT_NE(scale_help.find("default: auto in live playback"), std::string::npos) << scale_help;
    EXPECT_NE(scale_help.find("capture, video and shots are always exact at 1 unless a number is given"), std::string::npos)
        << scale_help;
}

// The export's picture without --size is full HD at 16:9; a given size stays.
TEST(Options, VideoDefaultsToFullHdAtSixteenToNine)
{
    // One Options serves both parses. The second line gives size and aspect itself, so its checks
    // fail if the defaults the first line left there win.
    Options o;
    ASSERT_EQ(parse({"--video", "v.mp4"}, &o), 0);
    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1080);
    EXPECT_EQ(o.aspect_index, 2);
    ASSERT_EQ(parse({"--video", "v.mp4", "--size", "320x180", "--aspect", "4:3"}, &o), 0);
    EXPECT_EQ(o.width, 320);
    // 320x180 has the shape of 16:9, yet the index must be that of 4:3: a given aspect is kept and
    // not worked out from the size.
    EXPECT_EQ(o.aspect_index, 0);
}

TEST(Options, ErrorTextIsCutToTheCallersBuffer)
{
    // 502 characters, far more than the 15 that fit in the small buffer beside the terminating
    // null. It has to outlive the call, since args holds a pointer into it.
    std::string long_name = "--" + std::string(500, 'x');
    const char* args[] = {"driftglow", long_name.c_str()};
    Options o;
    char small[16];
    // Filled with a byte that is not zero, so the null that strlen finds afterwards was written by
    // the parser and was not there by chance.
    std::memset(small, '#', sizeof small);
    // Called directly because the parse helper always passes its own 256-byte buffer, and the size
    // is the point here. Status 2 must survive the cut.
    EXPECT_EQ(parse_options(2, args, &o, small, sizeof small), 2);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST(Options, UnattendedRunsShowNoBoxes)
{
    // "dw" and "--capture d" are the same kind of run, but only the second counts as unattended,
    // so options_batch cannot be worked out from the run kind alone.
    const std::pair<std::vector<const char*>, int> cases[] = {
        {{}, 0},
        {{"dw"}, 0},
        {{"--windowed", "--loop"}, 0},
        {{"--no-dialog"}, 1},
        {{"--headless"}, 1},
        {{"--shots", "d", "--at", "1"}, 1},
        {{"--capture", "d"}, 1},
    };
    for (const auto& [args, batch] : cases) {
        Options o;
        ASSERT_EQ(parse(args, &o), 0);
        EXPECT_EQ(options_batch(&o), batch);
    }
}

// A line that parses, the rate handed to the song check, and what that check must answer. These
// lines are well formed; it is the song's length or the order of start and end that can refuse
// them.
struct SongCase {
    std::vector<const char*> args;
    int fps;
    int status;
    const char* error_part;   // in the error (status 2) or in the note (status 0); "" for neither
};

// Song positions are checked against the song's length, named in frames at the
// rate the caller gives: 25 frames a second make 12185 of them (frame 12184 starts
// at 487.36 s, before the end at 487.38 s).
TEST(Options, PositionsAreCheckedAgainstTheSong)
{
    // The end itself is outside: 65.99 passes and 66 does not. A start or a shot past the end is
    // an error, while an --until past it only earns a note, since there is still something to
    // play. With "1,66,1000" the first offender, 66, is the one named. Without --start the start
    // counts as pattern 0, which is why "--until 0" is refused.
    const SongCase cases[] = {
        {{"--start", "65.99"}, 25, 0, ""},
        {{"--start", "66"}, 25, 2, "--start 66: past the song's end (the song is 66 patterns, 12185 frames at 25 fps)"},
        {{"--start", "1000"}, 25, 2, "--start 1000: past the song's end"},
        {{"--start", "10", "--until", "5"}, 25, 2, "--until 5: not after the start at pattern 10"},
        {{"--until", "0"}, 25, 2, "--until 0: not after the start at pattern 0"},
        {{"--start", "10", "--until", "70"}, 25, 0, "--until 70: past the song's end"},
        {{"--shots", "d", "--at", "1,65.999"}, 25, 0, ""},
        {{"--shots", "d", "--at", "1,66,1000"}, 25, 2, "--at 66: past the song's end"},
        {{"--capture", "d", "--start", "10", "--until", "70"}, 25, 0, ""},   // offline: said once, with the range
    };
    for (const SongCase& c : cases) {
        SCOPED_TRACE(words(c.args));
        Options o;
        ASSERT_EQ(parse(c.args, &o), 0);
        // Both start empty, so a check that has nothing to say and leaves them alone still
        // compares equal to "".
        char error[512] = "", note[512] = "";
        EXPECT_EQ(options_check_song(&o, c.fps, error, sizeof error, note, sizeof note), c.status);
        expect_said(c.status, error, note, c.error_part);
    }
}

// The song's length is handed in as a frame count, so it has to fit the rate of the row's line:
// 12185 at 25 frames a second, 24370 at 50.
struct RangeCase {
    std::vector<const char*> args;
    int64_t song_frames;   // frames that start before the song's end at the run's rate
    int status;
    const char* said;      // part of the error (status 2) or of the note (status 0); "" for neither
    int first, end;        // the settled range (status 0)
};

// The range of an offline run comes from --frames, from --start and --until at
// the run's rate, or is the whole song; it is cut once, at the song's end, with
// one line that names the length.
TEST(Options, TheOfflineRangeIsSettledOnceAgainstTheSong)
{
    // Positions become frames by rounding up. A pattern lasts about 7.385 s, or 184.6 frames at 25
    // fps: pattern 1 gives frame 185 and 1.01 (186.5) gives end 187. 1.001 (184.8) rounds to 185
    // as well, which leaves 185:185, an empty range and so an error. Pattern 70 gives 12924, which
    // is then cut to 12185.
    const RangeCase cases[] = {
        {{"--capture", "d"}, 12185, 0, "", 0, 12185},
        {{"dw"}, 12185, 0, "", 0, 12185},
        {{"--capture", "d", "--frames", "0:12185"}, 12185, 0, "", 0, 12185},
        {{"--capture", "d", "--frames", "12180:12190"}, 12185, 0,
         "--frames 12180:12190: the song ends during frame 12184; the run stops there (the song is 66 patterns, 12185 frames at 25 fps)", 12180, 12185},
        {{"--capture", "d", "--frames", "12185:12186"}, 12185, 2, "--frames 12185:12186: nothing to render, frame 12185 is past the song's end", 0, 0},
        {{"--capture", "d", "--frames", "99999990:99999999"}, 12185, 2, "past the song's end", 0, 0},
        {{"--video", "v.mkv", "--fps", "50", "--frames", "24000:30000"}, 24370, 0,
         "24369; the run stops there (the song is 66 patterns, 24370 frames at 50 fps)", 24000, 24370},
        {{"--video", "v.mkv", "--start", "1", "--until", "1.01"}, 12185, 0, "", 185, 187},
        {{"--video", "v.mkv", "--start", "65.1", "--until", "70"}, 12185, 0, "frames 12019:12924: the song ends during frame 12184; the run stops there", 12019, 12185},
        {{"--video", "v.mkv", "--start", "1", "--until", "1.001"}, 12185, 2, "frames 185:185: nothing to render", 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(words(c.args));
        Options o;
        ASSERT_EQ(parse(c.args, &o), 0);
        char error[512] = "", note[512] = "";
        ASSERT_EQ(options_settle_range(&o, c.song_frames, error, sizeof error, note, sizeof note), c.status) << error;
        expect_said(c.status, error, note, c.said);
        // In the rows with status 2 the two numbers are mere fillers, so the range is compared
        // only when one was settled.
        if (c.status == 0) {
            EXPECT_EQ(o.frame_first, c.first);
            EXPECT_EQ(o.frame_end, c.end);
        }
    }
}

// The files a line names, one kind a word: "video:v.mp4", "probe:a.mkv|b.mkv",
// "join:OUT|PIECE|...", "capture:DIR", "shots:DIR", "data:DIR".
static std::string files_named(const Options& o)
{
    std::string said;
    auto add = [&said](const char* kind, const std::vector<const char*>& names) {
        // An option that was not given leaves a null pointer or an empty list, and its kind is
        // then left out. Testing the first name is enough for --join, because its output path goes
        // in front of the pieces.
        if (names.empty() || !names[0]) return;
        said += (said.empty() ? "" : " ") + std::string(kind) + ":";
        for (size_t i = 0; i < names.size(); i++) said += (i ? "|" : "") + std::string(names[i]);
    };
    add("video", {o.video_path});
    add("capture", {o.capture_dir});
    add("shots", {o.shots_dir});
    add("data", {o.data_dir});
    // The output leads the list, so without --join the first entry is null and add skips the whole
    // group.
    std::vector<const char*> join = {o.join_path};
    join.insert(join.end(), o.join_pieces.begin(), o.join_pieces.end());
    add("join", join);
    add("probe", o.probe_paths);
    return said;
}

// A value after an option that takes a file is that file, whatever its first
// character. The lists of --probe and --join run to the next word that begins with
// "--"; a name with one leading '-' is a file, and after "--" every word is a file
// of the list, options included.
TEST(Options, NamesThatBeginWithADashAndTheEndOfTheOptions)
{
    // After "--" even a second "--" is a name, as in "a.mkv|--frames|--". The marker does not
    // start a new list: in the last row b.mkv joins the pieces already read.
    const std::pair<std::vector<const char*>, const char*> accepted[] = {
        {{"--video", "-x.mp4"}, "video:-x.mp4"},
        {{"--video", "--x.mp4"}, "video:--x.mp4"},
        {{"--capture", "-d"}, "capture:-d"},
        {{"--shots", "-s", "--at", "1"}, "shots:-s"},
        {{"--data", "-r", "--headless"}, "data:-r"},
        {{"--probe", "-x.mp4"}, "probe:-x.mp4"},
        {{"--probe", "a.mkv", "-", "-b.mkv", "--frames", "0:3"}, "probe:a.mkv|-|-b.mkv"},
        {{"--join", "-j.mp4", "-a.mkv", "b.mkv", "--headless"}, "join:-j.mp4|-a.mkv|b.mkv"},
        {{"--probe", "--", "--a.mkv", "-b.mkv"}, "probe:--a.mkv|-b.mkv"},
        {{"--probe", "a.mkv", "--", "--frames", "--"}, "probe:a.mkv|--frames|--"},
        {{"--frames", "0:3", "--probe", "a.mkv", "--", "--b.mkv"}, "probe:a.mkv|--b.mkv"},
        {{"--join", "--", "--o.mkv", "--a.mkv"}, "join:--o.mkv|--a.mkv"},
        {{"--headless", "--join", "o.mkv", "a.mkv", "--", "b.mkv"}, "join:o.mkv|a.mkv|b.mkv"},
    };
    for (const auto& [args, said] : accepted) {
        SCOPED_TRACE(words(args));
        Options o;
        std::string error;
        ASSERT_EQ(parse(args, &o, &error), 0) << error;
        // Compares the complete text, so a word that landed under the wrong option, or an option
        // swallowed as a file, shows up as well as a missing name.
        EXPECT_EQ(files_named(o), said);
    }
    // "--" needs an open list to continue: alone, or after --video, which takes a single file, it
    // is refused. It does not count as a name either, so "--probe --" still has no file and
    // "--join o.mkv --" still has no piece.
    const RejectCase rejected[] = {
        {{"-x.mp4"}, "-x.mp4: unknown option"},
        {{"--probe", "a.mkv", "--bogus"}, "--bogus: unknown option"},
        {{"--", "a.mkv"}, "--: the words after it are files of --probe or --join"},
        {{"--video", "v.mp4", "--", "a.mkv"}, "--: the words after it are files of --probe or --join"},
        {{"--probe", "--"}, "--probe: needs at least one file"},
        {{"--join", "o.mkv", "--"}, "--join: needs OUT and at least one piece"},
    };
    for (const RejectCase& c : rejected) {
        SCOPED_TRACE(words(c.args));
        Options o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), 2);
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}
