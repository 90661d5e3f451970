// The Windows program, as its download holds it, run under Wine on a private Xvfb
// (Wine's WGL on Mesa) and held against this build: the same pictures at the same
// song positions, exports that decode alike, pieces that join across the two
// systems, and a console Ctrl+C that leaves a playable file as SIGINT does here.
#include "support/files.h"
#include "support/process.h"
#include "support/video_probe.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- constants
const std::filesystem::path WINDOWS_DIR = DRIFTGLOW_WINDOWS_DIR;   // driftglow.exe with its DLLs, data/ and glsl/
const std::filesystem::path WINE_PREFIX = std::string(DRIFTGLOW_BUILD_DIR) + "/wine-prefix";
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

// "3.18" as the shots name it: at_3.180.png.
std::string shot_name(const std::string& position)
{
    char name[64];
    std::snprintf(name, sizeof name, "at_%.3f.png", std::stod(position));
    return name;
}

class WindowsBuild : public FolderTest {
protected:
    XvfbServer server;
    std::vector<std::string> env;

    void SetUp() override
    {
        FolderTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(WINDOWS_DIR / "driftglow.exe")) << WINDOWS_DIR << " holds no driftglow.exe";
        ASSERT_TRUE(xvfb_start(&server, 1280, 1024));
        env = xvfb_client_env(&server);
        // Wine's own prefix, made once for the build folder; no add-ons are asked for.
        env.insert(env.end(), {"WINEPREFIX=" + WINE_PREFIX.string(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="});
        if (!std::filesystem::exists(WINE_PREFIX / "system.reg")) {
            ProcessResult boot = run_process({"wine", "wineboot", "--init"}, env, WINE_LIMIT_SECONDS);
            ASSERT_EQ(boot.exit_status, 0) << "wineboot: " << boot.err;
        }
    }

    void TearDown() override
    {
        xvfb_stop(&server);
        FolderTest::TearDown();
    }

    std::vector<std::string> wine_argv(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"wine", (WINDOWS_DIR / "driftglow.exe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // The Windows program with these arguments; Unix paths reach it as paths on
    // Wine's drive Z:, its working folder.
    ProcessResult windows_run(const std::vector<std::string>& args) const
    {
        return run_process(wine_argv(args), env, WINE_LIMIT_SECONDS, WINDOWS_DIR.string());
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
    ASSERT_EQ(windows.exit_status, 0) << windows.err;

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

// ---------------------------------------------------------------- quitting
// Wine hands SIGINT to the program as the console's Ctrl+C. Sent once the
// unfinished file has frames in it, the export stops after its current frame.
TEST_F(WindowsBuild, CtrlCDuringAnExportLeavesAPlayableFile)
{
    std::filesystem::path out = dir / "stopped.mkv";
    SignalPoint point;
    point.grown_file = out.string() + ".part";
    point.grown_bytes = 256 * 1024;
    ProcessResult run = run_process_signalled(
        wine_argv({"--video", out.string(), "--codec", "ffv1", "--frames", "0:5000", "--size", "320x180"}), env,
        WINE_LIMIT_SECONDS, point, SIGINT);
    ASSERT_TRUE(run.signalled) << run.err;
    EXPECT_EQ(run.exit_status, 130) << run.err;
    EXPECT_NE(run.err.find("stopped by SIGINT"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(point.grown_file));
    ProbedVideo video = video_probe(out.string(), false, false);
    EXPECT_TRUE(video.error.empty()) << video.error;
    EXPECT_GT(video.frame_seconds.size(), 0u);
    EXPECT_LT(video.frame_seconds.size(), 5000u);
}

}  // namespace
