// Float pictures and the two file writers of the image tool. Every generator
// paints into a Raster in linear 0..1 units; the writers turn it into 8-bit
// files with a fixed dither, so the same source always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
inline constexpr int JPEG_QUALITY = 90;   // baseline JPEG quality of every written file

// ---------------------------------------------------------------- records
struct Rgb {
    float r, g, b;                  // colour, nominally 0..1
};

struct Raster {
    int width, height;              // size in pixels
    std::vector<Rgb> pixels;        // row 0 is the file's top row
};

// ---------------------------------------------------------------- colour helpers
float clamp01(float v);                                   // clamps into 0..1
float smooth_step(float e0, float e1, float x);           // Hermite step between e0 and e1
float mix(float a, float b, float t);                     // linear blend
Rgb rgb_mix(Rgb a, Rgb b, float t);                       // linear blend of colours
Rgb rgb_scale(Rgb a, float s);                            // colour times s
Rgb rgb_add(Rgb a, Rgb b);                                // sum of colours
Rgb rgb_grey(float v);                                    // (v, v, v)
Rgb palette_ramp(const Rgb* stops, int count, float t);   // evenly spaced stops, t in 0..1
float rgb_mean(Rgb c);                                    // (r + g + b) / 3

// ---------------------------------------------------------------- rasters
Raster raster_new(int width, int height);                 // black picture
Rgb& raster_at(Raster& image, int x, int y);              // pixel reference, no bounds check
std::vector<uint8_t> raster_to_bytes(const Raster& image, float dither);   // RGB8 rows; dither in 1/255 units

// ---------------------------------------------------------------- writers (return 0 on success)
int write_jpeg(const std::string& path, const Raster& image, float dither);   // baseline 3-channel JPEG
int write_png(const std::string& path, const Raster& image, float dither);    // 24-bit RGB PNG
