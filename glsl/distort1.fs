#version 120
// Distortion with a metallic sheen. The picture's own brightness is read as a
// relief: its slope pushes the lookup sideways ("power", in about a third of a
// pixel per unit, either sign) and lights the relief like polished metal
// ("metallic"): at high values the picture turns to tinted chrome. The sheen
// saturates, so even very high values stay bounded.
uniform sampler2D texture;
uniform float texWidth;
uniform float texHeight;
uniform float power;
uniform float metallic;

varying vec2 uv;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);
const float MAX_SHIFT = 24.0;   // pixels: bounds the displacement for any power
const float TAU = 6.2831853;
const float RELIEF_FLOOR = 0.006;   // slopes below about two 8-bit levels are grain, not shape

float luma_at(vec2 p) { return dot(texture2D(texture, p).rgb, LUMA); }

// Slope of the brightness over several pixels, read from eight diagonal taps at
// two radii. Each tap sits on a texel corner, so the linear filter already
// averages 2 x 2 texels: the relief follows the shapes of the picture, not its
// dither, grain or the stair-steps of enlarged low-resolution layers. The mean of
// the taps is the smooth brightness the sheen's bands follow.
vec3 relief(vec2 p, vec2 px)
{
    vec2 slope = vec2(0.0);
    float sum = 0.0;
    for (int i = 0; i < 2; i++) {
        float r = 2.5 + 3.0 * float(i);
        float weight = 1.0 / (r * (1.0 + float(i)));
        float ne = luma_at(p + vec2(r, r) * px), nw = luma_at(p + vec2(-r, r) * px);
        float se = luma_at(p + vec2(r, -r) * px), sw = luma_at(p + vec2(-r, -r) * px);
        slope += vec2(ne + se - nw - sw, ne + nw - se - sw) * weight;
        sum += ne + nw + se + sw;
    }
    return vec3(slope * 0.45, sum / 8.0);
}

// A band of the metal's curve is one turn of a cosine. Where the relief is
// steep, several turns would fall inside one pixel and alias into glitter and
// stair-steps; averaging the cosine over the pixel's footprint (w turns wide)
// scales it by sin(pi w) / (pi w), which fades such bands to their mean.
float band_filter(float w)
{
    float x = 3.1415927 * clamp(w, 1.0e-4, 1.0);
    return sin(x) / x;
}

// Polished metal: the brightness runs through a curve with two peaks (dark, light,
// dark, light) that the relief's reflection bends. Shadows stay deep, the lower
// light band is warm and the upper one cool (tilted further by where the
// reflection points), and a faint thin-film shimmer turns with the phase.
vec3 chrome(float grey, vec3 n)
{
    vec3 r = reflect(vec3(0.0, 0.0, -1.0), n);
    float phase = pow(clamp(grey, 0.0, 1.0), 1.4) * 1.5 + 0.35 * r.y + 0.15 * r.x;
    float tone = 0.5 - 0.5 * cos(TAU * phase) * band_filter(fwidth(phase));
    tone = tone * tone * (3.0 - 2.0 * tone);
    float sky = clamp(0.5 + 1.5 * r.y + 1.2 * (phase - 0.9), 0.0, 1.0);   // first band warm, second cool
    vec3 tint = mix(vec3(1.0, 0.72, 0.36), vec3(0.42, 0.66, 1.0), sky);
    float turn = 0.8 * phase + 2.0 * r.x;
    vec3 film = 0.5 + 0.5 * cos(TAU * (turn + vec3(0.0, 0.33, 0.67))) * band_filter(fwidth(turn));
    tint = mix(tint, film, 0.25);
    // Highlights take the tint lightly, the mid tones strongly; a picture at
    // white turns neutral, so it stays white metal instead of a tinted plate.
    float neutral = 0.3 * tone * tone + 0.5 * smoothstep(0.9, 1.0, grey);
    return tone * mix(tint, vec3(1.0), neutral);
}

void main()
{
    vec2 px = 1.0 / vec2(max(texWidth, 1.0), max(texHeight, 1.0));
    vec3 rel = relief(uv, px);
    vec2 slope = rel.xy;
    vec2 shift = slope * power * 0.35;
    float len = length(shift);
    if (len > MAX_SHIFT) shift *= MAX_SHIFT / len;
    vec3 base = texture2D(texture, uv + shift * px).rgb;

    // Sheen: the relief's normal against a light from the upper left.
    float m = max(metallic, 0.0);
    float sheen = m / (m + 14.0);   // 0 .. 1, half at 14
    // The sheen magnifies the slope many times, so the last levels of 8-bit
    // quantisation and dither would turn into glittering noise: slopes within
    // the grain fade out smoothly before they tilt the normal.
    float s2 = dot(slope, slope);
    vec2 tilt = slope * (s2 / (s2 + RELIEF_FLOOR * RELIEF_FLOOR));
    vec3 n = normalize(vec3(-tilt * (2.0 + 16.0 * sheen), 1.0));
    vec3 h = normalize(vec3(-0.35, 0.45, 1.0) + vec3(0.0, 0.0, 1.0));
    float highlight = pow(max(dot(n, h), 0.0), 12.0 + 60.0 * sheen);
    float grey = rel.z;
    vec3 metal = chrome(grey, n) + vec3(1.0, 0.92, 0.8) * highlight * 0.35;
    vec3 c = mix(base, metal, 0.9 * sheen * sheen);
    // Roll off well below white where the sheen meets highlights: no clipped
    // plates, and a self-exclusion drawn over the picture keeps some light there.
    vec3 over = max(c - 0.75, 0.0);
    c = min(c, 0.75) + 0.2 * (1.0 - exp(-over * 4.0));
    gl_FragColor = vec4(c, 1.0);
}
