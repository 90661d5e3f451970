// make_icons ICON_DIR: writes the desktop icon in the usual hicolor sizes as
// ICON_DIR/NxN/apps/driftglow.png. The icon is a disc cut from the production's
// own ray-cast flight texture (the same generator as data/v5.jpg), averaged down
// to each size, so it needs no artwork of its own and every build has identical
// bytes.
#include "raster.h"
#include "textures.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};
static const float DISC_MARGIN = 0.04f;   // clear border around the disc, in icon widths
static const float DITHER = 0.5f;         // as the other generated images

// ---------------------------------------------------------------- internal helpers
// The mean of the source pixels under each icon pixel: a plain area filter,
// sharp enough at 256 and free of aliasing at 16.
static Raster area_resample(const Raster& source, int size)
{
    Raster image = raster_new(size, size);
    const int block = source.width / size;
    const int offset = (source.width - block * size) / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgb sum = {0.0f, 0.0f, 0.0f};
            for (int v = 0; v < block; ++v)
                for (int u = 0; u < block; ++u) {
                    const Rgb& p = source.pixels[size_t(offset + y * block + v) * size_t(source.width) + size_t(offset + x * block + u)];
                    sum = rgb_add(sum, p);
                }
            raster_at(image, x, y) = rgb_scale(sum, 1.0f / float(block * block));
        }
    return image;
}

// Coverage of the disc at one pixel, from its distance to the rim: a one-pixel ramp.
static float disc_alpha(int x, int y, int size)
{
    const float centre = 0.5f * float(size);
    const float radius = centre * (1.0f - 2.0f * DISC_MARGIN);
    const float distance = std::hypot(float(x) + 0.5f - centre, float(y) + 0.5f - centre);
    return clamp01(radius - distance + 0.5f);
}

static int write_rgba_png(const std::string& path, const Raster& image)
{
    std::vector<uint8_t> rgb = raster_to_bytes(image, DITHER);
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            size_t i = size_t(y) * size_t(image.width) + size_t(x);
            for (int c = 0; c < 3; ++c) rgba[i * 4 + size_t(c)] = rgb[i * 3 + size_t(c)];
            rgba[i * 4 + 3] = uint8_t(std::lround(255.0f * disc_alpha(x, y, image.width)));
        }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, &rgba[size_t(y) * size_t(image.width) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons ICON_DIR\n");
        return 2;
    }
    const Raster source = texture_v5();
    int failures = 0;
    for (int size : ICON_SIZES) {
        std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::string path = dir + "/driftglow.png";
        if (error || write_rgba_png(path, area_resample(source, size)) != 0) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
            failures++;
        }
    }
    return failures ? 1 : 0;
}
