// Colour textures in the production's palette: deep blues and teals with warm
// amber highlights. Every periodic texture uses noise whose period matches the
// picture, so repeats are seamless.
#include "textures.h"

#include <cmath>

#include "noise.h"

// ---------------------------------------------------------------- constants
static const Rgb GLOW_PALETTE[] = {
    {0.01f, 0.015f, 0.05f}, {0.03f, 0.09f, 0.24f}, {0.04f, 0.33f, 0.42f},
    {0.30f, 0.70f, 0.74f},  {0.97f, 0.60f, 0.18f}, {1.0f, 0.93f, 0.78f},
};
static const int GLOW_STOPS = 6;
static const float PI_F = 3.14159265f;

// ---------------------------------------------------------------- internal helpers
static float unit(int i, int size) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(size); }

// Warped fractal sum in 0..1, periodic over the picture.
static float warped(float u, float v, int period, uint32_t seed)
{
    float p = static_cast<float>(period);
    float wx = fbm(u * p, v * p, period, 4, 0.5f, seed);
    float wy = fbm(u * p + 3.1f, v * p + 7.7f, period, 4, 0.5f, seed + 1u);
    return 0.5f + 0.5f * fbm(u * p + 1.5f * wx, v * p + 1.5f * wy, period, 7, 0.55f, seed + 2u);
}

// ---------------------------------------------------------------- public functions
Raster texture_v5()
{
    const int size = 512;
    Raster image = raster_new(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size), v = unit(y, size);
            float base = warped(u, v, 4, 101u);
            CellDistances c = cells(u * 12.0f, v * 12.0f, 12, 102u);
            float seam = 1.0f - smooth_step(0.0f, 0.1f, c.f2 - c.f1);
            float vein = std::pow(ridged(u * 6.0f, v * 6.0f, 6, 6, 103u), 3.0f);
            // Palette position: the warp sets the broad colour, veins push toward
            // cyan, seams toward amber; red (the alpha) follows the warm parts.
            float t = 0.08f + 0.92f * smooth_step(0.22f, 0.78f, base) + 0.2f * seam * base;
            Rgb col = palette_ramp(GLOW_PALETTE, GLOW_STOPS, t);
            col = rgb_add(col, rgb_scale(Rgb{0.25f, 0.8f, 0.9f}, 0.5f * vein * (1.0f - t)));
            // Fine relief keeps the broad warm areas from looking flat when magnified.
            float relief = fbm(u * 32.0f, v * 32.0f, 32, 4, 0.5f, 105u);
            col = rgb_scale(col, 0.88f + 0.3f * relief);
            float sparkle = std::pow(hash_unit(hash3(x, y, 5, 104u)), 40.0f);
            col = rgb_add(col, rgb_grey(0.6f * sparkle * base));
            raster_at(image, x, y) = col;
        }
    return image;
}

Raster texture_snow()
{
    const int size = 256;
    Raster image = raster_new(size, size);
    const Rgb ice_shadow{0.62f, 0.78f, 0.9f};
    const Rgb ice_light{0.97f, 0.99f, 1.0f};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size), v = unit(y, size);
            CellDistances big = cells(u * 6.0f, v * 6.0f, 6, 201u);
            CellDistances fine = cells(u * 24.0f, v * 24.0f, 24, 202u);
            // Each facet has its own shade, falling off from its centre point
            // by a phase of its own (a function of the cell only, so it tiles).
            float tilt = hash_unit(big.id) * 2.0f * PI_F;
            float plane = 0.5f + 0.5f * std::sin(tilt + 4.0f * big.f1);
            float edge = 1.0f - smooth_step(0.0f, 0.06f, big.f2 - big.f1);
            float fine_edge = 1.0f - smooth_step(0.0f, 0.05f, fine.f2 - fine.f1);
            float frost = 0.5f + 0.5f * fbm(u * 16.0f, v * 16.0f, 16, 4, 0.6f, 203u);
            float light = 0.35f * plane + 0.3f * frost + 0.2f * hash_unit(fine.id) + 0.5f * edge + 0.2f * fine_edge;
            raster_at(image, x, y) = rgb_mix(ice_shadow, ice_light, clamp01(light));
        }
    return image;
}

Raster texture_plasma()
{
    const int size = 256;
    Raster image = raster_new(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size) * 2.0f * PI_F, v = unit(y, size) * 2.0f * PI_F;
            float p = std::sin(u * 2.0f) + std::sin(v * 3.0f) + std::sin(u + v) + std::sin(std::sin(u * 3.0f) + v * 2.0f);
            float t = 0.5f + 0.5f * std::sin(p * 1.6f);
            raster_at(image, x, y) = palette_ramp(GLOW_PALETTE, GLOW_STOPS, 0.1f + 0.85f * t);
        }
    return image;
}

