// The Windows program, as its download holds it, run under Wine on a private Xvfb
// (Wine's WGL on Mesa) and held against this build: the same pictures at the same
// song positions, exports that decode alike, pieces that join across the two
// systems, a console's Ctrl+C that leaves a playable file as SIGINT does here, and
// outputs that Windows cannot take (held open by another program, device names,
// names too long) refused at the start or, taken late, never losing the frames.
#include "support/files.h"
#include "support/held_files.h"
#include "support/process.h"
#include "support/wine_test.h"
#include "support/video_probe.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- constants
const std::filesystem::path WINDOWS_DIR = DRIFTGLOW_WINDOWS_DIR;   // driftglow.exe with its DLLs, data/ and glsl/
const std::filesystem::path WINE_PREFIX = std::string(DRIFTGLOW_BUILD_DIR) + "/wine-prefix";
const std::filesystem::path PROBE = DRIFTGLOW_WINDOWS_PROBE;          // win_probe.exe: holds files open as other programs do
constexpr double WINE_LIMIT_SECONDS = 600.0;   // only ends a run that hangs
constexpr double PSNR_FLOOR_DB = 50.0;
// The positions the two builds must agree on: each scene, its changes and its
// effects at their strongest.
const std::vector<std::string> SHOT_POSITIONS = {"0.5", "3.18", "3.22", "5",  "10",   "16", "22", "26.5", "27", "30", "33",
                                                 "36.2", "36.6", "38", "40", "45.7", "47", "52", "58", "62", "65.5"};

// ---------------------------------------------------------------- helpers
std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

std::string file_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "3.18" as the shots name it: at_3.180.png.
std::string shot_name(const std::string& position)
{
    char name[64];
    std::snprintf(name, sizeof name, "at_%.3f.png", std::stod(position));
    return name;
}

