// JPEG textures: decoding, the power-of-two canvas and its scale, alpha files, the
// pixel function, the upload with and without mip levels, and every refusal, on
// fixtures written here with libjpeg and read back from a real GL context.
#include "render/gl_state.h"
#include "render/jpeg_texture.h"
#include "render/loading.h"
#include "render/texture.h"
#include "platform/gl_entry.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/gl_context.h"
#include "support/gl_probe.h"
#include "support/mp3_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Fixtures are drawn from a pixel callback, encoded by write_jpeg and passed by path to
// decode_jpeg or load_jpeg_texture; the decoded rows, or the texels that read_level fetches, are
// then compared with the formula that drew them. Comparisons with a formula allow a few units of
// JPEG loss, while two loads of one file must agree exactly. Damaged inputs are made from a good
// file by truncated_copy and corrupt_copy. Tests that touch textures open the GL context first. A
// refusal is checked in two ways: under OverrideScope the loader returns a 2 x 2 white texture,
// and with the environment variable unset decode_jpeg exits with status 1, so those calls run as
// death tests.
typedef std::function<void(int x, int y, uint8_t* rgb)> PixelSource;

// Writes a JPEG with libjpeg at full quality; components 1 writes greyscale.
std::string write_jpeg(const std::string& name, int width, int height, int components, const PixelSource& source,
                       bool progressive = false)
{
    std::string path = fixture_file_path(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    // jpeg_set_defaults derives the stored colour space and components from this field, so it must
    // be set first.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Must come after jpeg_set_defaults, which clears the scan script, and before
    // jpeg_start_compress, which reads it.
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row((size_t)width * components);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // Three bytes whatever the component count: a greyscale source need only set the
            // first, since the copy loop stops at components.
            uint8_t rgb[3];
            source(x, y, rgb);
            for (int c = 0; c < components; c++) row[(size_t)x * components + c] = rgb[c];
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Needs all image_height rows written, and flushes the last of the data, so it has to run
    // before fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

// Left half red, right half blue, with a green ramp down the rows.
void banded(int x, int y, uint8_t* rgb, int width, int height)
{
    // The halves split by integer division: at width 40, columns 0 to 19 are red and 20 to 39
    // blue.
    rgb[0] = x < width / 2 ? 220 : 20;
    // Stays below 200 and so fits a byte. Row 23 of 24 gives 4600 / 24 = 191; at height 200 the
    // green equals the row number.
    rgb[1] = (uint8_t)(y * 200 / height);
    rgb[2] = x < width / 2 ? 30 : 230;
}

// The probe takes only a level, so it depends on the texture bound here. The binding stays changed
// for the caller.
std::vector<uint8_t> read_level(const Texture* texture, int level)
{
    glBindTexture(GL_TEXTURE_2D, texture->name);
    return probe_level_pixels(level);
}

// Green and alpha stay under the mask while the outer two of the lower three bytes trade places:
// 0xFF1E00DC becomes 0xFFDC001E. Applying it twice gives the input back.
uint32_t swap_red_blue(uint32_t v)
{
    return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

TEST(NextPow2, Table)
{
    // Covers both sides of each edge: 1 and below give 0, exact powers map to themselves, other
    // sizes round up, and anything past 65536 gives 0 again.
    const int cases[][2] = {{-5, 0}, {0, 0}, {1, 0}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {200, 256}, {256, 256},
                            {257, 512}, {300, 512}, {32768, 32768}, {32769, 65536}, {65536, 65536}, {65537, 0}};
    for (const auto& c : cases) EXPECT_EQ(next_pow2(c[0]), c[1]) << c[0];
}

TEST(DecodeJpeg, RgbRowsTopFirstAndGreyscaleAsRgb)
{
    std::string colour = write_jpeg("bands.jpg", 40, 24, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 40, 24); });
    int width = 0, height = 0;
    // The buffer belongs to the caller and is released with std::free.
    uint8_t* rgb = decode_jpeg(colour.c_str(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    EXPECT_NEAR(rgb[0], 220, 4);                              // top-left: red, no green yet
    EXPECT_NEAR(rgb[1], 0, 4);
    // Pixel 23 * 40 + 39 = 959 is the last of 960, so its blue is byte 2879, the final one of the
    // tightly packed buffer.
    EXPECT_NEAR(rgb[(23 * 40 + 39) * 3 + 2], 230, 4);          // bottom-right: blue with green
    EXPECT_NEAR(rgb[(23 * 40 + 39) * 3 + 1], 23 * 200 / 24, 6);
    std::free(rgb);

    // At the last column, 16 * 15 = 240 still fits a byte.
    std::string grey = write_jpeg("grey.jpg", 17, 9, 1, [](int x, int, uint8_t* p) { p[0] = (uint8_t)(x * 15); });
    rgb = decode_jpeg(grey.c_str(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(width * height, 17 * 9);
    for (int i = 0; i < width * height; i++) {
        ASSERT_EQ(rgb[i * 3], rgb[i * 3 + 1]);
        ASSERT_EQ(rgb[i * 3], rgb[i * 3 + 2]);
    }
    EXPECT_NEAR(rgb[16 * 3], 240, 4);
    std::free(rgb);
}

TEST(LoadJpegTexture, CanvasScaleAndWhitePadding)
{
    ASSERT_TRUE(gl_test_context_open());
    std::string path = write_jpeg("canvas.jpg", 300, 200, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 300, 200); });
    // The count carries on from earlier loads, so only the difference across this call means
    // anything.
    int steps_before = loading_steps_drawn();
    Texture* texture = load_jpeg_texture(path.c_str(), nullptr, nullptr, 1, 1, 1, 0);
    EXPECT_EQ(loading_steps_drawn() - steps_before, 1);
    EXPECT_EQ(texture->width, 512);
    EXPECT_EQ(texture->height, 256);
    // The used share of the canvas: 300 / 512 = 0.5859375 across and 200 / 256 = 0.78125 down.
    EXPECT_FLOAT_EQ(texture->scale[0], 0.5859375f);
    EXPECT_FLOAT_EQ(texture->scale[1], 0.78125f);
    EXPECT_FLOAT_EQ(texture->scale[2], 1.0f);
    EXPECT_EQ(texture->flags, 0u);
    GLint bound = 0;
    // Has to be queried before read_level, which binds the texture itself and would hide a load
    // that left something else bound.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, texture->name);

    std::vector<uint8_t> texels = read_level(texture, 0);
    ASSERT_EQ(texels.size(), 512u * 256 * 4);
    // Mismatches are summed so that a bad canvas gives one failure instead of one per byte.
    // Padding must be exactly 255, alpha included, as no JPEG loss touches it.
    int padding_not_white = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++)
            if (x >= 300 || y >= 200)
                for (int c = 0; c < 4; c++) padding_not_white += texels[((size_t)y * 512 + x) * 4 + c] != 255;
    EXPECT_EQ(padding_not_white, 0);
    const uint8_t* first = &texels[0];                       // image row 0 is canvas row 0
    EXPECT_NEAR(first[0], 220, 4);
    EXPECT_NEAR(first[1], 0, 4);
    EXPECT_EQ(first[3], 255);
    // Column 299 of row 199 is the last image pixel, with padding to its right and below, so a
    // shifted or clipped copy shows up here.
    const uint8_t* last = &texels[((size_t)199 * 512 + 299) * 4];
    EXPECT_NEAR(last[2], 230, 4);
    EXPECT_NEAR(last[1], 199, 6);
}

TEST(LoadJpegTexture, ScalesAndStoredFlags)
{
    ASSERT_TRUE(gl_test_context_open());
    std::string path = write_jpeg("square.jpg", 256, 256, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 256, 256); });
    // A 256 x 256 image fills its canvas, so the canvas factor is 1 and the scale arguments come
    // through unchanged, negative ones too. The last row sets every flag bit and expects only
    // 0x08000020 to be kept.
    const struct {
        float s, t, r;
        uint32_t flags;
        float expect[3];
        uint32_t stored;
    } cases[] = {
        {1, 1, 1, 0, {1, 1, 1}, 0},
        {2.0f, 1, 1, 0, {2, 1, 1}, 0},
        {1, -1.0f, 1, 0x20, {1, -1, 1}, 0x20},
        {1, 1, 0.5f, 0xFFFFFFFFu, {1, 1, 0.5f}, 0x08000020u},
    };
    for (const auto& c : cases) {
        Texture* texture = load_jpeg_texture(path.c_str(), nullptr, nullptr, c.s, c.t, c.r, c.flags);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(texture->scale[i], c.expect[i]) << c.flags;
        EXPECT_EQ(texture->flags, c.stored);
        EXPECT_EQ(texture->width, 256);
    }
}

