#version 120
// An untextured quaternion Julia set: the 3D slice w = 0 of q -> q^2 + c0,
// sphere-traced and shaded by its normal and an orbit trap colour.
uniform vec4 c0;
uniform float f;

varying vec3 ray_dir;
varying vec3 cam_back;

const int STEPS = 64;
const int ITERATIONS = 8;
const float BOUND = 1.6;

float julia(vec3 p, out float trap)
{
    vec4 z = vec4(p, 0.0);
    float dz2 = 1.0;
    float z2 = dot(z, z);
    trap = z2;
    for (int i = 0; i < ITERATIONS; i++) {
        dz2 *= 4.0 * z2;
        z = vec4(z.x * z.x - dot(z.yzw, z.yzw), 2.0 * z.x * z.yzw) + c0;
        z2 = dot(z, z);
        trap = min(trap, z2);
        if (z2 > 64.0) break;
    }
    z2 = max(z2, 1.0e-8);
    return 0.25 * sqrt(z2 / max(dz2, 1.0e-20)) * log(z2);
}

void main()
{
    vec3 rd = normalize(ray_dir);
    vec3 ro = normalize(cam_back) * max(f, 1.0);
    float b = dot(ro, rd);
    float disc = b * b - (dot(ro, ro) - BOUND * BOUND);
    if (disc <= 0.0) { gl_FragColor = vec4(0.0); return; }
    float t = max(-b - sqrt(disc), 0.0);
    float t_far = -b + sqrt(disc);
    float trap = 1.0;
    bool hit = false;
    for (int i = 0; i < STEPS; i++) {
        float d = julia(ro + rd * t, trap);
        if (d < 0.001 * t) { hit = true; break; }
        t += d;
        if (t > t_far) break;
    }
    if (!hit) { gl_FragColor = vec4(0.0); return; }
    vec3 p = ro + rd * t;
    float unused;
    vec2 e = vec2(0.001, 0.0);
    vec3 n = vec3(julia(p + e.xyy, unused) - julia(p - e.xyy, unused),
                  julia(p + e.yxy, unused) - julia(p - e.yxy, unused),
                  julia(p + e.yyx, unused) - julia(p - e.yyx, unused));
    n = length(n) > 1.0e-12 ? normalize(n) : -rd;
    float diffuse = max(dot(n, normalize(vec3(0.5, 0.8, 0.3))), 0.0);
    vec3 tint = mix(vec3(0.9, 0.5, 0.2), vec3(0.2, 0.5, 0.9), clamp(sqrt(trap), 0.0, 1.0));
    gl_FragColor = vec4(tint * (0.15 + 0.85 * diffuse), 1.0);
}
