#version 120
// A quaternion Julia set seen from an orbit, textured from three sides with
// "texture" and lit softly (julia_common.glsl, placed after the #version line,
// has the set, the march and the lighting). The pass turns the modelview about
// the vertical, which carries the camera around the object; "f" sets the camera
// distance. As c0 wanders the set can swell around the camera: rays that start
// inside walk out first. Where no ray hits, alpha is 0 so the pass's blending
// leaves the target as it is.
varying vec2 screen;

const float GLOW_STRENGTH = 2.5;

void main()
{
    vec3 rd = normalize(ray_dir);
    // scenes/passes.cpp draws only where rays from here can meet BOUND: it keeps
    // this distance too (a test compares the bounded draw with the whole one).
    float distance_to_centre = max(0.3 * f, 0.3);
    vec3 ro = normalize(cam_back) * distance_to_centre;

    float t, trap, used, closest, nearest, glow;
    if (!trace(ro, rd, t, trap, used, closest, nearest, glow)) {
        // Where c0 breaks the set into dust or leaves only its ghost, rays still
        // pass close to where it would be: that closeness, gathered over the path,
        // shows it as a glowing nebula instead of an empty screen. A whole set
        // keeps its clean outline.
        float broken = smoothstep(1.1, 1.35, length(c0));
        float a_glow = 0.9 * broken * (1.0 - exp(-GLOW_STRENGTH * glow));
        // Thin nebula is a cool blue, its dense core a pale warm light; the colour
        // saturates later than the coverage, so the core keeps its shading.
        float core = 1.0 - exp(-0.5 * GLOW_STRENGTH * glow);
        vec3 nebula = mix(vec3(0.3, 0.42, 0.7), vec3(0.95, 0.85, 0.75), core * core);
        gl_FragColor = near_miss(closest, nearest, a_glow, nebula);
        return;
    }
    // The grey layers are mostly dark; lifted, they read as a pale stone.
    gl_FragColor = shade_hit(ro, rd, t, trap, used, 0.3, 1.4);
}
