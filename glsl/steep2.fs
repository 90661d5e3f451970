#version 120
// Steep parallax mapping with refinement and self-shadowing: after the coarse
// search a few halving steps find the crossing precisely, and a second march
// towards the light darkens points whose relief hides the light.
uniform sampler2D texture;
uniform sampler2D relief;
uniform float depth;

varying vec2 uv;
varying vec3 eye_tangent;
varying vec3 light_tangent;

const int LAYERS = 20;
const int REFINE = 5;
const int SHADOW_STEPS = 12;

void main()
{
    vec3 v = normalize(eye_tangent);
    vec2 delta = -v.xy / max(v.z, 0.1) * depth / float(LAYERS);
    float layer = 1.0 / float(LAYERS);
    vec2 p = uv;
    float level = 1.0;
    for (int i = 0; i < LAYERS; i++) {
        if (texture2D(relief, p).a >= level) break;
        level -= layer;
        p += delta;
    }
    // Halve back and forth between the last point above and the first below.
    vec2 step_uv = delta;
    float step_level = layer;
    for (int i = 0; i < REFINE; i++) {
        step_uv *= 0.5;
        step_level *= 0.5;
        if (texture2D(relief, p).a >= level) { p -= step_uv; level += step_level; }
        else { p += step_uv; level -= step_level; }
    }
    vec3 l = normalize(light_tangent);
    float lit = 1.0;
    vec2 towards = l.xy / max(l.z, 0.1) * depth / float(SHADOW_STEPS);
    float h = level;
    vec2 q = p;
    for (int i = 0; i < SHADOW_STEPS; i++) {
        q += towards;
        h += 1.0 / float(SHADOW_STEPS);
        lit = min(lit, 1.0 - clamp((texture2D(relief, q).a - h) * 8.0, 0.0, 1.0) * 0.7);
    }
    vec3 n = normalize(texture2D(relief, p).rgb * 2.0 - 1.0);
    float diffuse = max(dot(n, l), 0.0) * lit;
    gl_FragColor = vec4(texture2D(texture, p).rgb * (0.2 + 0.8 * diffuse), 1.0);
}