TEST(LoadJpegTexture, MipChainOnlyWithoutTheNoMipmapFlag)
{
    ASSERT_TRUE(gl_test_context_open());
    std::string path = write_jpeg("mips.jpg", 300, 200, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 300, 200); });
    const struct {
        uint32_t flags;
        int last_level_width;   // level 9 of a 512 x 256 chain is 1 x 1
    } cases[] = {{0, 1}, {0x20, 0}};
    for (const auto& c : cases) {
        Texture* texture = load_jpeg_texture(path.c_str(), nullptr, nullptr, 1, 1, 1, c.flags);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        EXPECT_EQ(probe_level_size(9).width, c.last_level_width) << c.flags;
        // Half of 512 is 256. With 0x20 set, level 1 was never created and the probe reports width
        // 0.
        EXPECT_EQ(probe_level_size(1).width, c.flags ? 0 : 256) << c.flags;
    }
}

TEST(LoadJpegTexture, AlphaFilesAndPixelFunction)
{
    ASSERT_TRUE(gl_test_context_open());
    // 64 x 32 is already a power-of-two size, so there is no padding and texel i is pixel i. The
    // largest values, 63 * 4 = 252 and 31 * 8 = 248, fit a byte.
    std::string path = write_jpeg("alpha.jpg", 64, 32, 3, [](int x, int y, uint8_t* p) {
        p[0] = (uint8_t)(x * 4);
        p[1] = (uint8_t)(y * 8);
        p[2] = 100;
    });
    // The same file as colour and alpha: every texel's alpha is its red.
    std::vector<uint8_t> both =
        read_level(load_jpeg_texture(path.c_str(), path.c_str(), nullptr, 1, 1, 1, 0x20), 0);
    for (int i = 0; i < 64 * 32; i++) ASSERT_EQ(both[i * 4 + 3], both[i * 4]) << i;

    // Alpha alone: white texels carrying the alpha file's red.
    std::vector<uint8_t> alone =
        read_level(load_jpeg_texture(nullptr, path.c_str(), nullptr, 1, 1, 1, 0x20), 0);
    for (int i = 0; i < 64 * 32; i++) {
        ASSERT_EQ(alone[i * 4], 255);
        ASSERT_EQ(alone[i * 4 + 2], 255);
        ASSERT_EQ(alone[i * 4 + 3], both[i * 4]) << i;
    }

    // The pixel function sees red in the low byte and alpha in the high byte.
    std::vector<uint8_t> swapped =
        read_level(load_jpeg_texture(path.c_str(), path.c_str(), swap_red_blue, 1, 1, 1, 0x20), 0);
    // Compared with the unswapped load rather than the drawing formula, which lets the match be
    // exact despite JPEG loss.
    for (int i = 0; i < 64 * 32; i++) {
        ASSERT_EQ(swapped[i * 4], both[i * 4 + 2]) << i;
        ASSERT_EQ(swapped[i * 4 + 2], both[i * 4]) << i;
        ASSERT_EQ(swapped[i * 4 + 1], both[i * 4 + 1]) << i;
        ASSERT_EQ(swapped[i * 4 + 3], both[i * 4 + 3]) << i;
    }
}

