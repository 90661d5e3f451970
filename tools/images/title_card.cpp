// Title card: lower-case stroke letters (baseline 0, x-height 1) drawn as
// anti-aliased distance fields with a warm glow, over a teal nebula.
#include "title_card.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "noise.h"

// ---------------------------------------------------------------- constants
static const char* const TITLE_TEXT = "kro - driftglow";
static const float LETTER_SCALE = 24.0f;       // pixels per letter unit
static const float BASELINE_Y = 63.0f;         // baseline row in the picture
// The full stroke is 0.17 units, about 4 pixels wide at the current scale.
static const float STROKE_HALF = 0.085f;       // half stroke width, letter units
static const float PI_F = 3.14159265f;

// ---------------------------------------------------------------- records
struct Stroke {
    float x0, y0, x1, y1;                      // one straight piece, letter units
};

// Holds spacing only; the shape comes from add_letter. A new character needs an entry in both
// places, otherwise it is either invisible or spaced by the fallback advance.
struct Glyph {
    char letter;
    float advance;                             // distance to the next letter's origin
};

// ---------------------------------------------------------------- globals (constant tables)
static const Glyph GLYPHS[] = {
    {'k', 0.8f}, {'r', 0.75f}, {'o', 0.98f}, {'-', 0.75f}, {' ', 0.45f}, {'d', 1.02f},
    {'i', 0.42f}, {'f', 0.7f}, {'t', 0.68f}, {'g', 1.02f}, {'l', 0.42f}, {'w', 1.2f},
};

// ---------------------------------------------------------------- internal helpers
static void add_line(std::vector<Stroke>& out, float x0, float y0, float x1, float y1)
{
    out.push_back({x0, y0, x1, y1});
}

// A chain of straight pieces through the given points.
static void add_path(std::vector<Stroke>& out, const float* xy, int points, float dx)
{
    // Here points counts x, y pairs, so xy must hold twice as many floats; 5 points give 4 pieces,
    // and fewer than 2 give none. Only x is shifted by dx, since all letters share the baseline.
    for (int i = 0; i + 1 < points; ++i)
        add_line(out, xy[2 * i] + dx, xy[2 * i + 1], xy[2 * i + 2] + dx, xy[2 * i + 3]);
}

static void add_ellipse(std::vector<Stroke>& out, float cx, float cy, float rx, float ry)
{
    const int pieces = 40;
    // Each piece spans 9 degrees, and the last one ends at a full turn, which closes the outline.
    for (int i = 0; i < pieces; ++i) {
        float a0 = 2.0f * PI_F * static_cast<float>(i) / pieces;
        float a1 = 2.0f * PI_F * static_cast<float>(i + 1) / pieces;
        add_line(out, cx + rx * std::cos(a0), cy + ry * std::sin(a0), cx + rx * std::cos(a1), cy + ry * std::sin(a1));
    }
}

