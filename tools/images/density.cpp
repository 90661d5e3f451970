// Density slices: a trefoil knot tube capped by two capsules, floating in a
// dim tunnel cut through a cloud of black clumps. Seen in the opening scene,
// the black clumps become large spinning cubes around a clear shaft in which
// the knot glows as a swarm of tiny cubes.
#include "density.h"

#include <cmath>

#include "noise.h"

// ---------------------------------------------------------------- constants
static const int KNOT_SAMPLES = 720;          // polyline points along the knot's centre line
static const float KNOT_RADIUS = 0.055f;      // tube radius of the bright core
static const float CAP_RADIUS = 0.06f;        // radius of the two capping capsules
static const float SHAFT_RADIUS = 0.39f;      // clear tunnel around the view axis (z)
static const float CLUMP_FREQUENCY = 7.0f;    // noise cycles across the slice for the outer clumps
static const float CLUMP_LIMIT = 0.3f;        // clump noise below this leaves an empty pocket
static const float PI_F = 3.14159265f;

// ---------------------------------------------------------------- records
struct Point3 {
    float x, y, z;
};

// ---------------------------------------------------------------- globals (filled once, on first use)
static Point3 knot_line[KNOT_SAMPLES];
static int knot_line_ready = 0;

// ---------------------------------------------------------------- internal helpers

// Centre line of a trefoil knot, twisted about z as it rises so that each
// slice cuts it at a different angle.
static Point3 knot_point(float s)
{
    float px = std::sin(s) + 2.0f * std::sin(2.0f * s);
    float py = std::cos(s) - 2.0f * std::cos(2.0f * s);
    float pz = -std::sin(3.0f * s);
    float z = 0.476f + 0.36f * pz;
    float twist = (z - 0.476f) * 2.2f;
    float c = std::cos(twist), sn = std::sin(twist);
    float x = 0.085f * (px * c - py * sn);
    float y = 0.085f * (px * sn + py * c);
    return {0.5f + x, 0.5f + y, z};
}

static float distance_squared(Point3 a, Point3 b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Distance from a point to the segment a-b.
static float segment_distance(Point3 p, Point3 a, Point3 b)
{
    float abx = b.x - a.x, aby = b.y - a.y, abz = b.z - a.z;
    float len2 = abx * abx + aby * aby + abz * abz;
    float t = len2 > 0.0f ? ((p.x - a.x) * abx + (p.y - a.y) * aby + (p.z - a.z) * abz) / len2 : 0.0f;
    t = clamp01(t);
    Point3 q{a.x + abx * t, a.y + aby * t, a.z + abz * t};
    return std::sqrt(distance_squared(p, q));
}

// Two slanted capsules cap the knot near the first and last slices, so every
// slice has some core and each cuts the caps somewhere else.
static float cap_distance(Point3 p)
{
    float low = segment_distance(p, {0.40f, 0.45f, -0.03f}, {0.58f, 0.57f, 0.14f});
    float high = segment_distance(p, {0.43f, 0.59f, 0.81f}, {0.60f, 0.42f, 0.99f});
    return std::fmin(low, high) - CAP_RADIUS;
}

// Radius of the clear shaft, breathing along z so the wall is not a plain tube.
static float shaft_radius(float u, float v, float z)
{
    float angle = std::atan2(v - 0.5f, u - 0.5f);
    return SHAFT_RADIUS + 0.03f * std::sin(z * 9.0f) + 0.025f * std::sin(3.0f * angle + z * 6.0f);
}

// Empty pockets in the black: the outer cubes form a cloud of clumps that
// thins out toward the corners, so single spinning cubes stand out against
// the background instead of merging into one solid block.
static int in_pocket(float u, float v, float z)
{
    float du = u - 0.5f, dv = v - 0.5f, dz = (z - 0.476f) * 1.2f;
    float spread = std::sqrt(du * du + dv * dv + dz * dz);
    float clumps = fbm3(u * CLUMP_FREQUENCY, v * CLUMP_FREQUENCY, z * CLUMP_FREQUENCY, 2, 77u);
    return clumps + 0.5f - 1.3f * smooth_step(0.55f, 0.95f, spread) < CLUMP_LIMIT;
}

static void knot_line_fill()
{
    if (knot_line_ready) return;
    for (int i = 0; i < KNOT_SAMPLES; ++i) knot_line[i] = knot_point(2.0f * PI_F * static_cast<float>(i) / KNOT_SAMPLES);
    knot_line_ready = 1;
}

// Distance from the knot's centre line: nearest polyline point first, then the
// exact distance to the two segments beside it.
static float knot_distance(Point3 p)
{
    int best = 0;
    float best_d2 = 1e9f;
    for (int i = 0; i < KNOT_SAMPLES; ++i) {
        float d2 = distance_squared(p, knot_line[i]);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = i;
        }
    }
    Point3 prev = knot_line[(best + KNOT_SAMPLES - 1) % KNOT_SAMPLES];
    Point3 next = knot_line[(best + 1) % KNOT_SAMPLES];
    return std::fmin(segment_distance(p, prev, knot_line[best]), segment_distance(p, knot_line[best], next));
}

// ---------------------------------------------------------------- public functions
Raster density_slice(int k)
{
    // Nearly neutral tones: strong chroma beside black would ring into the
    // black samples after compression and lift them off the near-black limit.
    const Rgb core_hot{1.0f, 0.99f, 0.96f};
    const Rgb core_edge{0.97f, 0.9f, 0.8f};
    const Rgb halo{0.6f, 0.5f, 0.42f};
    const Rgb shaft{0.1f, 0.12f, 0.14f};
    const Rgb bubble{0.08f, 0.09f, 0.1f};
    float z = static_cast<float>(k - DENSITY_FIRST) / DENSITY_DEPTH;
    knot_line_fill();
    Raster image = raster_new(DENSITY_SIZE, DENSITY_SIZE);
    for (int y = 0; y < DENSITY_SIZE; ++y)
        for (int x = 0; x < DENSITY_SIZE; ++x) {
            float u = static_cast<float>(x) / DENSITY_SIZE, v = static_cast<float>(y) / DENSITY_SIZE;
            float du = u - 0.5f, dv = v - 0.5f;
            float radial = std::sqrt(du * du + dv * dv);
            // The knot stays well inside the shaft: skip the search further out.
            float d = radial < SHAFT_RADIUS ? std::fmin(knot_distance({u, v, z}) - KNOT_RADIUS, cap_distance({u, v, z})) : 1.0f;
            Rgb c{0.0f, 0.0f, 0.0f};
            if (radial < shaft_radius(u, v, z)) {
                // Dim haze: above the near-black limit, so the shaft stays empty.
                float haze = 0.5f + 0.5f * fbm3(u * 6.0f, v * 6.0f, z * 6.0f, 3, 78u);
                c = rgb_mix(shaft, rgb_scale(shaft, 1.5f), haze);
            } else if (in_pocket(u, v, z)) {
                c = bubble;
            }
            if (d < 0.0f) {
                // Inside the core: near-white, hotter towards the centre line.
                c = rgb_mix(core_edge, core_hot, smooth_step(0.0f, 0.6f * KNOT_RADIUS, -d));
            } else if (d < 0.05f) {
                // A faint warm halo, kept dim so that the core's surface stays
                // a sharp step from white to the empty range.
                float h = std::exp(-d / 0.012f);
                c = rgb_add(c, rgb_scale(halo, 0.2f * h));
            }
            raster_at(image, x, y) = c;
        }
    return image;
}