Raster texture_v(int number)
{
    const int size = 128;
    Raster image = raster_new(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size), v = unit(y, size);
            float t = 0.0f;
            if (number == 1) {
                t = 0.1f + 0.8f * warped(u, v, 3, 301u);
            } else if (number == 2) {
                CellDistances c = cells(u * 6.0f, v * 6.0f, 6, 302u);
                t = 0.2f + 0.5f * hash_unit(c.id) + 0.4f * (1.0f - smooth_step(0.0f, 0.15f, c.f2 - c.f1));
            } else {
                float field = fbm(u * 3.0f, v * 3.0f, 3, 5, 0.5f, 303u);
                t = 0.25f + 0.6f * (0.5f + 0.5f * std::sin(field * 30.0f));
            }
            raster_at(image, x, y) = palette_ramp(GLOW_PALETTE, GLOW_STOPS, t);
        }
    return image;
}

Raster texture_wood(int number)
{
    static const Rgb woods[3][2] = {
        {{0.80f, 0.62f, 0.40f}, {0.62f, 0.42f, 0.22f}},   // pale pine
        {{0.62f, 0.40f, 0.20f}, {0.38f, 0.22f, 0.10f}},   // oak
        {{0.36f, 0.22f, 0.13f}, {0.16f, 0.08f, 0.05f}},   // walnut
    };
    const int size = 256;
    const Rgb* w = woods[((number % 3) + 3) % 3];
    uint32_t seed = 400u + static_cast<uint32_t>(number) * 10u;
    float ring_count = 7.0f + 3.0f * static_cast<float>(number);
    Raster image = raster_new(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size), v = unit(y, size);
            // Rings: distance from a log's axis running along v, off the picture,
            // wobbled by noise; fibres: noise stretched along the grain.
            float wobble = fbm(u * 2.0f, v * 2.0f, 2, 3, 0.5f, seed);
            float r = std::sqrt((u + 0.15f) * (u + 0.15f) + 0.45f * (v - 0.5f) * (v - 0.5f)) + 0.035f * wobble;
            float ring = r * ring_count - std::floor(r * ring_count);
            // Each year: pale early wood darkening into a late-wood band that
            // ends sharply where the next year starts.
            float late = smooth_step(0.45f, 0.92f, ring) * (1.0f - smooth_step(0.96f, 1.0f, ring));
            float fibre = fbm(u * 48.0f, v * 3.0f, 48, 3, 0.5f, seed + 1u);
            float pore = std::pow(hash_unit(hash3(x, y / 10, 1, seed + 2u)), 14.0f);
            Rgb c = rgb_mix(w[0], w[1], clamp01(0.8f * late + 0.18f * fibre + 0.1f));
            raster_at(image, x, y) = rgb_scale(c, 1.0f - 0.25f * pore);
        }
    return image;
}

Raster texture_water()
{
    const int size = 256;
    const Rgb deep{0.02f, 0.12f, 0.25f};
    const Rgb shallow{0.05f, 0.42f, 0.52f};
    const Rgb caustic{0.75f, 0.95f, 0.95f};
    Raster image = raster_new(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size), v = unit(y, size);
            float depth = 0.5f + 0.5f * fbm(u * 3.0f, v * 3.0f, 3, 4, 0.5f, 501u);
            // Caustics: bright threads where cell borders of a warped lattice meet.
            float wx = fbm(u * 4.0f, v * 4.0f, 4, 3, 0.5f, 502u);
            CellDistances c = cells(u * 8.0f + 0.6f * wx, v * 8.0f - 0.6f * wx, 8, 503u);
            float thread = std::pow(1.0f - smooth_step(0.0f, 0.25f, c.f2 - c.f1), 2.0f);
            Rgb col = rgb_mix(deep, shallow, depth);
            raster_at(image, x, y) = rgb_mix(col, caustic, 0.8f * thread);
        }
    return image;
}

Raster texture_empty() { return raster_new(64, 64); }

Raster texture_sky()
{
    const int width = 256, height = 128;
    const Rgb zenith{0.05f, 0.16f, 0.42f};
    const Rgb horizon{0.62f, 0.78f, 0.9f};
    const Rgb glow{1.0f, 0.72f, 0.42f};
    Raster image = raster_new(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float u = unit(x, width), v = unit(y, height);
            Rgb sky = rgb_mix(zenith, horizon, std::pow(v, 1.6f));
            sky = rgb_mix(sky, glow, 0.45f * smooth_step(0.75f, 1.0f, v));
            // Clouds repeat across the width (the texture is repeated twice
            // across), and flatten towards the horizon.
            float n = fbm(u * 4.0f, v * 5.0f, 4, 6, 0.55f, 601u);
            float cloud = smooth_step(0.0f, 0.4f, n + 0.15f - 0.3f * v) * (1.0f - 0.6f * v);
            raster_at(image, x, y) = rgb_mix(sky, Rgb{0.98f, 0.96f, 0.94f}, cloud);
        }
    return image;
}
