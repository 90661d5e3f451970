// Grey layers: smoke, crystals, flowing contours, a self-similar spiral,
// branching veins and rippled grain.
#include "layers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "noise.h"

// ---------------------------------------------------------------- internal helpers

// Fine grain that survives magnification as texture rather than as blur.
static float grain(int x, int y, uint32_t seed) { return hash_unit(hash3(x, y, 3, seed)) - 0.5f; }

// Log-polar coordinates about the centre: features that repeat in log(r)
// look the same at every zoom into the middle.
static void log_polar(float u, float v, float& log_r, float& angle)
{
    float dx = u - 0.5f, dy = v - 0.5f;
    float r = std::sqrt(dx * dx + dy * dy) + 1e-4f;
    log_r = std::log(r);
    angle = std::atan2(dy, dx);
}

// 1 over the middle of the picture, falling to 0 at its border: features
// that do not repeat are faded out there, so every layer still tiles (the
// ray casts sample the layers with wrap-around).
static float edge_window(float u, float v)
{
    float edge = std::fmax(std::fabs(u - 0.5f), std::fabs(v - 0.5f));
    return 1.0f - smooth_step(0.3f, 0.49f, edge);
}

// 1 where a log-polar wave of the given wavenumber (radians per unit of log r,
// radial and angular combined) is at least a few texels long at radius r, 0
// where it would alias into moire near its centre.
static float resolvable(float wavenumber, float r)
{
    float period_texels = 6.2831853f * r * static_cast<float>(LAYER_SIZE) / wavenumber;
    return smooth_step(2.5f, 5.0f, period_texels);
}

// A bright point a few texels wide inside a dark ring: where a wave pattern
// becomes too fine to draw, its centre still shows something at the deepest zoom.
static float eye(float r, float strength)
{
    float texels = r * static_cast<float>(LAYER_SIZE);
    float ring = (texels - 5.0f) / 1.6f;
    return strength * (std::exp(-texels * texels / 6.0f) - 0.5f * std::exp(-ring * ring));
}

// Smoke: a domain-warped fractal sum with soft highlights.
static float layer_smoke(float u, float v, int x, int y)
{
    float wx = fbm(u * 4.0f, v * 4.0f, 4, 5, 0.5f, 11u);
    float wy = fbm(u * 4.0f + 5.2f, v * 4.0f + 1.3f, 4, 5, 0.5f, 12u);
    float n = fbm(u * 4.0f + 1.8f * wx, v * 4.0f + 1.8f * wy, 4, 8, 0.55f, 13u);
    float lr, a;
    log_polar(u, v, lr, a);
    float swirl = 0.5f + 0.5f * std::sin(lr * 9.0f + a + 6.0f * n) * resolvable(9.1f, std::exp(lr)) * edge_window(u, v);
    return 0.5f + 0.9f * n + 0.18f * swirl + 0.04f * grain(x, y, 1u);
}

// Crystals: cellular facets at two scales with bright seams.
static float layer_crystals(float u, float v, int x, int y)
{
    CellDistances big = cells(u * 8.0f, v * 8.0f, 8, 21u);
    CellDistances small = cells(u * 32.0f, v * 32.0f, 32, 22u);
    float seam_big = 1.0f - smooth_step(0.0f, 0.12f, big.f2 - big.f1);
    float seam_small = 1.0f - smooth_step(0.0f, 0.08f, small.f2 - small.f1);
    float facet = 0.25f + 0.5f * hash_unit(big.id) + 0.25f * hash_unit(small.id);
    float shade = facet * (0.6f + 0.4f * big.f1);
    return 0.8f * shade + 0.9f * seam_big + 0.35f * seam_small + 0.05f * grain(x, y, 2u);
}

// Flowing contours: lines along the level lines of a warped field.
static float flow_field(float u, float v, float& warp)
{
    float wx = fbm(u * 3.0f, v * 3.0f, 3, 4, 0.5f, 31u);
    float wy = fbm(u * 3.0f + 4.3f, v * 3.0f + 2.9f, 3, 4, 0.5f, 33u);
    warp = wy;
    return fbm(u * 3.0f + 1.2f * wx, v * 3.0f + 1.2f * wy, 3, 5, 0.45f, 32u);
}

// Distance in texels to the nearest contour of `phase` (contours at whole
// numbers), from the phase's gradient: the lines keep one width everywhere.
static float contour_texels(float phase, float gradient_texels)
{
    float d = std::fabs(phase - std::floor(phase + 0.5f));
    return d / std::fmax(gradient_texels, 1e-4f);
}

static float layer_flow(float u, float v, int x, int y)
{
    const float texel = 1.0f / LAYER_SIZE;
    float warp, unused;
    float field = flow_field(u, v, warp);
    float gx = flow_field(u + texel, v, unused) - field;
    float gy = flow_field(u, v + texel, unused) - field;
    float slope = std::sqrt(gx * gx + gy * gy);
    float lines = 1.0f - smooth_step(0.7f, 1.8f, contour_texels(field * 9.0f, slope * 9.0f));
    float fine = 1.0f - smooth_step(0.3f, 1.1f, contour_texels(field * 36.0f + 0.5f, slope * 36.0f));
    float ground = smooth_step(-0.6f, 0.6f, field + 0.4f * warp);
    return 0.7f * lines + 0.25f * fine + 0.55f * ground + 0.04f * grain(x, y, 3u);
}

