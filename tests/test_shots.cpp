// Shots: PNG writing, the files a shots run leaves, and a shot in the volume
// feed matching the frame a capture run shows at the same position.
#include "core/capture.h"
#include "core/run_state.h"
#include "core/shots.h"
#include "core/timeline.h"
#include "music/song_clock.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/precalc.h"
#include "scenes/volume_feed.h"
#include "support/fixtures.h"
#include "support/gl_probe.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 256;
constexpr int HEIGHT = 144;

struct PngImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;   // top row first, as PNG stores it
};

PngImage read_png(const std::string& path)
{
    PngImage image;
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return PngImage{};
    image.width = int(png.width);
    image.height = int(png.height);
    return image;
}

std::filesystem::path fresh_dir(const char* name)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("driftglow_shots_" + std::string(name));
    std::filesystem::remove_all(dir);
    return dir;
}

// ---------------------------------------------------------------- PNG files
TEST(ShotFiles, PngHoldsTheRowsTopFirst)
{
    std::filesystem::path dir = fresh_dir("png");
    std::filesystem::create_directories(dir);
    const uint8_t bottom_first[] = {1, 2, 3, 4, 5, 6, 7, 8, 9,          // bottom row
                                    10, 11, 12, 13, 14, 15, 16, 17, 18};  // top row
    std::string path = (dir / "rows.png").string();
    ASSERT_EQ(write_png_rgb(path.c_str(), bottom_first, 3, 2), 1);
    PngImage image = read_png(path);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb[0], 10);
    EXPECT_EQ(image.rgb[8], 18);
    EXPECT_EQ(image.rgb[9], 1);
    EXPECT_EQ(image.rgb[17], 9);
    std::filesystem::remove_all(dir);
}

TEST(ShotFiles, BadRequestsWriteNothing)
{
    std::filesystem::path dir = fresh_dir("bad");
    const uint8_t pixel[3] = {1, 2, 3};
    const struct {
        std::string path;
        const uint8_t* pixels;
        int width, height;
    } cases[] = {
        {(dir / "missing" / "a.png").string(), pixel, 1, 1},   // no such folder
        {(dir / "b.png").string(), nullptr, 1, 1},
        {(dir / "c.png").string(), pixel, 0, 1},
        {(dir / "d.png").string(), pixel, 1, -1},
    };
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        EXPECT_EQ(write_png_rgb(c.path.c_str(), c.pixels, c.width, c.height), 0) << c.path;
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- shots of the production
class Shots : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fixture_gl_production(WIDTH, HEIGHT), 1);
    }
};

TEST_F(Shots, WritesOneNamedFilePerPositionIntoANewFolder)
{
    std::filesystem::path dir = fresh_dir("run") / "nested";
    const float positions[] = {1.0f, 3.5f, 40.0f};
    ASSERT_EQ(shots_prepare(dir.string().c_str(), positions, 3), 1);
    ASSERT_EQ(shots_run(dir.string().c_str(), positions, 3), 0);
    const char* names[] = {"at_1.000.png", "at_3.500.png", "at_40.000.png"};
    for (const char* name : names) {
        PngImage image = read_png((dir / name).string());
        EXPECT_EQ(image.width, WIDTH) << name;
        EXPECT_EQ(image.height, HEIGHT) << name;
    }
    EXPECT_EQ(rt_stack_depth(), 0);
    std::filesystem::remove_all(dir.parent_path());
}

// A shot inside the volume feed must show what a capture run shows: the same
// slices in the volume and the same slice counter. The capture is replayed from
// an empty volume over the 128 frames that reach the shot's frame.
TEST_F(Shots, VolumeFeedShotMatchesTheCaptureFrame)
{
    const int frame = 5170;   // t = 28.004 patterns, well inside the feed
    float t = position_at_frame(frame, CAPTURE_FRAME_MS);
    ASSERT_TRUE(feeds_volume(t));
    int feeding_before = 0;
    for (int j = 0; j < frame - 127; j++) {
        float tj = position_at_frame(j, CAPTURE_FRAME_MS);
        feeding_before += feeds_volume(tj);
    }
    volume_clear(feeding_before % 128);
    for (int j = frame - 127; j <= frame; j++) timeline_render(position_at_frame(j, CAPTURE_FRAME_MS));
    std::vector<uint8_t> expected = probe_pixels(WIDTH, HEIGHT, GL_RGB);
    int expected_slice = volume_slice();

    volume_clear(77);   // whatever counter an earlier shot left behind
    std::filesystem::path dir = fresh_dir("feed");
    ASSERT_EQ(shots_prepare(dir.string().c_str(), &t, 1), 1);
    ASSERT_EQ(shots_run(dir.string().c_str(), &t, 1), 0);
    EXPECT_EQ(volume_slice(), expected_slice);
    PngImage image = read_png((dir / shot_file_name(t)).string());
    ASSERT_EQ(image.width, WIDTH);
    ASSERT_EQ(image.height, HEIGHT);
    int differing = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int i = 0; i < WIDTH * 3; i++)
            differing += image.rgb[size_t(HEIGHT - 1 - y) * WIDTH * 3 + i] != expected[size_t(y) * WIDTH * 3 + i];
    EXPECT_EQ(differing, 0);
    std::filesystem::remove_all(dir);
}

// Shots into the working folder given as "." name it by its whole path in their
// messages; a folder given otherwise is named as it was given.
TEST_F(Shots, MessagesNameTheWorkingFolderByItsWholePath)
{
    std::filesystem::path dir = fresh_dir("messages");
    std::filesystem::create_directories(dir);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string here = std::filesystem::current_path().string();
    report_enable_boxes(0);
    const float position = 1.0f;
    const struct {
        const char* folder;
        std::string shown;
    } cases[] = {{".", here}, {"./", here}, {"given", "given"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::path taken = dir / c.folder / "at_1.000.png";
        std::filesystem::create_directories(taken);   // a folder where the shot should go
        ASSERT_EQ(shots_prepare(c.folder, &position, 1), 1);
        std::string err;
        {
            OverrideScope override_on;   // the report returns instead of ending the process
            testing::internal::CaptureStderr();
            EXPECT_EQ(shots_run(c.folder, &position, 1), 1);
            err = testing::internal::GetCapturedStderr();
        }
        std::filesystem::remove_all(taken);
        EXPECT_NE(err.find("Cannot write the shot " + c.shown + "/at_1.000.png: Is a directory\n"), std::string::npos) << err;
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

// The real binary: headless, the shots at the given positions, status 0.
TEST(ShotsBinary, HeadlessRunWritesTheShotsAndEndsWithZero)
{
    std::filesystem::path dir = fresh_dir("binary");
    ProcessResult result = run_process({DRIFTGLOW_BINARY, "--headless", "--size", "320x180", "--shots",
                                        dir.string(), "--at", "2,20.25"},
                                       {}, 120.0, DRIFTGLOW_BUILD_DIR);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_png((dir / "at_2.000.png").string()).width, 320);
    EXPECT_EQ(read_png((dir / "at_20.250.png").string()).height, 180);
    std::filesystem::remove_all(dir);
}

}  // namespace