class WindowsBuild : public WineTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        start_wine(WINDOWS_DIR.string(), WINE_PREFIX.string(), PROBE.string());
    }

    std::vector<std::string> wine_argv(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"wine", (WINDOWS_DIR / "driftglow.exe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // The Windows program with these arguments (and these variables more); Unix
    // paths reach it as paths on Wine's drive Z:, its working folder.
    ProcessResult windows_run(const std::vector<std::string>& args, const std::vector<std::string>& more_env = {}) const
    {
        std::vector<std::string> run_env = env;
        run_env.insert(run_env.end(), more_env.begin(), more_env.end());
        return run_process(wine_argv(args), run_env, WINE_LIMIT_SECONDS, WINDOWS_DIR.string());
    }

    // `file` held open by another program, sharing `share`, from when this returns
    // 1 until file_let_go; 0 when the holder could not open it.
    int hold(FileHolder* holder, const std::filesystem::path& file, const char* share) const
    {
        return file_hold(holder, PROBE.string(), env, file, share, WINE_LIMIT_SECONDS);
    }
};

// ---------------------------------------------------------------- the pictures
TEST_F(WindowsBuild, ShotsAtTheSamePositionsMatchThisBuild)
{
    std::string positions = joined(SHOT_POSITIONS, ",");
    std::filesystem::path here = dir / "linux", there = dir / "windows";
    ProcessResult linux_run = run_driftglow({"--shots", here.string(), "--at", positions, "--size", "320x180"}, headless_env());
    ASSERT_EQ(linux_run.exit_status, 0) << linux_run.err;
    ProcessResult windows = windows_run({"--shots", there.string(), "--at", positions, "--size", "320x180"});
    ASSERT_EQ(windows.exit_status, 0) << "standard error:\n" << windows.err << "standard output:\n" << windows.out;

    std::printf("%-10s %-16s %s\n", "position", "file", "Windows against Linux");
    for (const std::string& position : SHOT_POSITIONS) {
        SCOPED_TRACE(position);
        RgbImage a = png_decode_file(here / shot_name(position));
        RgbImage b = png_decode_file(there / shot_name(position));
        ASSERT_FALSE(a.rgb.empty()) << here / shot_name(position);
        ASSERT_FALSE(b.rgb.empty()) << there / shot_name(position);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        double psnr = video_probe_psnr(a.rgb, b.rgb);
        if (std::isinf(psnr)) std::printf("%-10s %-16s identical\n", position.c_str(), shot_name(position).c_str());
        else std::printf("%-10s %-16s PSNR %.2f dB\n", position.c_str(), shot_name(position).c_str(), psnr);
        EXPECT_GE(psnr, PSNR_FLOOR_DB);
    }
}

// ---------------------------------------------------------------- the files
// Two seconds in each container family: the same frames at the same times and
// the same number of audio samples, read back here.
TEST_F(WindowsBuild, ExportsDecodeLikeThisBuildsExports)
{
    struct Case {
        const char* name;
        std::vector<std::string> codec;
    };
    for (const Case& c : {Case{"two.mp4", {}}, Case{"two.mkv", {"--codec", "ffv1"}}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::path here = dir / ("linux-" + std::string(c.name)), there = dir / ("windows-" + std::string(c.name));
        auto export_args = [&c](const std::filesystem::path& file) {
            std::vector<std::string> args = {"--video", file.string(), "--frames", "0:50", "--size", "320x180"};
            args.insert(args.end(), c.codec.begin(), c.codec.end());
            return args;
        };
        ProcessResult made_here = run_driftglow(export_args(here));
        ASSERT_EQ(made_here.exit_status, 0) << made_here.err;
        ProcessResult made_there = windows_run(export_args(there));
        ASSERT_EQ(made_there.exit_status, 0) << made_there.err;

        ProbedVideo a = video_probe(here.string(), false, true), b = video_probe(there.string(), false, true);
        ASSERT_TRUE(a.error.empty()) << a.error;
        ASSERT_TRUE(b.error.empty()) << b.error;
        EXPECT_EQ(b.video_codec, a.video_codec);
        EXPECT_EQ(b.audio_codec, a.audio_codec);
        EXPECT_EQ(b.frame_seconds.size(), 50u);
        EXPECT_EQ(b.frame_seconds, a.frame_seconds);
        EXPECT_EQ(b.samples.size(), a.samples.size());
        EXPECT_EQ(b.tags, a.tags);
        std::printf("%s: %zu frames, %zu audio samples from Windows; %zu and %zu here\n", c.name, b.frame_seconds.size(),
                    b.samples.size(), a.frame_seconds.size(), a.samples.size());
    }
}

// A piece from each system joins, on either system, into the whole range.
TEST_F(WindowsBuild, PiecesJoinAcrossTheSystems)
{
    std::filesystem::path first = dir / "first.mkv", second = dir / "second.mkv";
    ProcessResult made_there = windows_run({"--video", first.string(), "--codec", "ffv1", "--frames", "0:25", "--size", "160x90", "--no-audio"});
    ASSERT_EQ(made_there.exit_status, 0) << made_there.err;
    ProcessResult made_here = run_driftglow({"--video", second.string(), "--codec", "ffv1", "--frames", "25:50", "--size", "160x90", "--no-audio"});
    ASSERT_EQ(made_here.exit_status, 0) << made_here.err;

    std::filesystem::path joined_here = dir / "joined-linux.mkv", joined_there = dir / "joined-windows.mkv";
    ProcessResult join_here = run_driftglow({"--join", joined_here.string(), first.string(), second.string()});
    EXPECT_EQ(join_here.exit_status, 0) << join_here.err;
    ProcessResult join_there = windows_run({"--join", joined_there.string(), first.string(), second.string()});
    EXPECT_EQ(join_there.exit_status, 0) << join_there.err;
    for (const std::filesystem::path& joined_file : {joined_here, joined_there}) {
        SCOPED_TRACE(joined_file.string());
        ProcessResult probed = run_driftglow({"--probe", joined_file.string(), "--frames", "0:50"});
        EXPECT_EQ(probed.exit_status, 0) << probed.out << probed.err;
        ProbedVideo video = video_probe(joined_file.string(), false, true);
        EXPECT_TRUE(video.error.empty()) << video.error;
        EXPECT_EQ(video.frame_seconds.size(), 50u);
        EXPECT_GT(video.samples.size(), 0u);
    }
}

// ---------------------------------------------------------------- names in any script
// Names as a viewer may give them: accents, kana and kanji, Cyrillic, Greek,
// symbols, spaces, and characters outside the Basic Multilingual Plane (two UTF-16
// units each on Windows).
const std::string SHOTS_FOLDER = "シーン ✓ ünï";
const std::string CAPTURE_FOLDER = "кадры Ωμέγα 🎬";
const std::string VIDEO_FOLDER = "出力 ✓ sortie";
const std::string VIDEO_NAME = "vidéo ünïcödé 動画 ✓.mp4";
const std::string PIECES_FOLDER = "片 ① pièces";
const std::vector<std::string> PIECE_NAMES = {"первый 🎞.mkv", "второй ✓.mkv"};
const std::string JOIN_FOLDER = "結合 ✓ joïned";
const std::string JOINED_NAME = "全体 𝄞 whole.mkv";
const std::string DATA_FOLDER = "データ ✓ dàta";
const std::string MISSING_NAME = "無い ✗ nowhere";

enum MadeKind { MADE_PNG, MADE_BMP, MADE_VIDEO, MADE_NOTHING };

// One run that names files, and what it must leave behind.
struct NamedRun {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;   // variables more
    std::filesystem::path folder;   // where it writes
    std::vector<std::string> names; // exactly what that folder holds afterwards, sorted
    MadeKind kind;
    size_t frames;                  // a video's frames
    std::string error_has;          // a run that must fail: its message
};

// Each run's files are there under exactly the names given, whole: pictures that
// decode at the asked size, videos with every frame and their sound.
void expect_named_files(const NamedRun& run)
{
    EXPECT_EQ(files_in(run.folder), run.names) << run.folder;
    for (const std::string& name : run.names) {
        SCOPED_TRACE(name);
        std::filesystem::path file = run.folder / name;
        if (run.kind == MADE_PNG || run.kind == MADE_BMP) {
            RgbImage image = run.kind == MADE_PNG ? png_decode_file(file) : bmp_decode(read_file_bytes(file));
            EXPECT_EQ(image.width, 160);
            EXPECT_EQ(image.height, 90);
            EXPECT_EQ(image.rgb.size(), size_t(160 * 90 * 3));
        } else if (run.kind == MADE_VIDEO) {
            ProbedVideo video = video_probe(file.string(), false, true);
            EXPECT_TRUE(video.error.empty()) << video.error;
            EXPECT_EQ(video.frame_seconds.size(), run.frames);
            EXPECT_GT(video.samples.size(), 0u);
        }
    }
}

// Every file the program opens, makes, locks, renames or lists, and its data root
// by --data and by DRIFTGLOW_DATA, named in several scripts: this build and the
// Windows build leave the same names, read back here byte for byte as UTF-8, and
// nothing under a name spelt otherwise (a '?', the ANSI code page's guess). A
// name that is missing is named in the message as it was given.
TEST_F(WindowsBuild, FileNamesInAnyScriptAreKeptAsTheyAre)
{
    namespace fs = std::filesystem;
    // Pieces of this build to join, in a folder of names of their own.
    fs::path pieces = dir / "pieces" / PIECES_FOLDER;
    fs::create_directories(pieces);
    std::vector<std::string> piece_paths;
    for (size_t i = 0; i < PIECE_NAMES.size(); i++) {
        piece_paths.push_back((pieces / PIECE_NAMES[i]).string());
        std::string range = std::to_string(5 * i) + ":" + std::to_string(5 * (i + 1));
        ProcessResult made = run_driftglow({"--video", piece_paths.back(), "--codec", "ffv1", "--frames", range, "--size",
                                            "160x90", "--no-audio"}, headless_env());
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }

    std::map<std::string, std::vector<uint8_t>> shots_of;   // "system/position": the shot's bytes
    for (const char* system : {"linux", "windows"}) {
        SCOPED_TRACE(system);
        const bool windows = std::string(system) == "windows";
        fs::path base = dir / system;
        fs::create_directories(base / VIDEO_FOLDER);
        fs::create_directories(base / JOIN_FOLDER);
        fs::path data_root = base / DATA_FOLDER;
        fs::create_directories(data_root);
        for (const char* folder : {"data", "glsl"})
            fs::copy((windows ? WINDOWS_DIR : fs::path(DRIFTGLOW_BUILD_DIR)) / folder, data_root / folder, fs::copy_options::recursive);
        const std::vector<std::string> shot_size = {"--at", "5,10", "--size", "160x90"};
        const std::vector<std::string> shot_names = {"at_10.000.png", "at_5.000.png"};
        auto with_shots = [&shot_size](std::vector<std::string> args) {
            args.insert(args.end(), shot_size.begin(), shot_size.end());
            return args;
        };
        std::vector<std::string> join_args = {"--join", (base / JOIN_FOLDER / JOINED_NAME).string()};
        join_args.insert(join_args.end(), piece_paths.begin(), piece_paths.end());
        fs::path missing_piece = base / (MISSING_NAME + ".mkv");
        const std::vector<NamedRun> runs = {
            {"--shots", with_shots({"--shots", (base / SHOTS_FOLDER).string()}), {}, base / SHOTS_FOLDER, shot_names, MADE_PNG, 0, ""},
            {"--capture", {"--headless", "--capture", (base / CAPTURE_FOLDER).string(), "--frames", "0:3", "--size", "160x90"}, {},
             base / CAPTURE_FOLDER, {"kro00000.bmp", "kro00001.bmp", "kro00002.bmp"}, MADE_BMP, 0, ""},
            {"--video", {"--video", (base / VIDEO_FOLDER / VIDEO_NAME).string(), "--frames", "0:10", "--size", "160x90"}, {},
             base / VIDEO_FOLDER, {VIDEO_NAME}, MADE_VIDEO, 10, ""},
            {"--join", join_args, {}, base / JOIN_FOLDER, {JOINED_NAME}, MADE_VIDEO, 10, ""},
            {"--data", with_shots({"--data", data_root.string(), "--shots", (base / "by-option").string()}), {},
             base / "by-option", shot_names, MADE_PNG, 0, ""},
            {"DRIFTGLOW_DATA", with_shots({"--shots", (base / "by-variable").string()}), {"DRIFTGLOW_DATA=" + data_root.string()},
             base / "by-variable", shot_names, MADE_PNG, 0, ""},
            {"a missing --data", with_shots({"--data", (base / MISSING_NAME).string(), "--shots", (base / "none").string()}), {},
             base / "none", {}, MADE_NOTHING, 0, "the data folder " + (base / MISSING_NAME).string() + " (--data): no such folder"},
            {"a missing piece", {"--join", (base / JOIN_FOLDER / "never.mkv").string(), piece_paths[0], missing_piece.string()}, {},
             base / JOIN_FOLDER, {JOINED_NAME}, MADE_VIDEO, 10, missing_piece.string()},
        };
        for (const NamedRun& run : runs) {
            SCOPED_TRACE(run.what);
            ProcessResult result;
            if (windows) result = windows_run(run.args, run.env);
            else {
                std::vector<std::string> run_env = headless_env();
                run_env.insert(run_env.end(), run.env.begin(), run.env.end());
                result = run_driftglow(run.args, run_env);
            }
            if (run.error_has.empty()) {
                EXPECT_EQ(result.exit_status, 0) << result.err;
            } else {
                EXPECT_EQ(result.exit_status, 1) << result.err;
                EXPECT_NE(result.err.find(run.error_has), std::string::npos) << result.err;
            }
            expect_named_files(run);
            if (run.kind == MADE_PNG)
                for (const std::string& name : run.names) {
                    std::vector<uint8_t> bytes = read_file_bytes(run.folder / name);
                    std::string key = std::string(system) + "/" + name;
                    // Wherever its data was read from, a shot is the same picture.
                    if (shots_of.count(key)) EXPECT_EQ(bytes, shots_of[key]) << run.folder / name;
                    else shots_of[key] = bytes;
                }
        }
        // Nothing was made under a name spelt otherwise, beside the folders or in them.
        std::vector<std::string> top = {SHOTS_FOLDER, CAPTURE_FOLDER, VIDEO_FOLDER, JOIN_FOLDER, DATA_FOLDER, "by-option", "by-variable"};
        std::sort(top.begin(), top.end());
        EXPECT_EQ(files_in(base), top);
        EXPECT_EQ(files_in(data_root), (std::vector<std::string>{"data", "glsl"}));
    }
    std::vector<std::string> pieces_left = PIECE_NAMES;
    std::sort(pieces_left.begin(), pieces_left.end());
    EXPECT_EQ(files_in(pieces), pieces_left);
    // The two builds drew the same pictures from the same names.
    for (const std::string& name : {std::string("at_5.000.png"), std::string("at_10.000.png")}) {
        RgbImage a = png_decode_file(dir / "linux" / SHOTS_FOLDER / name), b = png_decode_file(dir / "windows" / SHOTS_FOLDER / name);
        ASSERT_FALSE(a.rgb.empty() || b.rgb.empty()) << name;
        EXPECT_GE(video_probe_psnr(a.rgb, b.rgb), PSNR_FLOOR_DB) << name;
    }
}

// ---------------------------------------------------------------- quitting
// Started from a console, the program is that console's: Ctrl+C typed there once
// the unfinished file has frames in it stops the export after its current frame.
TEST_F(WindowsBuild, CtrlCDuringAnExportLeavesAPlayableFile)
{
    std::filesystem::path out = dir / "stopped.mkv";
    SignalPoint point;
    point.grown_file = out.string() + ".part";
    point.grown_bytes = 256 * 1024;
    ProcessResult run = run_process_at_console(
        wine_argv({"--video", out.string(), "--codec", "ffv1", "--frames", "0:5000", "--size", "320x180"}), env,
        WINE_LIMIT_SECONDS, WINDOWS_DIR.string(), point);
    ASSERT_TRUE(run.signalled) << run.out;
    EXPECT_EQ(run.exit_status, 130) << run.out;
    EXPECT_NE(run.out.find("stopped by SIGINT"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(point.grown_file));
    ProbedVideo video = video_probe(out.string(), false, false);
    EXPECT_TRUE(video.error.empty()) << video.error;
    EXPECT_GT(video.frame_seconds.size(), 0u);
    EXPECT_LT(video.frame_seconds.size(), 5000u);
}

// ---------------------------------------------------------------- outputs another program holds
// A player showing the last export keeps it open, with whatever sharing it chose,
// and Windows renames nothing over an open file. The export and the join refuse
// such an output before any work, saying it is in use, and leave it as it was.
TEST_F(WindowsBuild, AnOutputHeldByAnotherProgramIsRefusedBeforeAnyWork)
{
    std::filesystem::path out = dir / "held.mp4";
    for (const char* share : {"none", "read", "read-write", "all"}) {
        SCOPED_TRACE(share);
        std::ofstream(out, std::ios::binary) << "the last export";
        FileHolder holder;
        ASSERT_TRUE(hold(&holder, out, share)) << holder.result.err;
        ProcessResult video = windows_run({"--video", out.string(), "--size", "64x36", "--frames", "0:2"});
        ProcessResult join = windows_run({"--join", out.string(), (dir / "piece.mkv").string()});
        file_let_go(&holder);
        EXPECT_EQ(video.exit_status, 1) << video.err;
        EXPECT_NE(video.err.find("Cannot write the video file " + out.string() + ": the file there is in use by another program"),
                  std::string::npos) << video.err;
        EXPECT_EQ(join.exit_status, 1) << join.err;
        EXPECT_NE(join.err.find("Cannot write the joined file " + out.string() + ": the file there is in use by another program"),
                  std::string::npos) << join.err;
        EXPECT_EQ(file_text(out), "the last export");
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"held.mp4"});
    }
    // A piece that another program holds, sharing nothing, is named as in use too.
    std::filesystem::path piece = dir / "piece.mkv";
    std::ofstream(piece, std::ios::binary) << "a piece";
    FileHolder holder;
    ASSERT_TRUE(hold(&holder, piece, "none")) << holder.result.err;
    ProcessResult join = windows_run({"--join", (dir / "joined.mkv").string(), piece.string()});
    file_let_go(&holder);
    EXPECT_EQ(join.exit_status, 1) << join.err;
    EXPECT_NE(join.err.find(piece.string() + ": in use by another program"), std::string::npos) << join.err;
}

// Taken while the run works, the name is given up, not the frames: stopped at its
// console once it has written frames, with the old file held open by then, the
// export keeps what it made beside the old file and says where.
TEST_F(WindowsBuild, AnOutputTakenWhileTheRunWorksKeepsTheFramesBesideIt)
{
    std::filesystem::path out = dir / "taken.mkv", part = dir / "taken.mkv.part";
    std::ofstream(out, std::ios::binary) << "the last export";
    std::atomic<int> stop{0}, ended{0};
    SignalPoint point;
    point.released = &stop;
    ProcessResult run;
    std::thread running([&] {
        run = run_process_at_console(
            wine_argv({"--video", out.string(), "--codec", "ffv1", "--frames", "0:5000", "--size", "320x180"}), env,
            WINE_LIMIT_SECONDS, WINDOWS_DIR.string(), point);
        ended.store(1);
    });
    FileHolder holder;
    int writing = wait_for_file(part, ended, 256 * 1024);
    int held = writing && hold(&holder, out, "all");
    stop.store(1);
    running.join();
    if (held) file_let_go(&holder);
    ASSERT_TRUE(writing) << run.out;
    ASSERT_TRUE(held) << holder.result.err;
    EXPECT_EQ(run.exit_status, 130) << run.out;
    for (const char* said : {"cannot take its name", "in use by another program", "the finished file is kept as", "taken (1).mkv"})
        EXPECT_NE(run.out.find(said), std::string::npos) << said << " in " << run.out;
    EXPECT_EQ(file_text(out), "the last export");
    EXPECT_FALSE(std::filesystem::exists(part));
    ProbedVideo video = video_probe((dir / "taken (1).mkv").string(), false, false);
    EXPECT_TRUE(video.error.empty()) << video.error;
    EXPECT_GT(video.frame_seconds.size(), 0u);
    EXPECT_LT(video.frame_seconds.size(), 5000u);
}

// Names Windows cannot give a file or a folder are refused by name at the start:
// its devices' names, whatever extension follows, and names longer than a folder holds.
TEST_F(WindowsBuild, NamesWindowsCannotHoldAreRefusedByNameAtTheStart)
{
    const std::string too_long(300, 'w');
    struct Case {
        std::string name;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"NUL.mp4", {"\"NUL.mp4\" is the name of the device NUL on Windows, not of a file"}},
        {"aux.mp4", {"\"aux.mp4\" is the name of the device aux on Windows"}},
        {"COM1.mkv", {"device COM1"}},
        {"con/x.mkv", {"\"con\" is the name of the device con"}},
        {too_long + ".mkv", {"is 304 characters long; a name in a folder holds at most 255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = (dir / c.name).string();
        ProcessResult video = windows_run({"--video", out, "--size", "64x36", "--frames", "0:2"});
        EXPECT_EQ(video.exit_status, 1) << video.err;
        EXPECT_NE(video.err.find("Cannot write the video file " + out + ": "), std::string::npos) << video.err;
        for (const std::string& part : c.said) EXPECT_NE(video.err.find(part), std::string::npos) << video.err;
        ProcessResult join = windows_run({"--join", out, (dir / "piece.mkv").string()});
        EXPECT_EQ(join.exit_status, 1) << join.err;
        for (const std::string& part : c.said) EXPECT_NE(join.err.find(part), std::string::npos) << join.err;
        EXPECT_EQ(files_in(dir), std::vector<std::string>{});
    }
    // Folders alike, before the production loads.
    ProcessResult shots = windows_run({"--shots", (dir / too_long).string(), "--at", "1"});
    EXPECT_EQ(shots.exit_status, 1) << shots.err;
    EXPECT_NE(shots.err.find("Cannot write shots into the folder " + (dir / too_long).string() + ": the name"), std::string::npos) << shots.err;
    EXPECT_NE(shots.err.find("is 300 characters long"), std::string::npos) << shots.err;
    ProcessResult capture = windows_run({"--capture", (dir / "aux").string(), "--frames", "0:1"});
    EXPECT_EQ(capture.exit_status, 1) << capture.err;
    EXPECT_NE(capture.err.find("\"aux\" is the name of the device aux on Windows"), std::string::npos) << capture.err;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
}

}  // namespace
