// The generated pictures: every file the production reads exists, is a baseline
// colour JPEG of the intended size and decodes through the production's own
// decoder; the grey layers, the v5 mask and the density slices have the
// properties the scenes rely on; the dialog picture is a 320 x 100 RGB PNG; and
// the generator gives the same bytes on every run and fails loudly.
#include "render/jpeg_texture.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string DATA_DIR = std::string(DRIFTGLOW_BUILD_DIR) + "/data";
const std::string MAKE_IMAGES = std::string(DRIFTGLOW_BUILD_DIR) + "/make_images";

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;   // 3 bytes per pixel, top row first
};

struct JpegHeader {
    int ok = 0;
    int width = 0, height = 0;
    int components = 0;
    int progressive = 0;
};

struct HeaderError {
    jpeg_error_mgr manager;
    jmp_buf escape;
};

void header_error_exit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<HeaderError*>(info->err)->escape, 1);
}

// Header only, with an error manager that returns instead of ending the test.
JpegHeader read_jpeg_header(const std::string& path)
{
    JpegHeader header;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return header;
    jpeg_decompress_struct info;
    HeaderError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = header_error_exit;
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return header;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    header = {1, static_cast<int>(info.image_width), static_cast<int>(info.image_height), info.num_components,
              info.progressive_mode ? 1 : 0};
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return header;
}

// Pixels through the production's decoder, as the program reads them.
Picture decode(const std::string& path)
{
    Picture picture;
    // A missing file fails the test's size checks instead of ending the process.
    if (access(path.c_str(), R_OK) != 0) return picture;
    uint8_t* pixels = decode_jpeg(path.c_str(), &picture.width, &picture.height);
    if (!pixels) return picture;
    picture.rgb.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 3);
    std::free(pixels);
    return picture;
}

int is_power_of_two(int n) { return n >= 2 && (n & (n - 1)) == 0; }

std::vector<int> grey_values(const Picture& p)
{
    std::vector<int> values;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) values.push_back((p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2]) / 3);
    return values;
}

int percentile(std::vector<int> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

std::string slice_name(int m) { return "dens/po" + std::to_string(66 + 8 * m) + ".jpg"; }

std::vector<char> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value the opening scene computes for a sample: the mean of the channels.
float sample_value(const Picture& p, int x, int y)
{
    const uint8_t* c = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    float r = c[0] / 255.0f, g = c[1] / 255.0f, b = c[2] / 255.0f;
    return (r + g + b) / 3.0f;
}

struct FileCase {
    const char* name;
    int width, height;
};

const FileCase JPEG_FILES[] = {
    {"plasma.jpg", 256, 256},     {"v1.jpg", 128, 128},      {"v2.jpg", 128, 128},
    {"v3.jpg", 128, 128},         {"puu0.jpg", 256, 256},    {"puu1.jpg", 256, 256},
    {"puu2.jpg", 256, 256},       {"gray1.jpg", 512, 512},   {"gray2.jpg", 512, 512},
    {"gray3.jpg", 512, 512},      {"gray4.jpg", 512, 512},   {"gray5.jpg", 512, 512},
    {"gray6.jpg", 512, 512},      {"v5.jpg", 512, 512},      {"waterscroller.jpg", 256, 256},
    {"empty.jpg", 64, 64},        {"snow1_disp.jpg", 256, 256}, {"sky2.jpg", 256, 128},
};

}   // namespace

TEST(ImageFiles, EveryPictureIsABaselineColourJpegOfItsSize)
{
    std::vector<FileCase> cases(std::begin(JPEG_FILES), std::end(JPEG_FILES));
    std::vector<std::string> slice_names;
    for (int m = 0; m < 21; ++m) slice_names.push_back(slice_name(m));
    for (const std::string& name : slice_names) cases.push_back({name.c_str(), 256, 256});
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = DATA_DIR + "/" + c.name;
        JpegHeader header = read_jpeg_header(path);
        ASSERT_TRUE(header.ok);
        EXPECT_EQ(header.components, 3);
        EXPECT_EQ(header.progressive, 0);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        // Power-of-two sizes need no padding on the texture canvas.
        EXPECT_TRUE(is_power_of_two(header.width) && is_power_of_two(header.height));
        Picture picture = decode(path);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
    // The loop ends before k = 234: no such slice is made.
    struct stat info;
    EXPECT_NE(stat((DATA_DIR + "/dens/po234.jpg").c_str(), &info), 0);
}

