// Capture files in process: the 54 header bytes for usual and odd widths, rows
// decoded with the standard BMP layout, failures that leave no partial file, and
// the frame read back from a real GL context.
#include "core/capture.h"
#include "core/run_state.h"
#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "platform/system.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/gl_context.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers
static std::vector<uint8_t> pattern(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t((i * 7 + i / 3) & 0xFF);
    return rgb;
}

class CaptureFiles : public FolderTest {};

// ---------------------------------------------------------------- header
TEST(CaptureHeader, FieldsForUsualAndOddWidths)
{
    struct Case {
        int width, height;
        uint32_t image_size;
    };
    const Case cases[] = {
        {1024, 768, 2359296},        // multiple of 4: rows packed, the usual sizes
        {640, 360, 640 * 360 * 3},
        {1366, 768, 4100u * 768},    // 4098 bytes of pixels padded to 4100
        {1023, 767, 3072u * 767},    // 3069 padded to 3072
        {1, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> h(BMP_HEADER_SIZE, 0xEE);
        bmp_header(h.data(), c.width, c.height);
        EXPECT_EQ(h[0], 0x42);
        EXPECT_EQ(h[1], 0x4D);
        EXPECT_EQ(le_u32(h, 2), 54 + c.image_size);
        EXPECT_EQ(le_u32(h, 6), 0u);   // both reserved words
        EXPECT_EQ(le_u32(h, 10), 54u);
        EXPECT_EQ(le_u32(h, 14), 40u);
        EXPECT_EQ(int32_t(le_u32(h, 18)), c.width);
        EXPECT_EQ(int32_t(le_u32(h, 22)), c.height);
        EXPECT_EQ(le_u16(h, 26), 1);
        EXPECT_EQ(le_u16(h, 28), 24);
        EXPECT_EQ(le_u32(h, 30), 0u);
        EXPECT_EQ(le_u32(h, 34), c.image_size);
        for (size_t at = 38; at < 54; at++) EXPECT_EQ(h[at], 0) << "byte " << at;
    }
}

// ---------------------------------------------------------------- files
TEST_F(CaptureFiles, RowsDecodeBackForEveryWidthAndPaddingIsZero)
{
    for (int width : {1, 2, 3, 4, 5, 7, 13}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 3;
        std::vector<uint8_t> rgb = pattern(width, height);
        fs::path path = dir / "rows.bmp";
        ASSERT_EQ(write_bmp(path.c_str(), rgb.data(), width, height), 1);
        std::vector<uint8_t> file = read_file_bytes(path);
        ASSERT_EQ(file.size(), size_t(le_u32(file, 2)));
        RgbImage bmp = bmp_decode(file);
        EXPECT_EQ(bmp.rgb, rgb);
        for (uint8_t b : bmp.padding) EXPECT_EQ(b, 0);
        // Blue first on disk: the first pixel's bytes are reversed.
        EXPECT_EQ(file[54], rgb[2]);
        EXPECT_EQ(file[56], rgb[0]);
    }
}

TEST_F(CaptureFiles, ExistingFileIsOverwritten)
{
    fs::path path = dir / "kro00000.bmp";
    std::ofstream(path) << std::string(100000, 'x');
    std::vector<uint8_t> rgb = pattern(4, 2);
    ASSERT_EQ(write_bmp(path.c_str(), rgb.data(), 4, 2), 1);
    EXPECT_EQ(fs::file_size(path), 54u + 24u);
    EXPECT_EQ(bmp_decode(read_file_bytes(path)).rgb, rgb);
}

TEST_F(CaptureFiles, FailuresReportZeroAndLeaveNoPartialFile)
{
    std::vector<uint8_t> rgb = pattern(8, 8);
    fs::create_directories(dir / "taken.bmp");   // a folder where the file should go
    EXPECT_EQ(write_bmp((dir / "taken.bmp").c_str(), rgb.data(), 8, 8), 0);
    EXPECT_EQ(write_bmp((dir / "missing" / "a.bmp").c_str(), rgb.data(), 8, 8), 0);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(write_bmp(nullptr, rgb.data(), 8, 8), 0);
    EXPECT_EQ(write_bmp((dir / "zero.bmp").c_str(), rgb.data(), 0, 8), 0);
    EXPECT_FALSE(fs::exists(dir / "zero.bmp"));
    // A full disk: the write fails at the end and the device itself stays.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(write_bmp("/dev/full", rgb.data(), 8, 8), 0);
        struct stat info;
        ASSERT_EQ(stat("/dev/full", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

// ---------------------------------------------------------------- read back from GL
// Four coloured quadrants (so that rows and columns are both checked) at a size
// whose rows are not a multiple of 4 bytes.
static void draw_quadrants(int width, int height)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width / 2 + 1, height / 3);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(width / 3, height / 2, width - width / 3, height - height / 2);
    glClearColor(0.0f, 1.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

TEST_F(CaptureFiles, SavedFramesMatchTheBackBufferAtOddSizes)
{
    struct Size {
        int width, height;
    };
    for (Size s : {Size{1366, 768}, Size{1023, 767}, Size{1024, 768}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        ASSERT_EQ(gl_test_context_open(s.width, s.height), 1);
        ASSERT_EQ(capture_prepare(dir.c_str(), 7, -1), 1);
        draw_quadrants(s.width, s.height);
        std::vector<uint8_t> expected = probe_pixels(s.width, s.height, GL_RGB);
        save_frame_bmp();
        EXPECT_EQ(capture_next_file_index(), 8);
        std::vector<uint8_t> file = read_file_bytes(dir / "kro00007.bmp");
        RgbImage bmp = bmp_decode(file);
        EXPECT_EQ(bmp.width, s.width);
        EXPECT_EQ(bmp.height, s.height);
        EXPECT_TRUE(bmp.rgb == expected) << "pixels differ from the back buffer";
        EXPECT_EQ(probe_int(GL_PACK_ALIGNMENT), 4) << "the pack alignment is restored";
        gl_test_context_swap();
    }
}

TEST_F(CaptureFiles, RangeStartsAtItsFirstFrameAndRequestsQuitAfterTheLast)
{
    ASSERT_EQ(gl_test_context_open(64, 48), 1);
    fs::path sub = dir / "new" / "folder";
    ASSERT_EQ(capture_prepare(sub.c_str(), 100000, 100002), 1);
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(capture_next_frame(), 100000);
    quit_requests.store(0);
    draw_quadrants(64, 48);
    save_frame_bmp();
    EXPECT_EQ(quit_requests.load(), 0);
    save_frame_bmp();
    EXPECT_GT(quit_requests.load(), 0);
    quit_requests.store(0);
    // Six digits from 100000 on, named after the frame number.
    EXPECT_TRUE(fs::exists(sub / "kro100000.bmp"));
    EXPECT_TRUE(fs::exists(sub / "kro100001.bmp"));
    EXPECT_EQ(fs::file_size(sub / "kro100000.bmp"), 54u + 64u * 48u * 3u);
    capture_prepare(nullptr, 0, -1);
}

TEST_F(CaptureFiles, UnderTheOverrideAFailedFileKeepsTheNumbering)
{
    ASSERT_EQ(gl_test_context_open(64, 48), 1);
    report_enable_boxes(0);
    ASSERT_EQ(capture_prepare(dir.c_str(), 0, -1), 1);
    fs::create_directories(dir / "kro00001.bmp");
    draw_quadrants(64, 48);
    std::string err;
    {
        OverrideScope override_on;   // the report returns instead of ending the process
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; i++) save_frame_bmp();
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(err.find((dir / "kro00001.bmp").string()), std::string::npos) << err;
    EXPECT_EQ(capture_next_file_index(), 3);
    EXPECT_EQ(fs::file_size(dir / "kro00000.bmp"), 54u + 64u * 48u * 3u);
    EXPECT_EQ(fs::file_size(dir / "kro00002.bmp"), 54u + 64u * 48u * 3u);
    capture_prepare(nullptr, 0, -1);
}

// The tail "dw" gives no folder: the files go to the working directory.
TEST_F(CaptureFiles, WithoutAFolderFilesGoToTheWorkingDirectory)
{
    ASSERT_EQ(gl_test_context_open(64, 48), 1);
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    ASSERT_EQ(capture_prepare(nullptr, 0, -1), 1);
    draw_quadrants(64, 48);
    save_frame_bmp();
    save_frame_bmp();
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(dir / "kro00000.bmp"));
    EXPECT_TRUE(fs::exists(dir / "kro00001.bmp"));
    EXPECT_EQ(capture_next_file_index(), 2);
}

// Without a folder (the tail "dw") or in one given as ".", messages name the
// working folder by its whole path: "." or a bare file name says nothing of where
// the files are. A folder given otherwise is named as it was given.
TEST_F(CaptureFiles, MessagesNameTheWorkingFolderByItsWholePath)
{
    ASSERT_EQ(gl_test_context_open(64, 48), 1);
    report_enable_boxes(0);
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    const std::string here = fs::current_path().string();
    const struct {
        const char* folder;
        std::string shown;
    } cases[] = {{nullptr, here}, {".", here}, {"./", here}, {"given", "given"}, {"given/../given", "given/../given"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "no folder");
        fs::path files = c.folder ? dir / c.folder : dir;
        fs::remove_all(dir / "given");
        fs::remove(dir / "kro00001.bmp");
        fs::create_directories(files / "kro00000.bmp");   // a folder where the first file should go
        ASSERT_EQ(capture_prepare(c.folder, 0, 3), 1);
        draw_quadrants(64, 48);
        std::string err;
        {
            OverrideScope override_on;   // the report returns instead of ending the process
            testing::internal::CaptureStderr();
            save_frame_bmp();
            save_frame_bmp();
            quit_signal.store(QUIT_SIGINT);
            EXPECT_EQ(capture_result(), 128 + QUIT_SIGINT);
            err = testing::internal::GetCapturedStderr();
        }
        quit_signal.store(0);
        fs::remove_all(files / "kro00000.bmp");
        EXPECT_NE(err.find("Cannot write the capture file " + c.shown + "/kro00000.bmp: Is a directory\n"), std::string::npos) << err;
        EXPECT_NE(err.find("driftglow: stopped by SIGINT after frame 1; " + c.shown + " holds kro00000.bmp to kro00001.bmp (2 of the 3 frames of 0:3)\n"),
                  std::string::npos) << err;
        EXPECT_TRUE(fs::exists(files / "kro00001.bmp"));
    }
    fs::current_path(previous);
    capture_prepare(nullptr, 0, -1);
}

// ---------------------------------------------------------------- the clock
// The frame counter alone is the clock: frame n shows song time n x 40 ms
// whatever the machine's speed, and each call counts one frame as begun.
TEST(CaptureClock, StepsFortyMillisecondsFromTheRangesFirstFrame)
{
    const struct {
        int frame;
        float t;
    } cases[] = {{0, 0.0f}, {25, 0.13541667f}, {1, float(40.0 * 130.0 / 960000.0)}};
    for (const auto& c : cases) {
        capture_prepare(nullptr, c.frame, -1);
        EXPECT_FLOAT_EQ(capture_clock(), c.t) << "frame " << c.frame;
        EXPECT_EQ(capture_next_frame(), c.frame + 1);
    }
    capture_prepare(nullptr, 0, -1);
}