std::string truncated_copy(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file_bytes(path);
    // libjpeg's stock file source only warns when data runs out and carries on, yet the tests
    // expect this file to be reported as an error.
    bytes.resize(bytes.size() / 2);
    return fixture_bytes_file("truncated.jpg", bytes);
}

std::string corrupt_copy(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file_bytes(path);
    // Bytes 0 and 1, the start-of-image marker, survive, so the file still begins like a JPEG and
    // fails on what follows. The second bound covers files shorter than 200 bytes.
    for (size_t i = 2; i < 200 && i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 37);   // header destroyed
    return fixture_bytes_file("corrupt.jpg", bytes);
}

// Under the developer override every refusal is reported and the call still hands
// back a usable texture; nothing is read or written out of bounds.
TEST(LoadJpegTexture, RefusalsReportAndStillReturnATexture)
{
    ASSERT_TRUE(gl_test_context_open());
    std::string good = write_jpeg("good.jpg", 64, 64, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 64, 64); });
    // Only the width differs from good.jpg and both sizes are powers of two, which leaves the
    // mismatch as the sole reason to refuse the pair.
    std::string other = write_jpeg("other.jpg", 32, 64, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 32, 64); });
    std::string tiny = write_jpeg("tiny.jpg", 1, 8, 3, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 9; });
    std::string truncated = truncated_copy(good);
    std::string corrupt = corrupt_copy(good);
    std::string missing = fixture_file_path("missing.jpg");
    // The paths are borrowed from the strings above, which must outlive the table. Each message is
    // searched for as a substring of stderr.
    const struct {
        const char* colour;
        const char* alpha;
        std::string message;
    } cases[] = {
        {missing.c_str(), nullptr, "error opening file: " + missing},
        {corrupt.c_str(), nullptr, "error decoding JPEG file " + corrupt + ": "},
        {truncated.c_str(), nullptr, "error decoding JPEG file " + truncated + ": "},
        {tiny.c_str(), nullptr, "image size 1 x 8 not supported"},
        {good.c_str(), other.c_str(), "alpha image " + other + " is 32 x 64"},
        {good.c_str(), missing.c_str(), "error opening file: " + missing},
        {nullptr, nullptr, "stoopid"},
    };
    // Must stay alive through the whole loop, because without the override a decoding error ends
    // the process.
    OverrideScope override_fatal;
    for (const auto& c : cases) {
        int steps_before = loading_steps_drawn();
        testing::internal::CaptureStderr();
        Texture* texture = load_jpeg_texture(c.colour, c.alpha, nullptr, 1, 1, 1, 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        ASSERT_NE(texture, nullptr);
        // A refused load still counts as one loading step, just like a successful one.
        EXPECT_EQ(loading_steps_drawn() - steps_before, 1);
        EXPECT_EQ(texture->width, 2);
        std::vector<uint8_t> texels = read_level(texture, 0);
        // 2 x 2 texels of 4 bytes, which also pins the height of the fallback.
        ASSERT_EQ(texels.size(), 16u);
        for (uint8_t v : texels) EXPECT_EQ(v, 255);
    }
}

