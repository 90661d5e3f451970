#version 120
// Up half of the bloom pyramid. Each level blends the blurred smaller level into
// the larger one; the last level (weight 1) screens the accumulated blur over the
// sharp picture as a glow and quantises the result to "steps" levels (at least
// two). The quantisation works on brightness and keeps each pixel's hue, so a
// small step count reads as a coloured print screen (round dots on a turned grid)
// and a large one as the picture itself, finely dithered so that gradients show
// no bands.
uniform sampler2D lo;   // smaller level: each side half of hi's, rounded down; linear filtering
uniform sampler2D hi;   // larger level
uniform float mult;     // 4^level: 1 marks the level that reaches the picture
uniform float steps;    // quantisation levels per channel
uniform float xres;     // size of hi in pixels
uniform float yres;

varying vec2 uv;

const float SQRT_HALF = 0.70710678;
const float INSCRIBED = 0.35355339;   // radius of the circle inside a half cell's diamond
const float INSCRIBED_AREA = 0.78539816;   // its share of the half cell (2 pi r^2)

// Cubic B-spline weights for the four texels around a sample.
vec4 bspline(float w)
{
    float w2 = w * w, w3 = w2 * w;
    return vec4((1.0 - w) * (1.0 - w) * (1.0 - w), 3.0 * w3 - 6.0 * w2 + 4.0,
                -3.0 * w3 + 3.0 * w2 + 3.0 * w + 1.0, w3) / 6.0;
}

// Enlarging the smaller level as it is would show its texels as blocks. A cubic
// B-spline over the 4 x 4 nearest texels is smooth across texel borders, and
// repeated over six levels it stays round. The smaller level is bound with linear
// filtering, so each 2 x 2 group of the sixteen texels is one filtered tap placed
// where the linear weights equal the spline's: four taps instead of sixteen.
vec3 lo_smooth(vec2 p)
{
    vec2 size = max(floor(vec2(xres, yres) * 0.5), 1.0);
    vec2 pos = p * size - 0.5;
    vec2 base = floor(pos);
    vec4 wx = bspline(pos.x - base.x);
    vec4 wy = bspline(pos.y - base.y);
    vec2 g0 = vec2(wx.x + wx.y, wy.x + wy.y);   // weights of texels base - 1 and base
    vec2 g1 = vec2(wx.z + wx.w, wy.z + wy.w);   // of base + 1 and base + 2
    vec2 t0 = (base - 0.5 + vec2(wx.y, wy.y) / g0) / size;
    vec2 t1 = (base + 1.5 + vec2(wx.w, wy.w) / g1) / size;
    return (texture2D(lo, t0).rgb * g0.x + texture2D(lo, vec2(t1.x, t0.y)).rgb * g1.x) * g0.y
         + (texture2D(lo, vec2(t0.x, t1.y)).rgb * g0.x + texture2D(lo, t1).rgb * g1.x) * g1.y;
}

// Share of a half cell that lies closer to its dot's centre than distance d: a
// round dot grows until it touches its diamond, then fills the diamond's corners.
float dot_area(float d)
{
    if (d <= INSCRIBED) return 6.2831853 * d * d;
    return INSCRIBED_AREA + (1.0 - INSCRIBED_AREA) * clamp((d - INSCRIBED) / (0.5 - INSCRIBED), 0.0, 1.0);
}

// Print-screen thresholds: cells turned by 45 degrees, light dots that grow from
// the cell centres up to half coverage, then dark dots that shrink into the
// corners. Each threshold is the area lit before it, so tones stay in proportion.
float halftone(vec2 pixel, float cell)
{
    vec2 p = pixel / cell;
    vec2 turned = vec2(p.x + p.y, p.x - p.y) * SQRT_HALF;
    vec2 f = fract(turned) - 0.5;
    float to_centre = length(f);
    float to_corner = length(0.5 - abs(f));
    if (to_centre < to_corner) return 1.0 - 0.5 * dot_area(to_centre) - 0.0005;
    return 0.5 * dot_area(to_corner);
}

// Fine thresholds spread evenly over the screen with no visible grid, for step
// counts where the screen itself should not show.
float fine_noise(vec2 pixel)
{
    return fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715))));
}

// Quantises brightness (the largest channel) and gives the pixel its own hue back,
// so coarse steps keep colour instead of breaking it into primaries.
vec3 quantise(vec3 c, float n, float threshold)
{
    float value = max(max(c.r, c.g), c.b);
    float level = clamp(floor(value * n + threshold) / n, 0.0, 1.0);
    vec3 hue = value > 1.0e-4 ? c / value : vec3(1.0);
    // At coarse steps the hue of near-black pixels is noise: a lit dot there is grey.
    float coarse = 1.0 - smoothstep(2.0, 8.0, n);
    hue = mix(hue, vec3(1.0), coarse * (1.0 - smoothstep(0.0, 0.15, value)));
    return hue * level;
}

void main()
{
    vec3 low = lo_smooth(uv);
    vec3 high = texture2D(hi, uv).rgb;
    if (mult > 1.5) {
        // Inner levels: coarse levels reach further, so they get a little more weight.
        float wide = 0.5 + 0.04 * log2(mult) / 10.0;
        gl_FragColor = vec4(mix(high, low, wide), 1.0);
        return;
    }
    // Mostly the bright parts glow: the weight grows with the blurred light itself.
    vec3 glow = low * (0.2 + 0.5 * low);
    // Screen the glow over the picture: it lights the dark surroundings of
    // bright parts and cannot push what is already bright past white.
    vec3 c = 1.0 - (1.0 - clamp(high, 0.0, 1.0)) * (1.0 - clamp(glow, 0.0, 1.0));
    // Below two levels a picture with dark surroundings falls apart into dots on
    // black; two levels (black, half, full) are as coarse as it gets.
    float n = max(steps, 2.0);
    float cell = max(4.0, yres / 60.0);
    float threshold = mix(halftone(gl_FragCoord.xy, cell), fine_noise(gl_FragCoord.xy), smoothstep(2.0, 10.0, n));
    gl_FragColor = vec4(quantise(c, n, threshold), 1.0);
}
