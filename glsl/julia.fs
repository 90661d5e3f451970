#version 120
// Julia set of z -> z^2 + c in the plane, coloured smoothly by how fast each
// point escapes and shaded with a palette texture.
uniform sampler2D palette;
uniform vec2 c;
uniform float zoom;

varying vec2 uv;

const int ITERATIONS = 64;

void main()
{
    vec2 z = (uv * 2.0 - 1.0) * vec2(16.0 / 9.0, 1.0) * 1.5 / max(zoom, 0.01);
    float n = 0.0;
    float r2 = dot(z, z);
    for (int i = 0; i < ITERATIONS; i++) {
        if (r2 > 256.0) break;
        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;
        r2 = dot(z, z);
        n += 1.0;
    }
    if (r2 <= 256.0) { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); return; }
    // Continuous escape count: no bands between whole iteration numbers.
    float smooth_n = n - log2(max(log2(r2), 1.0e-6)) + 4.0;
    gl_FragColor = vec4(texture2D(palette, vec2(smooth_n / float(ITERATIONS), 0.5)).rgb, 1.0);
}
