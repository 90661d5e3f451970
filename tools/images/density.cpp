// Density slices: a trefoil knot tube capped by two capsules, ringed by the
// twisting black strands of a slow whirl, all floating in a dim haze. Seen in
// the opening scene, the strands' beads become clumps of large spinning cubes
// with air between them, their grey rims make the clumps breathe as the cube
// limit rises and falls, and the knot shows through the clear middle as a
// chain of tiny cubes. The haze itself is never drawn.
#include "density.h"

#include <cmath>

#include "noise.h"

// ---------------------------------------------------------------- constants
static const int KNOT_SAMPLES = 720;          // polyline points along the knot's centre line
static const float KNOT_RADIUS = 0.032f;      // tube radius of the bright core
static const float CAP_RADIUS = 0.06f;        // radius of the two capping capsules
static const float PI_F = 3.14159265f;

// The vortex: strands of black beads twisting about the knot's axis on a
// ring around it, each over its own stretch of depth. Seen along the axis the
// strands are curved arcs with air between them and the knot shows through
// the clear middle; seen from the side they sweep round like a slow whirl.
// Distances are in slice widths (one pixel is 1/256).
static const int STRAND_COUNT = 14;
static const float STRAND_RING = 0.40f;       // mean distance of a strand from the axis
static const float STRAND_SPREAD = 0.08f;     // each strand's own radius varies by this much
static const float STRAND_TWIST = 1.7f;       // radians a strand turns per slice width of depth
static const float STRAND_FLARE = 0.1f;       // radius gained over a strand's length: it spirals outwards
static const float STRAND_WIDTH = 0.058f;     // radius of a strand at its thickest bead
static const float DISC_MIDDLE = 0.476f;      // depth of the knot's middle
static const float BEAD_FREQUENCY = 9.0f;     // noise cycles per slice width that pinch strands into beads
static const uint32_t STRAND_SEED = 95u;
static const float RIM_WIDTH = 0.01f;         // grey rim just outside the black: the breathing cubes
static const float RIM_LOW = 0.0112f;         // rim values sit inside the range the cube limit sweeps
static const float RIM_HIGH = 0.0225f;
static const float HAZE_EDGE = 0.06f;         // distance over which the rim rises into the haze

// ---------------------------------------------------------------- records
struct Point3 {
    float x, y, z;
};

struct Strand {
    float angle;       // angle about the axis at the strand's middle depth
    float radius;      // distance from the axis at its middle depth
    float middle;      // depth of its middle
    float half_length; // it fades out this far above and below its middle
};

// ---------------------------------------------------------------- globals (filled once, on first use)
static Point3 knot_line[KNOT_SAMPLES];
static int knot_line_ready = 0;
static Strand strands[STRAND_COUNT];
static int strands_ready = 0;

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

// Strands spread evenly around the ring, with hashed radii, depths and lengths
// so that the whirl is loose rather than a regular cage.
static void strands_fill()
{
    if (strands_ready) return;
    for (int i = 0; i < STRAND_COUNT; ++i) {
        float h0 = hash_unit(hash3(i, 0, 0, STRAND_SEED)), h1 = hash_unit(hash3(i, 1, 0, STRAND_SEED));
        float h2 = hash_unit(hash3(i, 2, 0, STRAND_SEED)), h3 = hash_unit(hash3(i, 3, 0, STRAND_SEED));
        strands[i].angle = (static_cast<float>(i) + 0.6f * h0) * 2.0f * PI_F / STRAND_COUNT;
        strands[i].radius = STRAND_RING + STRAND_SPREAD * (h1 - 0.5f);
        strands[i].middle = DISC_MIDDLE + 0.5f * (h2 - 0.5f);
        strands[i].half_length = 0.16f + 0.14f * h3;
    }
    strands_ready = 1;
}

// Signed distance within the slice to the nearest strand's bead (negative
// inside). A noise field along the depth pinches each strand into beads.
static float strand_distance(Point3 p)
{
    float best = 1.0f;
    for (int i = 0; i < STRAND_COUNT; ++i) {
        const Strand& s = strands[i];
        float along = (p.z - s.middle) / s.half_length;
        if (along <= -1.0f || along >= 1.0f) continue;
        float angle = s.angle + STRAND_TWIST * (p.z - s.middle);
        float radius = s.radius + 0.5f * STRAND_FLARE * along;
        float cx = 0.5f + radius * std::cos(angle), cy = 0.5f + radius * std::sin(angle);
        float bead = 0.5f + 0.5f * gradient_noise3(p.z * BEAD_FREQUENCY, static_cast<float>(i) * 3.7f, 0.5f, STRAND_SEED + 1u);
        float width = STRAND_WIDTH * (1.0f - along * along) * smooth_step(0.15f, 0.6f, bead);
        float d = std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy)) - width;
        best = std::fmin(best, d);
    }
    return best;
}

// The dim haze the strands float in: above the rim values and far below the
// core, so none of it is ever drawn.
static float haze_value(Point3 p)
{
    return 0.09f + 0.12f * (0.5f + 0.5f * fbm3(p.x * 5.0f, p.y * 5.0f, p.z * 5.0f, 3, 78u));
}

// Grey level just outside a bead: each rim has its own level inside the range
// the cube limit sweeps, so the beads swell and shrink at different moments.
static float rim_value(Point3 p)
{
    float n = 0.5f + 0.5f * fbm3(p.x * 11.0f, p.y * 11.0f, p.z * 11.0f, 2, 93u);
    return mix(RIM_LOW, RIM_HIGH, clamp01(n));
}

// Value of the empty range around the knot at distance d from the nearest bead.
static float cloud_value(Point3 p, float d)
{
    if (d < 0.0f) return 0.0f;
    float rim = rim_value(p);
    if (d < RIM_WIDTH) return rim;
    return mix(rim, haze_value(p), smooth_step(RIM_WIDTH, RIM_WIDTH + HAZE_EDGE, d));
}

// ---------------------------------------------------------------- public functions
Raster density_slice(int k)
{
    // Nearly neutral tones: strong chroma beside black would ring into the
    // black samples after compression and lift them off the near-black limit.
    const Rgb core_hot{1.0f, 0.99f, 0.96f};
    const Rgb core_edge{0.97f, 0.9f, 0.8f};
    const Rgb halo{0.6f, 0.5f, 0.42f};
    const Rgb haze_tint{0.94f, 1.0f, 1.06f};
    float z = static_cast<float>(k - DENSITY_FIRST) / DENSITY_DEPTH;
    knot_line_fill();
    strands_fill();
    Raster image = raster_new(DENSITY_SIZE, DENSITY_SIZE);
    for (int y = 0; y < DENSITY_SIZE; ++y)
        for (int x = 0; x < DENSITY_SIZE; ++x) {
            float u = static_cast<float>(x) / DENSITY_SIZE, v = static_cast<float>(y) / DENSITY_SIZE;
            Point3 p{u, v, z};
            float du = u - 0.5f, dv = v - 0.5f;
            float radial = std::sqrt(du * du + dv * dv);
            // The knot stays well inside the strands' ring: skip the search further out.
            float d = radial < 0.36f ? std::fmin(knot_distance(p) - KNOT_RADIUS, cap_distance(p)) : 1.0f;
            Rgb c = rgb_scale(haze_tint, cloud_value(p, strand_distance(p)));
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