TEST(GreyLayers, AreGreyWithFullRangeFineDetailAndTheirOwnCharacter)
{
    std::vector<std::vector<int>> layers;
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        Picture p = decode(DATA_DIR + "/gray" + std::to_string(n) + ".jpg");
        ASSERT_EQ(p.width, 512);
        int worst_chroma = 0;
        for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
            worst_chroma = std::max({worst_chroma, std::abs(p.rgb[i] - p.rgb[i + 1]), std::abs(p.rgb[i + 1] - p.rgb[i + 2])});
        EXPECT_LE(worst_chroma, 2);
        std::vector<int> values = grey_values(p);
        EXPECT_LE(percentile(values, 0.01), 25);
        EXPECT_GE(percentile(values, 0.99), 230);
        // Texel-to-texel variation: the layers are magnified, so they need grain.
        double step = 0.0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x + 1 < 512; ++x) step += std::abs(values[y * 512 + x + 1] - values[y * 512 + x]);
        EXPECT_GE(step / (512.0 * 511.0), 3.0);
        // The deepest zoom shows the middle: it must not be flat there.
        int lo = 255, hi = 0;
        for (int y = 248; y < 264; ++y)
            for (int x = 248; x < 264; ++x) {
                lo = std::min(lo, values[y * 512 + x]);
                hi = std::max(hi, values[y * 512 + x]);
            }
        EXPECT_GE(hi - lo, 40);
        layers.push_back(values);
    }
    for (size_t a = 0; a < layers.size(); ++a)
        for (size_t b = a + 1; b < layers.size(); ++b) {
            double difference = 0.0;
            for (size_t i = 0; i < layers[a].size(); ++i) difference += std::abs(layers[a][i] - layers[b][i]);
            EXPECT_GE(difference / static_cast<double>(layers[a].size()), 30.0) << "gray" << a + 1 << " vs gray" << b + 1;
        }
}

TEST(ColourTextures, V5RedCarriesAMaskAndEmptyIsBlack)
{
    Picture v5 = decode(DATA_DIR + "/v5.jpg");
    ASSERT_EQ(v5.width, 512);
    size_t clear = 0, solid = 0, colourful = 0, pixels = v5.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        int r = v5.rgb[i * 3], g = v5.rgb[i * 3 + 1], b = v5.rgb[i * 3 + 2];
        clear += r < 64;
        solid += r > 192;
        colourful += std::max({r, g, b}) - std::min({r, g, b}) > 80;
    }
    // Both ends of the alpha are well represented, and the picture is colour, not grey.
    EXPECT_GE(clear, pixels / 8);
    EXPECT_GE(solid, pixels / 8);
    EXPECT_GE(colourful, pixels / 2);

    Picture empty = decode(DATA_DIR + "/empty.jpg");
    EXPECT_EQ(percentile(grey_values(empty), 1.0), 0);
}

// The ice on the opening scene's cubes is seen minified to 10-25 pixels a face:
// it must keep a dark frame and large bright and dark facets at that size, in
// cool colours with white highlights.
TEST(ColourTextures, SnowReadsAsAFramedIceFaceWhenMinified)
{
    Picture snow = decode(DATA_DIR + "/snow1_disp.jpg");
    ASSERT_EQ(snow.width, 256);
    ASSERT_EQ(snow.height, 256);
    std::vector<int> values = grey_values(snow);
    EXPECT_GE(percentile(values, 0.99), 230);   // white highlights
    EXPECT_LE(percentile(values, 0.01), 60);    // deep shadow

    // Cool: blue well above red over the whole face.
    double red = 0.0, blue = 0.0;
    for (size_t i = 0; i + 2 < snow.rgb.size(); i += 3) {
        red += snow.rgb[i];
        blue += snow.rgb[i + 2];
    }
    EXPECT_GE((blue - red) / static_cast<double>(values.size()), 25.0);

    // The frame: the outermost texels are far darker than the face inside the bevel.
    double rim = 0.0, inside = 0.0;
    int rim_count = 0, inside_count = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            int edge = std::min({x, y, 255 - x, 255 - y});
            if (edge < 6) {
                rim += values[y * 256 + x];
                ++rim_count;
            } else if (edge >= 40) {
                inside += values[y * 256 + x];
                ++inside_count;
            }
        }
    EXPECT_GE(inside / inside_count - rim / rim_count, 80.0);

    // Minified as a 16 x 16 mip level: the boxes still differ strongly, so a
    // small face shows its facets instead of one flat colour.
    std::vector<int> boxes;
    for (int by = 0; by < 16; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            int sum = 0;
            for (int y = by * 16; y < by * 16 + 16; ++y)
                for (int x = bx * 16; x < bx * 16 + 16; ++x) sum += values[y * 256 + x];
            boxes.push_back(sum / 256);
        }
    double mean = 0.0, spread = 0.0;
    for (int b : boxes) mean += b;
    mean /= static_cast<double>(boxes.size());
    for (int b : boxes) spread += (b - mean) * (b - mean);
    EXPECT_GE(std::sqrt(spread / static_cast<double>(boxes.size())), 30.0);
    EXPECT_GE(percentile(boxes, 0.95) - percentile(boxes, 0.05), 100);
}

