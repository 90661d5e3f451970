// Hashed gradient noise, fractal sums and cellular distances.
#include "noise.h"

#include <cmath>

// ---------------------------------------------------------------- internal helpers
static int wrap(int i, int period) { return period > 0 ? ((i % period) + period) % period : i; }

// Quintic 6t^5 - 15t^4 + 10t^3: its first and second derivatives are 0 at t = 0 and t = 1, so
// neighbouring cells join without a visible crease along the lattice lines.
static float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

static float lerpf(float a, float b, float t) { return a + (b - a) * t; }

// Gradient from one of 16 evenly spread directions, dotted with the offset.
static float grad2(uint32_t h, float dx, float dy)
{
    // The low four bits pick a multiple of 22.5 degrees, so h & 15 = 4 points along +y.
    float angle = static_cast<float>(h & 15u) * (6.2831853f / 16.0f);
    return std::cos(angle) * dx + std::sin(angle) * dy;
}

static float grad3(uint32_t h, float dx, float dy, float dz)
{
    // Twelve gradients pointing at the edge midpoints of a cube; default takes the remaining case,
    // 11.
    switch (h % 12u) {
    case 0: return dx + dy;
    case 1: return -dx + dy;
    case 2: return dx - dy;
    case 3: return -dx - dy;
    case 4: return dx + dz;
    case 5: return -dx + dz;
    case 6: return dx - dz;
    case 7: return -dx - dz;
    case 8: return dy + dz;
    case 9: return -dy + dz;
    case 10: return dy - dz;
    default: return -dy - dz;
    }
}

// ---------------------------------------------------------------- public functions
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    // Unsigned arithmetic makes the overflow wrap in a defined way, for negative coordinates too.
    // The rotations between the coordinates keep swapped x and y from cancelling into the same
    // hash. Every picture built on this noise changes if a constant or a step does.
    uint32_t h = seed * 0x9e3779b9u;
    h ^= static_cast<uint32_t>(x) * 0x85ebca6bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xc2b2ae35u;
    h = (h << 17) | (h >> 15);
    h ^= static_cast<uint32_t>(z) * 0x27d4eb2fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits, which a float holds exactly; the largest value, 16777215, gives exactly
// 1, so both ends are included.
float hash_unit(uint32_t h) { return static_cast<float>(h >> 8) / 16777215.0f; }

float gradient_noise(float x, float y, int period, uint32_t seed)
{
    // floor rather than a plain cast, which would round toward zero: x = -0.3 must land in cell -1
    // with offset 0.7.
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float dx = x - fx, dy = y - fy;
    // Only the lattice indices wrap, not the offsets. With period 4, cell 3 has x1 = 0, so its
    // right side uses the gradients of the first column and the tile closes.
    int x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
    int y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    float n00 = grad2(hash3(x0, y0, 0, seed), dx, dy);
    float n10 = grad2(hash3(x1, y0, 0, seed), dx - 1.0f, dy);
    float n01 = grad2(hash3(x0, y1, 0, seed), dx, dy - 1.0f);
    float n11 = grad2(hash3(x1, y1, 0, seed), dx - 1.0f, dy - 1.0f);
    float u = fade(dx), v = fade(dy);
    // The sum of unit gradients peaks near 0.707 in the middle of a cell, and 1.41 brings that to
    // about 1. At lattice points the offset is zero, so the noise is 0 there.
    return 1.41f * lerpf(lerpf(n00, n10, u), lerpf(n01, n11, u), v);
}

float gradient_noise3(float x, float y, float z, uint32_t seed)
{
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    float dx = x - fx, dy = y - fy, dz = z - fz;
    float corner[8];
    for (int c = 0; c < 8; ++c) {
        // The bits of c are the corner's x, y and z steps: c = 5 is (1, 0, 1). The blends below
        // rely on this order, x pairs first, then y, then z.
        int ox = c & 1, oy = (c >> 1) & 1, oz = (c >> 2) & 1;
        corner[c] = grad3(hash3(ix + ox, iy + oy, iz + oz, seed), dx - static_cast<float>(ox),
                          dy - static_cast<float>(oy), dz - static_cast<float>(oz));
    }
    float u = fade(dx), v = fade(dy), w = fade(dz);
    float a = lerpf(lerpf(corner[0], corner[1], u), lerpf(corner[2], corner[3], u), v);
    float b = lerpf(lerpf(corner[4], corner[5], u), lerpf(corner[6], corner[7], u), v);
    return lerpf(a, b, w);
}

float fbm(float x, float y, int period, int octaves, float gain, uint32_t seed)
{
    float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // A separate seed per octave keeps the octaves from repeating one pattern at smaller
        // sizes.
        sum += amplitude * gradient_noise(x, y, period, seed + static_cast<uint32_t>(o) * 101u);
        norm += amplitude;
        amplitude *= gain;
        x *= 2.0f;
        y *= 2.0f;
        // The period doubles with the coordinates, so each octave still closes over the same tile;
        // 0 stays 0 and never wraps.
        period *= 2;
    }
    // Dividing by the summed amplitudes keeps the range independent of octaves and gain: three
    // octaves at 0.5 give 1.75. octaves must be at least 1, or norm stays 0.
    return sum / norm;
}

float ridged(float x, float y, int period, int octaves, uint32_t seed)
{
    float sum = 0.0f, amplitude = 1.0f, norm = 0.0f, weight = 1.0f;
    for (int o = 0; o < octaves; ++o) {
        // Zero crossings of the noise become peaks of 1, which draws the thin crease lines.
        float n = 1.0f - std::fabs(gradient_noise(x, y, period, seed + static_cast<uint32_t>(o) * 131u));
        // Squares n and applies the previous octave's weight. Noise 0.2 at weight 1 gives 0.64 and
        // a next weight of 1.024, capped to 1; noise 0.5 gives 0.25 and only 0.4.
        n *= n * weight;
        // Finer creases only where the coarser ones are strong: veins branch.
        weight = n * 1.6f;
        if (weight > 1.0f) weight = 1.0f;
        sum += amplitude * n;
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
        period *= 2;
    }
    return sum / norm;
}

float fbm3(float x, float y, float z, int octaves, uint32_t seed)
{
    float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // No period is passed down, so unlike fbm this sum does not tile.
        sum += amplitude * gradient_noise3(x, y, z, seed + static_cast<uint32_t>(o) * 57u);
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
    }
    return sum / norm;
}

CellDistances cells(float x, float y, int period, uint32_t seed)
{
    CellDistances out{1e9f, 1e9f, 0u};
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox) {
            // The wrapped cell feeds the hash while the position below uses the unwrapped one:
            // with period 8, cell -1 borrows the point of cell 7 but keeps it on the left.
            int cx = wrap(ix + ox, period), cy = wrap(iy + oy, period);
            uint32_t h = hash3(cx, cy, 7, seed);
            // Feature points keep a margin from their cell's border: two points
            // almost on top of each other would flood a wide area with "edge".
            float px = fx + static_cast<float>(ox) + 0.12f + 0.76f * hash_unit(h);
            // A second hash, with 11 in place of 7, makes the point's y independent of its x; h
            // itself also serves as the id.
            float py = fy + static_cast<float>(oy) + 0.12f + 0.76f * hash_unit(hash3(cx, cy, 11, seed));
            float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < out.f1) {
                // The old nearest moves down to second before it is replaced. Distances 0.9, 0.4,
                // 0.6 leave f1 = 0.4 and f2 = 0.6.
                out.f2 = out.f1;
                out.f1 = d;
                out.id = h;
            } else if (d < out.f2) {
                out.f2 = d;
            }
        }
    return out;
}
