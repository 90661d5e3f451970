#version 120
// Up half of the bloom pyramid. Each level blends the blurred smaller level into
// the larger one; the last level (weight 1) adds the accumulated blur to the sharp
// picture as a glow and quantises the result to "steps" levels with an ordered
// 8 x 8 dither, so a small step count gives a clean halftone, never black.
uniform sampler2D lo;   // smaller level, half the size of hi
uniform sampler2D hi;   // larger level
uniform float mult;     // 4^level: 1 marks the level that reaches the picture
uniform float steps;    // quantisation levels per channel
uniform float xres;     // size of hi in pixels
uniform float yres;

varying vec2 uv;


// The inputs are sampled at their nearest texel; the smaller level is
// interpolated here so that the glow stays smooth when it is enlarged.
vec3 lo_smooth(vec2 p)
{
    vec2 size = vec2(xres, yres) * 0.5;
    vec2 pos = p * size - 0.5;
    vec2 base = floor(pos);
    vec2 w = pos - base;
    vec2 c = (base + 0.5) / size;
    vec2 d = 1.0 / size;
    vec3 a = mix(texture2D(lo, c).rgb, texture2D(lo, c + vec2(d.x, 0.0)).rgb, w.x);
    vec3 b = mix(texture2D(lo, c + vec2(0.0, d.y)).rgb, texture2D(lo, c + d).rgb, w.x);
    return mix(a, b, w.y);
}

float bayer2(vec2 a)
{
    a = floor(a);
    return fract(a.x * 0.5 + a.y * a.y * 0.75);
}

// Thresholds 0/64 .. 63/64 in an 8 x 8 Bayer pattern, built from three 2 x 2 levels.
float bayer8(vec2 a)
{
    return bayer2(0.25 * a) * 0.0625 + bayer2(0.5 * a) * 0.25 + bayer2(a);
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
    float n = max(steps, 1.0);
    float threshold = bayer8(gl_FragCoord.xy) + 0.5 / 64.0;
    c = floor(c * n + threshold) / n;
    gl_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
