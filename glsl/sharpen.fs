#version 120
// Sharpening in two passes along the two axes: "intensity" 0 sharpens across,
// 1 sharpens up and down, so the pair gives a full 2D unsharp mask while each
// pass reads only the output of the one before. The result is held within the
// local range (plus a little) so that edges get crisp without halos.
uniform sampler2D tex;
uniform float width;
uniform float height;
uniform float intensity;

varying vec2 uv;

const float AMOUNT = 0.5;
const float GRAIN = 0.012;   // about three 8-bit levels

void main()
{
    vec2 dir = mix(vec2(1.0 / max(width, 1.0), 0.0), vec2(0.0, 1.0 / max(height, 1.0)),
                    clamp(intensity, 0.0, 1.0));
    vec3 c = texture2D(tex, uv).rgb;
    vec3 a1 = texture2D(tex, uv - dir).rgb;
    vec3 b1 = texture2D(tex, uv + dir).rgb;
    vec3 a2 = texture2D(tex, uv - 2.0 * dir).rgb;
    vec3 b2 = texture2D(tex, uv + 2.0 * dir).rgb;
    vec3 blur = (2.0 * c + 1.5 * (a1 + b1) + 0.5 * (a2 + b2)) / 6.0;
    // Detail within the grain (a few 8-bit levels) is left as it is: sharpened,
    // dither and quantisation steps would turn into a fine stripe texture.
    vec3 detail = c - blur;
    vec3 d2 = detail * detail;
    vec3 sharp = c + detail * (d2 / (d2 + GRAIN * GRAIN)) * (AMOUNT * 3.0);
    vec3 lo = min(c, min(a1, b1)) - 0.02;
    vec3 hi = max(c, max(a1, b1)) + 0.02;
    gl_FragColor = vec4(clamp(sharp, lo, hi), 1.0);
}
