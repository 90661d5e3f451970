#version 120
// Steep parallax mapping: the height map in the alpha of "relief" is searched
// in fixed steps along the view ray until the ray dips below the surface, and
// the colour is read where it does.
uniform sampler2D texture;
uniform sampler2D relief;
uniform float depth;

varying vec2 uv;
varying vec3 eye_tangent;
varying vec3 light_tangent;

const int LAYERS = 24;

void main()
{
    vec3 v = normalize(eye_tangent);
    vec2 delta = -v.xy / max(v.z, 0.1) * depth / float(LAYERS);
    vec2 p = uv;
    float level = 1.0;
    float height = texture2D(relief, p).a;
    for (int i = 0; i < LAYERS; i++) {
        if (height >= level) break;
        level -= 1.0 / float(LAYERS);
        p += delta;
        height = texture2D(relief, p).a;
    }
    vec3 n = normalize(texture2D(relief, p).rgb * 2.0 - 1.0);
    float diffuse = max(dot(n, normalize(light_tangent)), 0.0);
    gl_FragColor = vec4(texture2D(texture, p).rgb * (0.2 + 0.8 * diffuse), 1.0);
}