struct TilingCase {
    const char* name;
    int across;   // repeats left to right
    int down;     // repeats top to bottom
};

// The ray casts and the repeated sky sample with wrap-around: the step across
// the picture's border must look like any step inside it.
TEST(ColourTextures, RepeatedPicturesWrapWithoutASeam)
{
    const TilingCase cases[] = {
        {"gray1.jpg", 1, 1}, {"gray2.jpg", 1, 1}, {"gray3.jpg", 1, 1}, {"gray4.jpg", 1, 1},
        {"gray5.jpg", 1, 1}, {"gray6.jpg", 1, 1}, {"v5.jpg", 1, 1},    {"snow1_disp.jpg", 1, 1},
        {"waterscroller.jpg", 1, 1}, {"sky2.jpg", 1, 0},
    };
    for (const TilingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = decode(DATA_DIR + "/" + c.name);
        ASSERT_GT(p.width, 0);
        auto at = [&](int x, int y, int k) { return static_cast<int>(p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + k]); };
        double inside_x = 0.0, inside_y = 0.0, seam_x = 0.0, seam_y = 0.0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    int right = at((x + 1) % p.width, y, k) - at(x, y, k);
                    int below = at(x, (y + 1) % p.height, k) - at(x, y, k);
                    (x + 1 == p.width ? seam_x : inside_x) += std::abs(right);
                    (y + 1 == p.height ? seam_y : inside_y) += std::abs(below);
                }
        inside_x /= 3.0 * (p.width - 1) * p.height;
        inside_y /= 3.0 * p.width * (p.height - 1);
        seam_x /= 3.0 * p.height;
        seam_y /= 3.0 * p.width;
        if (c.across) {
            EXPECT_LE(seam_x, 2.0 * inside_x + 2.0);
        }
        if (c.down) {
            EXPECT_LE(seam_y, 2.0 * inside_y + 2.0);
        }
    }
}

// Samples every 8th texel as the opening scene does: near-black samples become
// large cubes, bright ones the core, everything in between is not drawn.
struct SliceCensus {
    size_t total = 0;
    size_t black = 0;            // full-size large cubes at every limit
    size_t breathing = 0;        // between the lowest and highest limit: they pulse
    size_t breathing_near = 0;   // ...of which beside a black sample
    size_t mid_grey = 0;         // never drawn, but too bright for the dim haze
    size_t black_in_middle = 0;  // black samples in front of or behind the core
    size_t worst_black = 0;      // darkest sample of any black clump, in 8-bit steps of the mean
};

// Samples on the 32 x 32 x 21 lattice, as the opening scene reads them.
std::vector<std::vector<float>> lattice_values()
{
    std::vector<std::vector<float>> slices;
    for (int m = 0; m < 21; ++m) {
        Picture p = decode(DATA_DIR + "/" + slice_name(m));
        std::vector<float> values;
        if (p.width == 256 && p.height == 256)
            for (int y = 0; y < 256; y += 8)
                for (int x = 0; x < 256; x += 8) values.push_back(sample_value(p, x, y));
        slices.push_back(values);
    }
    return slices;
}

TEST(DensitySlices, BlackCubesFormALooseCloudWithBreathingRimsAroundAClearMiddle)
{
    const float lowest_limit = 0.01f, highest_limit = 0.024f;
    std::vector<std::vector<float>> slices = lattice_values();
    for (const auto& s : slices) ASSERT_EQ(s.size(), 1024u);
    auto black_at = [&](int m, int row, int column) {
        if (m < 0 || m >= 21 || row < 0 || row >= 32 || column < 0 || column >= 32) return false;
        return slices[m][row * 32 + column] <= lowest_limit;
    };
    SliceCensus census;
    for (int m = 0; m < 21; ++m)
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 32; ++column) {
                float v = slices[m][row * 32 + column];
                ++census.total;
                census.mid_grey += v >= 0.25f && v < 0.7460784f;
                if (v <= lowest_limit) {
                    ++census.black;
                    census.worst_black = std::max(census.worst_black, static_cast<size_t>(std::lround(v * 255.0f)));
                    float du = column / 32.0f - 0.5f, dv = row / 32.0f - 0.5f;
                    census.black_in_middle += du * du + dv * dv < 0.2f * 0.2f;
                } else if (v <= highest_limit) {
                    ++census.breathing;
                    int near = 0;
                    for (int dm = -1; dm <= 1; ++dm)
                        for (int dr = -2; dr <= 2; ++dr)
                            for (int dc = -2; dc <= 2; ++dc) near |= black_at(m + dm, row + dr, column + dc);
                    census.breathing_near += near;
                }
            }
    // A cloud with air between its cubes: some hundreds of black samples, far
    // from a solid block.
    EXPECT_GE(census.black, 200u);
    EXPECT_LE(census.black, census.total * 8 / 100);
    // Compression must not lift a black clump's samples up to the lowest limit
    // (2.55 steps): they stay full-size cubes all the time.
    EXPECT_LE(census.worst_black, 2u);
    // A few hundred pulsing samples, mostly on the rims of black clumps.
    EXPECT_GE(census.breathing, 100u);
    EXPECT_LE(census.breathing, census.total / 20);
    EXPECT_GE(census.breathing_near * 10, census.breathing * 7);
    // The core is seen through the middle: no large cube sits in front of it.
    EXPECT_EQ(census.black_in_middle, 0u);
    EXPECT_LE(census.mid_grey, census.total / 50);
}