// The strokes of one letter with its origin at x = dx.
static void add_letter(std::vector<Stroke>& out, char letter, float dx)
{
    switch (letter) {
    case 'k':
        add_line(out, dx + 0.05f, 0.0f, dx + 0.05f, 1.55f);
        add_line(out, dx + 0.62f, 1.0f, dx + 0.05f, 0.38f);
        add_line(out, dx + 0.25f, 0.58f, dx + 0.66f, 0.0f);
        break;
    case 'r': {
        static const float arc[] = {0.05f, 0.62f, 0.14f, 0.84f, 0.3f, 0.98f, 0.5f, 1.0f, 0.64f, 0.92f};
        add_line(out, dx + 0.05f, 0.0f, dx + 0.05f, 1.0f);
        add_path(out, arc, 5, dx);
        break;
    }
    case 'o': add_ellipse(out, dx + 0.42f, 0.5f, 0.4f, 0.5f); break;
    case '-': add_line(out, dx + 0.12f, 0.52f, dx + 0.58f, 0.52f); break;
    case 'd':
        add_ellipse(out, dx + 0.4f, 0.5f, 0.38f, 0.5f);
        // The stem's x of 0.78 is the bowl's right extreme (0.4 + 0.38), so the two strokes touch.
        add_line(out, dx + 0.78f, 0.0f, dx + 0.78f, 1.55f);
        break;
    case 'i':
        add_line(out, dx + 0.15f, 0.0f, dx + 0.15f, 1.0f);
        // The dot is a stroke only 0.06 units long; the stroke width around it makes it nearly
        // round.
        add_line(out, dx + 0.15f, 1.32f, dx + 0.15f, 1.38f);
        break;
    case 'f': {
        static const float hook[] = {0.2f, 0.0f, 0.2f, 1.3f, 0.3f, 1.5f, 0.5f, 1.56f, 0.66f, 1.48f};
        add_path(out, hook, 5, dx);
        add_line(out, dx + 0.0f, 0.96f, dx + 0.55f, 0.96f);
        break;
    }
    case 't': {
        static const float stem[] = {0.2f, 1.38f, 0.2f, 0.18f, 0.3f, 0.02f, 0.5f, 0.0f, 0.6f, 0.06f};
        add_path(out, stem, 5, dx);
        add_line(out, dx + 0.0f, 0.96f, dx + 0.55f, 0.96f);
        break;
    }
    case 'g': {
        // The lowest point, -0.52, lies about 12 pixels below the baseline.
        static const float tail[] = {0.78f, 1.0f, 0.78f, -0.15f, 0.68f, -0.4f, 0.42f, -0.52f, 0.16f, -0.46f, 0.04f, -0.34f};
        add_ellipse(out, dx + 0.4f, 0.5f, 0.38f, 0.5f);
        add_path(out, tail, 6, dx);
        break;
    }
    case 'l': add_line(out, dx + 0.15f, 0.0f, dx + 0.15f, 1.55f); break;
    case 'w': {
        static const float zig[] = {0.0f, 1.0f, 0.26f, 0.0f, 0.52f, 0.78f, 0.78f, 0.0f, 1.04f, 1.0f};
        add_path(out, zig, 5, dx);
        break;
    }
    // A space lands here: it adds no strokes, but the caller still moves the pen by its advance.
    default: break;
    }
}

static float glyph_advance(char letter)
{
    for (const Glyph& g : GLYPHS)
        if (g.letter == letter) return g.advance;
    return 0.6f;
}

// Advance of a text in letter units (x-height = 1).
static float text_width(const char* text)
{
    // Sums the same advances that move the pen in title_card; the two must agree or the title
    // drifts off its intended place.
    float width = 0.0f;
    for (size_t i = 0; i < std::strlen(text); ++i) width += glyph_advance(text[i]);
    return width;
}

// Projects the point onto the segment and clamps to its ends, which gives strokes round caps and
// lets chained pieces join without gaps. A zero-length stroke is measured as a single point,
// avoiding a division by zero.
static float segment_distance(float px, float py, const Stroke& s)
{
    float ax = s.x1 - s.x0, ay = s.y1 - s.y0;
    float len2 = ax * ax + ay * ay;
    float t = len2 > 0.0f ? clamp01(((px - s.x0) * ax + (py - s.y0) * ay) / len2) : 0.0f;
    float dx = px - (s.x0 + ax * t), dy = py - (s.y0 + ay * t);
    return std::sqrt(dx * dx + dy * dy);
}