// Spiral: logarithmic arms about the centre, broken by noise, so the deepest
// zoom into the middle still meets arms.
static float layer_spiral(float u, float v, int x, int y)
{
    float lr, a;
    log_polar(u, v, lr, a);
    float n = fbm(u * 6.0f, v * 6.0f, 6, 6, 0.5f, 41u);
    float r = std::exp(lr);
    float arms = 0.5f + 0.5f * std::sin(5.0f * a + 7.0f * lr + 2.5f * n) * resolvable(8.6f, r);
    float rings = 0.5f + 0.5f * std::sin(22.0f * lr - 2.0f * a) * resolvable(22.1f, r);
    // Toward the border the spiral gives way to bands that repeat with the
    // picture, drawn from the same noise so the change is not seen.
    float bands = 0.5f + 0.5f * std::sin(6.2831853f * (2.0f * u + v) + 5.0f * n);
    float window = edge_window(u, v);
    float shaped = mix(std::pow(bands, 3.0f), std::pow(arms, 3.0f), window);
    float ringed = mix(0.5f * bands, rings * arms, window);
    return 0.7f * shaped + 0.25f * ringed + 0.2f * n + 0.05f * grain(x, y, 4u) + eye(r, 0.4f);
}

// Veins: ridged noise, branching bright lines over darkness.
static float layer_veins(float u, float v, int x, int y)
{
    float wx = fbm(u * 2.0f, v * 2.0f, 2, 4, 0.5f, 51u);
    float r = ridged(u * 5.0f + 0.6f * wx, v * 5.0f + 0.6f * wx, 5, 7, 52u);
    float glow = fbm(u * 5.0f, v * 5.0f, 5, 3, 0.5f, 53u);
    return std::pow(r, 2.2f) + 0.15f * (glow + 0.5f) + 0.04f * grain(x, y, 5u);
}

// Ripples: interference of rings from a few centres, with granular flecks.
static float layer_ripples(float u, float v, int x, int y)
{
    static const float centres[4][2] = {{0.5f, 0.5f}, {0.2f, 0.3f}, {0.78f, 0.22f}, {0.35f, 0.83f}};
    float sum = 0.0f, drops = 0.0f;
    float n = fbm(u * 4.0f, v * 4.0f, 4, 5, 0.5f, 61u);
    for (const auto& c : centres) {
        // Distances measured around the wrap, so the rings repeat with the picture.
        float dx = u - c[0], dy = v - c[1];
        dx -= std::round(dx);
        dy -= std::round(dy);
        float r = std::sqrt(dx * dx + dy * dy) + 1e-4f;
        sum += std::sin(40.0f * std::log(r) + 8.0f * n) * resolvable(40.0f, r) / (1.0f + 4.0f * r);
        drops += eye(r, 0.35f);
    }
    float flecks = std::pow(hash_unit(hash3(x / 2, y / 2, 9, 62u)), 6.0f);
    return 0.5f + 0.35f * sum + 0.3f * flecks + 0.05f * grain(x, y, 6u) + drops;
}

// Maps the given percentiles of the mean value to 0 and 1: every layer gets
// the full tonal range whatever its raw spread.
static void raster_stretch(Raster& image, float low_fraction, float high_fraction)
{
    std::vector<float> values;
    values.reserve(image.pixels.size());
    for (const Rgb& c : image.pixels) values.push_back(rgb_mean(c));
    std::sort(values.begin(), values.end());
    size_t last = values.size() - 1;
    float low = values[static_cast<size_t>(low_fraction * static_cast<float>(last))];
    float high = values[static_cast<size_t>(high_fraction * static_cast<float>(last))];
    float span = high - low > 1e-6f ? high - low : 1.0f;
    for (Rgb& c : image.pixels)
        c = {clamp01((c.r - low) / span), clamp01((c.g - low) / span), clamp01((c.b - low) / span)};
}

// ---------------------------------------------------------------- public functions
Raster layer_gray(int number)
{
    typedef float (*LayerFunction)(float, float, int, int);
    static const LayerFunction functions[LAYER_COUNT] = {layer_smoke, layer_crystals, layer_flow,
                                                         layer_spiral, layer_veins, layer_ripples};
    LayerFunction f = functions[((number - 1) % LAYER_COUNT + LAYER_COUNT) % LAYER_COUNT];
    Raster image = raster_new(LAYER_SIZE, LAYER_SIZE);
    for (int y = 0; y < LAYER_SIZE; ++y)
        for (int x = 0; x < LAYER_SIZE; ++x) {
            float u = (static_cast<float>(x) + 0.5f) / LAYER_SIZE;
            float v = (static_cast<float>(y) + 0.5f) / LAYER_SIZE;
            raster_at(image, x, y) = rgb_grey(f(u, v, x, y));
        }
    raster_stretch(image, 0.005f, 0.995f);
    return image;
}