// The core: a few dozen bright samples per slice, a sharp step from the empty
// range, and a different cut in every slice.
TEST(DensitySlices, CoreIsASharpShapeThatChangesFromSliceToSlice)
{
    std::vector<std::vector<float>> slices = lattice_values();
    std::vector<std::vector<int>> core_sets;
    size_t near_core = 0;
    for (int m = 0; m < 21; ++m) {
        SCOPED_TRACE(slice_name(m));
        ASSERT_EQ(slices[m].size(), 1024u);
        std::vector<int> core;
        for (int i = 0; i < 1024; ++i) {
            float v = slices[m][i];
            if (v >= 0.75f) core.push_back(i);
            near_core += v >= 0.5f && v < 0.75f;
        }
        EXPECT_GE(core.size(), 4u);
        EXPECT_LE(core.size(), 100u);
        core_sets.push_back(core);
    }
    EXPECT_LE(near_core, 21u);   // the falloff is a step, not a ramp of half-drawn cubes
    for (size_t m = 1; m < core_sets.size(); ++m) EXPECT_NE(core_sets[m], core_sets[m - 1]) << "slices " << m - 1 << " and " << m;
}

TEST(DialogPicture, IsA320By100RgbPngWithABrightTitle)
{
    FILE* file = std::fopen((DATA_DIR + "/dialog.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rgb;
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
        if (width == 320 && height == 100 && depth == 8 && colour == PNG_COLOR_TYPE_RGB) {
            rgb.resize(320 * 100 * 3);
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &rgb[y * 320 * 3], nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 100u);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(colour, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(rgb.size(), 320u * 100u * 3u);
    // The letters are near-white strokes across the middle band; the corners
    // are background.
    int letters = 0, corner_bright = 0, left = 320, right = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t* c = &rgb[(y * 320 + x) * 3];
            int bright = c[0] > 200 && c[1] > 170 && c[2] > 120;
            if (bright && y > 15 && y < 85) {
                ++letters;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            if (bright && (x < 12 || x >= 308) && (y < 12 || y >= 88)) ++corner_bright;
        }
    EXPECT_GE(letters, 800);
    EXPECT_EQ(corner_bright, 0);
    EXPECT_GE(right - left, 200);   // the title spans most of the width
}

TEST(MakeImages, WritesTheSameBytesOnEveryRun)
{
    char folder[] = "/tmp/driftglow_images_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ProcessResult run = run_process({MAKE_IMAGES, folder}, {}, 60.0);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> names;
    for (const FileCase& c : JPEG_FILES) names.push_back(c.name);
    for (int m = 0; m < 21; ++m) names.push_back(slice_name(m));
    names.push_back("dialog.png");
    for (const std::string& name : names) {
        std::vector<char> fresh = file_bytes(std::string(folder) + "/" + name);
        EXPECT_FALSE(fresh.empty()) << name;
        EXPECT_TRUE(fresh == file_bytes(DATA_DIR + "/" + name)) << name;
        std::remove((std::string(folder) + "/" + name).c_str());
    }
    rmdir((std::string(folder) + "/dens").c_str());
    rmdir(folder);
}

TEST(MakeImages, FailsWithAMessageWhenItCannotWrite)
{
    ProcessResult no_folder = run_process({MAKE_IMAGES}, {}, 30.0);
    EXPECT_EQ(no_folder.exit_status, 2);
    EXPECT_NE(no_folder.err.find("usage: make_images DATA_DIR"), std::string::npos);

    // A regular file where the folder should be: nothing can be created under it.
    char path[] = "/tmp/driftglow_not_a_folder_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string target = std::string(path) + "/data";
    ProcessResult blocked = run_process({MAKE_IMAGES, target}, {}, 30.0);
    EXPECT_EQ(blocked.exit_status, 1);
    EXPECT_NE(blocked.err.find("cannot create " + target), std::string::npos) << blocked.err;
    std::remove(path);
}
