// Float pictures and their 8-bit writers (libjpeg baseline, libpng RGB).
#include "raster.h"

#include <cmath>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

// ---------------------------------------------------------------- internal helpers

// A fixed per-pixel hash gives a dither that is identical on every build and
// breaks up the 8-bit steps of slow gradients, which zooms would show as bands.
static float dither_offset(int x, int y, int channel)
{
    // channel + 1 keeps the term for channel 0 from vanishing, and gives the three channels of a
    // pixel different offsets.
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                 static_cast<uint32_t>(channel + 1) * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    uint32_t a = h & 0xffffu, b = h >> 16;
    // Triangular distribution in -1..1: the sum of two uniform values.
    return (static_cast<float>(a) + static_cast<float>(b)) / 65535.0f - 1.0f;
}

static uint8_t to_byte(float v, float offset)
{
    // The 0.5 turns floor into rounding, and the offset then moves the threshold: v = 0.5 gives
    // 128 without dither, but 127 with an offset of -0.3. The offset comes after clamp01, so the
    // result can leave the byte range again and needs the checks below.
    float scaled = std::floor(clamp01(v) * 255.0f + 0.5f + offset);
    if (scaled < 0.0f) return 0;
    if (scaled > 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

// ---------------------------------------------------------------- colour helpers
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float smooth_step(float e0, float e1, float x)
{
    // e0 and e1 must differ because of the division. Outside them the result stays at 0 or 1; t =
    // 0.25 gives 0.0625 * 2.5, about 0.156.
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// t is not clamped, so values outside 0..1 extrapolate past a or b.
float mix(float a, float b, float t) { return a + (b - a) * t; }

Rgb rgb_mix(Rgb a, Rgb b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

Rgb rgb_scale(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

Rgb rgb_add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

Rgb rgb_grey(float v) { return {v, v, v}; }

Rgb palette_ramp(const Rgb* stops, int count, float t)
{
    // With 4 stops and t = 0.5, pos is 1.5, so stops 1 and 2 are mixed half and half. count must
    // be at least 1.
    float pos = clamp01(t) * static_cast<float>(count - 1);
    int i = static_cast<int>(pos);
    // At t = 1 there is no following stop to blend with, so the last one is returned as it is.
    if (i >= count - 1) return stops[count - 1];
    return rgb_mix(stops[i], stops[i + 1], pos - static_cast<float>(i));
}

float rgb_mean(Rgb c) { return (c.r + c.g + c.b) / 3.0f; }

// ---------------------------------------------------------------- rasters
Raster raster_new(int width, int height)
{
    Raster image;
    image.width = width;
    image.height = height;
    // Both factors are widened before multiplying, so the product is not limited to the range of
    // int.
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Rgb{0.0f, 0.0f, 0.0f});
    return image;
}

Rgb& raster_at(Raster& image, int x, int y)
{
    // Row by row, top row first. The reference holds only as long as the pixel vector is not
    // resized.
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

std::vector<uint8_t> raster_to_bytes(const Raster& image, float dither)
{
    // Rows are packed with no padding, exactly width * 3 bytes each; both writers compute their
    // row pointers from that.
    std::vector<uint8_t> bytes(image.pixels.size() * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
            const Rgb& c = image.pixels[i];
            bytes[i * 3 + 0] = to_byte(c.r, dither * dither_offset(x, y, 0));
            bytes[i * 3 + 1] = to_byte(c.g, dither * dither_offset(x, y, 1));
            bytes[i * 3 + 2] = to_byte(c.b, dither * dither_offset(x, y, 2));
        }
    return bytes;
}

// ---------------------------------------------------------------- writers
int write_jpeg(const std::string& path, const Raster& image, float dither)
{
    // Opened before the conversion, so a path that cannot be written fails before any pixel work.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    std::vector<uint8_t> bytes = raster_to_bytes(image, dither);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set, and resets the other parameters, so the quality and sampling
    // settings must follow it. TRUE in the quality call limits the quantisation tables to baseline
    // values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    // Full-resolution chroma: the pictures are magnified and thresholded, and
    // halved chroma would smear colour edges by a whole texel.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &bytes[static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(image.width) * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // stdio may still hold data until the file is closed, so a full disk can show up only here.
    return std::fclose(file) == 0 ? 0 : 1;
}

int write_png(const std::string& path, const Raster& image, float dither)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    std::vector<uint8_t> bytes = raster_to_bytes(image, dither);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Also handles the case where png itself is null, so one branch covers both failed
        // allocations.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 1;
    }
    // libpng reports errors by jumping back here with a nonzero value. bytes is built before this
    // point, so the jump skips no destructor, and png, info and file are not changed afterwards,
    // so their values still hold.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The header must be written before the first row, and png_write_end after the last one.
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, &bytes[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 ? 0 : 1;
}
