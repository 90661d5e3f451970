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
// Ice for the opening scene's cubes: deep blue shadow through glacier blue to
// white highlights.
static const Rgb ICE_PALETTE[] = {
    {0.02f, 0.06f, 0.18f}, {0.06f, 0.22f, 0.45f}, {0.25f, 0.55f, 0.82f}, {0.62f, 0.85f, 0.98f}, {1.0f, 1.0f, 1.0f},
};
static const int ICE_STOPS = 5;
static const float SNOW_RIM = 0.035f;           // dark outer rim of each cube face, in face widths
static const float SNOW_BEVEL = 0.14f;          // the bevel ends this far from the face's border
static const float SNOW_RIM_LIGHT = 0.08f;      // palette positions of the rim and the bevel's two sides
static const float SNOW_BEVEL_LIT = 0.9f;
static const float SNOW_BEVEL_SHADED = 0.32f;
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

// Light of the crystal face inside the bevel: four large facets meeting in a
// ridge (a low pyramid lit from the upper left), broken into smaller crystal
// cells with bright seams, so that a face reads as cut ice down to a few
// pixels. The cells repeat with the picture, so it tiles.
static float snow_facet_light(float u, float v)
{
    float du = u - 0.5f, dv = v - 0.5f;
    float side = 0.0f;
    if (std::fabs(du) > std::fabs(dv)) side = du < 0.0f ? 0.7f : 0.5f;
    else side = dv < 0.0f ? 0.88f : 0.34f;
    // Brighter towards the apex, like light running up a cut face.
    float apex = 1.0f - 2.0f * std::fmax(std::fabs(du), std::fabs(dv));
    float ridge = 1.0f - smooth_step(0.0f, 0.03f, std::fabs(std::fabs(du) - std::fabs(dv)));
    CellDistances cell = cells(u * 5.0f, v * 5.0f, 5, 201u);
    float seam = 1.0f - smooth_step(0.0f, 0.05f, cell.f2 - cell.f1);
    float shade = 0.16f * (hash_unit(cell.id) - 0.5f);
    float frost = 0.06f * fbm(u * 24.0f, v * 24.0f, 24, 3, 0.5f, 203u);
    return side + 0.12f * apex + shade + 0.2f * seam + 0.2f * ridge + frost;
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
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = unit(x, size), v = unit(y, size);
            // Distances to the four borders; the nearest decides the bevel's side.
            float left = u, right = 1.0f - u, top = v, bottom = 1.0f - v;
            float edge = std::fmin(std::fmin(left, right), std::fmin(top, bottom));
            float facet = snow_facet_light(u, v);
            float bevel = left <= std::fmin(right, std::fmin(top, bottom)) || top <= std::fmin(right, bottom) ? SNOW_BEVEL_LIT
                                                                                                              : SNOW_BEVEL_SHADED;
            // Outer rim, bevel, then the crystal face, each blended over a couple
            // of texels so that mipmaps keep the frame but show no jagged steps.
            float light = mix(bevel, facet, smooth_step(SNOW_BEVEL - 0.01f, SNOW_BEVEL + 0.01f, edge));
            light = mix(SNOW_RIM_LIGHT, light, smooth_step(SNOW_RIM - 0.008f, SNOW_RIM + 0.008f, edge));
            Rgb col = palette_ramp(ICE_PALETTE, ICE_STOPS, clamp01(light));
            float sparkle = std::pow(hash_unit(hash3(x, y, 7, 204u)), 60.0f) * smooth_step(SNOW_BEVEL, SNOW_BEVEL + 0.05f, edge);
            raster_at(image, x, y) = rgb_add(col, rgb_grey(0.7f * sparkle));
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
