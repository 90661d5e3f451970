#version 120
// An untextured quaternion Julia set, sphere-traced and shaded by its normal and
// an orbit trap colour. The set, its distance estimate and the uniforms come from
// julia_common.glsl, which the loader places after the #version line.
const int STEPS = 64;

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