// Glowing background: deep blue, a teal nebula, an amber streak behind the
// title and a few sparks, darkened toward the corners.
static Rgb background(int x, int y)
{
    float u = static_cast<float>(x) / TITLE_CARD_WIDTH, v = static_cast<float>(y) / TITLE_CARD_HEIGHT;
    float n = 0.5f + 0.5f * fbm(u * 6.0f, v * 2.0f, 0, 6, 0.55f, 901u);
    float wisp = std::pow(ridged(u * 4.0f + 0.7f * n, v * 1.5f, 0, 5, 902u), 2.0f);
    Rgb c = rgb_mix(Rgb{0.01f, 0.02f, 0.07f}, Rgb{0.03f, 0.1f, 0.24f}, v);
    c = rgb_add(c, rgb_scale(Rgb{0.05f, 0.42f, 0.5f}, 0.75f * n * n + 0.5f * wisp));
    // Two faint arcs of light sweeping through the card.
    for (int i = 0; i < 2; ++i) {
        // Each arc climbs from lower left to upper right, bent slightly by the noise; the second
        // runs 0.18 of the card's height above the first. The light falls to about 37 percent at
        // 1/30 of the height, some 3 rows, from the centre line.
        float arc = v - (0.78f - 0.5f * u * u - 0.18f * static_cast<float>(i) + 0.08f * n);
        c = rgb_add(c, rgb_scale(Rgb{0.2f, 0.6f, 0.7f}, 0.25f * std::exp(-arc * arc * 900.0f)));
    }
    // Centred on row 51, halfway up the x-height, so moving the baseline moves the streak too.
    float dy = (static_cast<float>(y) - (BASELINE_Y - 12.0f)) / 9.0f;
    float streak = std::exp(-dy * dy) * std::exp(-std::fabs(u - 0.5f) * 2.5f);
    c = rgb_add(c, rgb_scale(Rgb{0.95f, 0.5f, 0.12f}, 0.35f * streak));
    // The high power leaves only hashes very close to 1 visible: 0.999 gives about 0.74, while
    // 0.99 gives just 0.05.
    float spark = std::pow(hash_unit(hash3(x, y, 1, 903u)), 300.0f);
    c = rgb_add(c, rgb_grey(0.8f * spark));
    float du = u - 0.5f, dv = v - 0.5f;
    // Dimming grows with squared distance from the centre: none in the middle, down to 0.55 in the
    // corners.
    return rgb_scale(c, 1.0f - 0.9f * (du * du + dv * dv));
}

// ---------------------------------------------------------------- public functions
Raster title_card()
{
    std::vector<Stroke> strokes;
    float pen = 0.0f;
    for (const char* p = TITLE_TEXT; *p; ++p) {
        add_letter(strokes, *p, pen);
        pen += glyph_advance(*p);
    }
    // Centres the summed advances, then shifts 4 pixels right. For a width of 11.37 units, that is
    // (320 - 272.88) / 2 + 4 = 27.56.
    float left = (TITLE_CARD_WIDTH - text_width(TITLE_TEXT) * LETTER_SCALE) * 0.5f + 4.0f;
    const Rgb ink_top{0.86f, 0.97f, 1.0f};
    const Rgb ink_bottom{1.0f, 0.8f, 0.48f};
    const Rgb glow{1.0f, 0.55f, 0.16f};
    Raster image = raster_new(TITLE_CARD_WIDTH, TITLE_CARD_HEIGHT);
    for (int y = 0; y < TITLE_CARD_HEIGHT; ++y)
        for (int x = 0; x < TITLE_CARD_WIDTH; ++x) {
            // Maps the pixel's centre into letter units. Rows count downward while letter heights
            // count upward, hence the reversed subtraction for ly.
            float lx = (static_cast<float>(x) + 0.5f - left) / LETTER_SCALE;
            float ly = (BASELINE_Y - static_cast<float>(y) - 0.5f) / LETTER_SCALE;
            // Taking the minimum over all strokes merges overlaps into one shape, so crossings are
            // not drawn twice as bright. The huge start value means no ink where there are no
            // strokes.
            float d = 1e9f;
            for (const Stroke& s : strokes) d = std::fmin(d, segment_distance(lx, ly, s));
            // Coverage over one pixel's width of the stroke edge, then a soft halo.
            float edge_px = (d - STROKE_HALF) * LETTER_SCALE;
            // Ink is full half a pixel inside the edge, 0.5 on it and zero half a pixel outside.
            float ink = clamp01(0.5f - edge_px);
            // Clamping at zero keeps the halo at 1 inside strokes instead of growing there. It is
            // squared below, so 0.1 units (2.4 pixels) outside the edge about a quarter remains.
            float halo = std::exp(-std::fmax(d - STROKE_HALF, 0.0f) * 7.0f);
            Rgb c = rgb_add(background(x, y), rgb_scale(glow, 0.55f * halo * halo));
            // Colour runs from amber at the baseline to pale blue at 1.4 units; the clamp keeps
            // descenders fully amber and the tallest stems fully pale.
            Rgb letter = rgb_mix(ink_bottom, ink_top, clamp01(ly / 1.4f));
            image.pixels[static_cast<size_t>(y) * TITLE_CARD_WIDTH + static_cast<size_t>(x)] = rgb_mix(c, letter, ink);
        }
    return image;
}