TEST(DecodeJpeg, DamagedFileEndsTheRunWithAReportNamingIt)
{
    std::string good = write_jpeg("good2.jpg", 64, 64, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 64, 64); });
    std::string corrupt = corrupt_copy(good);
    std::string truncated = truncated_copy(good);
    // The death test's child inherits this environment, so the variable has to be gone before the
    // calls below.
    unsetenv("FUCK_MORX");
    int width, height;
    // The exit happens in a child process and the test goes on. The closing .+ requires some
    // reason after the file name.
    EXPECT_EXIT(decode_jpeg(corrupt.c_str(), &width, &height), testing::ExitedWithCode(1),
                "error decoding JPEG file .*corrupt.jpg: .+");
    EXPECT_EXIT(decode_jpeg(truncated.c_str(), &width, &height), testing::ExitedWithCode(1),
                "error decoding JPEG file .*truncated.jpg: .+");
}

// A progressive file whose header claims 30000 x 30000 would have libjpeg hold
// 5 GB of coefficients for a few hundred bytes of data: it is refused from the
// header, with the size it claims. A progressive file of a usable size decodes.
TEST(DecodeJpeg, ProgressiveHeaderClaimingAHugeImageIsRefusedBeforeDecoding)
{
    std::string small = write_jpeg("progressive.jpg", 32, 16, 3, [](int x, int y, uint8_t* p) { banded(x, y, p, 32, 16); },
                                   true);
    int width = 0, height = 0;
    uint8_t* rgb = decode_jpeg(small.c_str(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    std::free(rgb);

    // The frame header (SOF2): marker, length, precision, then height and width.
    std::vector<uint8_t> bytes = read_file_bytes(small);
    // Zero can mean "not found" because a JPEG opens with FF D8, so no frame header starts there.
    // The loop bound keeps the size bytes up to sof + 8 inside the buffer.
    size_t sof = 0;
    for (size_t i = 0; i + 9 < bytes.size() && !sof; i++)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) sof = i;
    ASSERT_NE(sof, 0u) << "no progressive frame header";
    for (size_t at : {sof + 5, sof + 7}) {
        // JPEG stores sizes high byte first: 30000 is 0x7530, written as 0x75 then 0x30.
        bytes[at] = 30000 >> 8;
        bytes[at + 1] = 30000 & 0xFF;
    }
    std::string huge = fixture_file_path("progressive_huge.jpg");
    std::FILE* out = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // Closing flushes the patched bytes to disk before the child process opens the file.
    std::fclose(out);
    unsetenv("FUCK_MORX");
    EXPECT_EXIT(decode_jpeg(huge.c_str(), &width, &height), testing::ExitedWithCode(1),
                "error decoding JPEG file .*progressive_huge.jpg: a progressive image of 30000 x 30000 needs 5150 MB");
}

}  // namespace
