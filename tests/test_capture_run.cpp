// Capture as its users run it: the real binary, headless, writing BMP files into a
// folder. Files are compared with PNG shots of the same song positions, a range
// run with a longer run over the same frames, and failures end with a report that
// names the file.
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
static constexpr double RUN_LIMIT_SECONDS = 120.0;
static const char* FRAME_25_POSITION = "0.13541667";   // 1000 ms: 1000 / 60000 x 130 / 16 patterns

// ---------------------------------------------------------------- helpers
static ProcessResult run_binary(const std::vector<std::string>& args)
{
    return run_driftglow(args, headless_env(), RUN_LIMIT_SECONDS);
}

class CaptureRun : public FolderTest {};

// ---------------------------------------------------------------- frames and files
TEST_F(CaptureRun, RangeFromZeroWritesNumberedFilesQuietlyWithoutDisplay)
{
    fs::path out = dir / "made" / "here";   // created when missing
    ProcessResult r = run_binary({"--headless", "--size", "160x90", "--capture", out.string(), "--frames", "0:2"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"kro00000.bmp", "kro00001.bmp"}));
    EXPECT_EQ(fs::file_size(out / "kro00000.bmp"), 54u + 160u * 90u * 3u);
    // stderr is not a terminal here: no progress line.
    EXPECT_EQ(r.err, "");
}

// Frame n shows the song at n x 40 ms: the file matches a shot of that position,
// at the usual size and at widths whose rows need padding.
TEST_F(CaptureRun, FrameMatchesTheShotOfItsPositionAtUsualAndOddSizes)
{
    for (const char* size : {"1024x768", "1366x768", "1023x767"}) {
        SCOPED_TRACE(size);
        fs::path frames = dir / (std::string("frames_") + size), shots = dir / (std::string("shots_") + size);
        ProcessResult c = run_binary({"--headless", "--size", size, "--capture", frames.string(), "--frames", "24:26"});
        ASSERT_EQ(c.exit_status, 0) << c.err;
        ProcessResult s = run_binary({"--headless", "--size", size, "--shots", shots.string(), "--at", FRAME_25_POSITION});
        ASSERT_EQ(s.exit_status, 0) << s.err;
        ASSERT_EQ(files_in(shots).size(), 1u);
        RgbImage shot = png_decode_file(shots / files_in(shots)[0]);
        std::vector<uint8_t> file = read_file_bytes(frames / "kro00025.bmp");
        ASSERT_GE(file.size(), 54u);
        if (std::string(size) == "1024x768") {
            EXPECT_EQ(file.size(), 2359350u);
            EXPECT_EQ(le_u32(file, 34), 2359296u);
            EXPECT_EQ(le_u32(file, 2), 2359350u);
        }
        RgbImage frame = bmp_decode(file);
        EXPECT_EQ(le_u32(file, 10), 54u) << "the rows follow the header";
        EXPECT_EQ(frame.width, shot.width);
        EXPECT_EQ(frame.height, shot.height);
        EXPECT_TRUE(rgb_rows_reversed(frame) == shot.rgb) << "kro00025.bmp differs from the shot at " << FRAME_25_POSITION;
        // The frame before shows another position: the comparison tells them apart.
        RgbImage before = bmp_decode(read_file_bytes(frames / "kro00024.bmp"));
        EXPECT_FALSE(rgb_rows_reversed(before) == shot.rgb);
    }
}

// A range starting inside the long flight rebuilds the volume feed first, so its
// frames equal those of a run that fed every slice itself (feeding starts at 4800).
TEST_F(CaptureRun, RangeInsideTheVolumeFeedMatchesALongerRun)
{
    fs::path longer = dir / "longer", range = dir / "range";
    ProcessResult a = run_binary({"--headless", "--size", "160x90", "--capture", longer.string(), "--frames", "4795:4935"});
    ASSERT_EQ(a.exit_status, 0) << a.err;
    ProcessResult b = run_binary({"--headless", "--size", "160x90", "--capture", range.string(), "--frames", "4928:4935"});
    ASSERT_EQ(b.exit_status, 0) << b.err;
    std::vector<std::string> names = files_in(range);
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), "kro04928.bmp");
    for (const std::string& name : names) EXPECT_TRUE(read_file_bytes(range / name) == read_file_bytes(longer / name)) << name;
}

// ---------------------------------------------------------------- bad input
TEST(CaptureOptions, BadFrameRangesEndWithOneLineAndStatusTwo)
{
    for (const char* frames : {"5:5", "9:3", "-1:4", "3:-2", "abc", "3:", ":4", "1:2x"}) {
        SCOPED_TRACE(frames);
        ProcessResult r = run_binary({"--headless", "--capture", "/nonexistent/never", "--frames", frames});
        EXPECT_EQ(r.exit_status, 2);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    ProcessResult no_dir = run_binary({"--headless", "--frames", "0:2"});
    EXPECT_EQ(no_dir.exit_status, 2);
    EXPECT_FALSE(fs::exists("/nonexistent/never"));
}

TEST_F(CaptureRun, UnwritableFileIsFatalAndNamesItWhileEarlierFilesStayComplete)
{
    struct Case {
        const char* what;
        void (*block)(const fs::path& second_file);
    };
    const Case cases[] = {
        {"full disk", [](const fs::path& f) { fs::create_symlink("/dev/full", f); }},
        {"cannot be created", [](const fs::path& f) { fs::create_directories(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path out = dir / c.what;
        fs::create_directories(out);
        c.block(out / "kro00001.bmp");
        ProcessResult r = run_binary({"--headless", "--size", "160x90", "--capture", out.string(), "--frames", "0:3"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find((out / "kro00001.bmp").string()), std::string::npos) << r.err;
        EXPECT_EQ(fs::file_size(out / "kro00000.bmp"), 54u + 160u * 90u * 3u);
        EXPECT_FALSE(fs::exists(out / "kro00002.bmp"));
    }
    EXPECT_TRUE(fs::exists("/dev/full") || !fs::exists(dir / "full disk"));
}

TEST_F(CaptureRun, FolderThatCannotBeCreatedIsFatalAndNamed)
{
    std::ofstream(dir / "plain") << "a file, not a folder";
    fs::path out = dir / "plain" / "frames";
    ProcessResult r = run_binary({"--headless", "--size", "160x90", "--capture", out.string(), "--frames", "0:1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- progress
TEST_F(CaptureRun, ProgressLineOnATerminal)
{
    // script gives the run a terminal for its standard streams.
    std::string command = std::string(DRIFTGLOW_BINARY) + " --headless --size 160x90 --capture " + dir.string() +
                          " --frames 0:12";
    ProcessResult r = run_process({"script", "-qec", command, "/dev/null"}, headless_env(), RUN_LIMIT_SECONDS,
                                  DRIFTGLOW_BUILD_DIR);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("frame 11"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("100.0 %"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fps"), std::string::npos);
    EXPECT_NE(r.out.find("left 0:00"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "kro00011.bmp"));
}
