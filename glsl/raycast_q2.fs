#version 120
// A quaternion Julia set seen from an orbit: the 3D slice w = 0 of the set of
// q -> q^2 + c0, sphere-traced with its distance estimate, textured from three
// sides with "texture" and lit softly (ambient occlusion from the number of steps
// a ray needed). The pass turns the modelview about the vertical, which carries
// the camera around the object; "f" sets the camera distance. As c0 wanders the
// set can swell around the camera: rays that start inside walk out first. Where
// no ray hits, alpha is 0 so the pass's blending leaves the target as it is.
uniform vec4 c0;
uniform float f;
uniform sampler2D texture;

varying vec2 screen;
varying vec3 ray_dir;
varying vec3 cam_back;

const int STEPS = 48;
const int ITERATIONS = 8;
const int ESCAPE_STEPS = 12;
const float ESCAPE_STRIDE = 0.05;
const float MIN_FOOTPRINT_DISTANCE = 0.6;
const float SHELL = 0.012;     // some c0 give a set of dust: this thickens it into grains
const float BOUND = 1.6;       // escape radius: the whole set lies inside
const float NEAR = 0.06;       // rays start this far from the camera
const float PIXEL = 1.2 / 360.0;   // ray footprint per unit of distance (about one pixel)
const float TEX_SCALE = 0.55;
const float GLOW_FALLOFF = 8.0;    // per unit of distance from the set
const float GLOW_STRENGTH = 2.5;

float julia(vec3 p, out float trap)
{
    vec4 z = vec4(p, 0.0);
    float dz2 = 1.0;
    float z2 = dot(z, z);
    trap = z2;
    for (int i = 0; i < ITERATIONS; i++) {
        dz2 *= 4.0 * z2;   // |q^2|' = 2|q|, kept squared
        z = vec4(z.x * z.x - dot(z.yzw, z.yzw), 2.0 * z.x * z.yzw) + c0;
        z2 = dot(z, z);
        trap = min(trap, z2);
        if (z2 > 64.0) break;
    }
    z2 = max(z2, 1.0e-8);
    return 0.25 * sqrt(z2 / max(dz2, 1.0e-20)) * log(z2);
}

vec3 normal_at(vec3 p, float h)
{
    float trap;
    vec2 k = vec2(1.0, -1.0);
    return k.xyy * julia(p + k.xyy * h, trap) + k.yyx * julia(p + k.yyx * h, trap)
         + k.yxy * julia(p + k.yxy * h, trap) + k.xxx * julia(p + k.xxx * h, trap);
}

vec3 triplanar(vec3 p, vec3 n)
{
    vec3 w = abs(n) + 0.001;
    w /= w.x + w.y + w.z;
    p *= TEX_SCALE;
    return texture2D(texture, p.yz + 0.5).rgb * w.x + texture2D(texture, p.zx + 0.5).rgb * w.y
         + texture2D(texture, p.xy + 0.5).rgb * w.z;
}

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

void main()
{
    vec3 rd = normalize(ray_dir);
    float distance_to_centre = max(0.3 * f, 0.3);
    vec3 ro = normalize(cam_back) * distance_to_centre;

    // Only the part of the ray inside the bounding sphere can meet the set.
    float b = dot(ro, rd);
    float disc = b * b - (dot(ro, ro) - BOUND * BOUND);
    if (disc <= 0.0) { gl_FragColor = vec4(0.0); return; }
    float root = sqrt(disc);
    float t = max(-b - root, NEAR);
    float t_far = -b + root;
    if (t_far <= t) { gl_FragColor = vec4(0.0); return; }

    float trap = 1.0;
    // From inside the set, walk out along the ray first: the camera passes
    // through the wall and sees the structure beyond it, not a solid screen.
    bool inside = false;
    for (int i = 0; i < ESCAPE_STEPS; i++) {
        if (julia(ro + rd * t, trap) > 0.0) break;
        inside = true;
        t += ESCAPE_STRIDE;
    }
    if (inside) {
        // Halve back to the wall itself, so the exit points form smooth surfaces
        // rather than rings one stride apart.
        float stride = ESCAPE_STRIDE;
        for (int i = 0; i < 4; i++) {
            stride *= 0.5;
            t += julia(ro + rd * (t - stride), trap) > 0.0 ? -stride : 0.0;
        }
    }
    float closest = 1.0e10;   // smallest distance in pixels, for a soft silhouette
    float nearest = 1.0e10;   // smallest distance in object units, for the haze
    float glow = 0.0;         // light gathered along the ray near the set
    float used = inside ? 8.0 : 0.0;
    bool hit = false;
    for (int i = 0; i < STEPS; i++) {
        float d = julia(ro + rd * t, trap);
        // Near the camera a pixel is tiny; floors on the footprint keep fine
        // dust from turning into noise or vanishing.
        float footprint = max(PIXEL * max(t, MIN_FOOTPRINT_DISTANCE), SHELL);
        closest = min(closest, d / footprint);
        nearest = min(nearest, d);
        // Where c0 breaks the set into dust or leaves only its ghost, rays still
        // pass close to where it would be: that closeness, gathered over the path,
        // shows it as a glowing nebula instead of an empty screen.
        glow += exp(-GLOW_FALLOFF * d) * min(d, 0.25);
        if (d < footprint) { hit = true; break; }
        t += d;
        used += 1.0;
        if (t > t_far) break;
    }
    if (!hit) {
        // Near misses: a dark fringe smooths the outline, and a faint haze shows
        // where the set is only dust too fine to hit.
        float a_edge = 0.5 * clamp(1.0 - (closest - 1.0) * 0.5, 0.0, 1.0);
        float a_haze = 0.45 * exp(-nearest * 30.0);
        // The nebula only where a large c0 has broken the set into dust or
        // left only its ghost; a whole set keeps its clean outline.
        float broken = smoothstep(1.1, 1.35, length(c0));
        float a_glow = 0.9 * broken * (1.0 - exp(-GLOW_STRENGTH * glow));
        float alpha = 1.0 - (1.0 - a_edge) * (1.0 - a_haze) * (1.0 - a_glow);
        if (alpha < 0.004) { gl_FragColor = vec4(0.0); return; }
        // Thin nebula is a cool blue, its dense core a pale warm light; the colour
        // saturates later than the coverage, so the core keeps its shading.
        float core = 1.0 - exp(-0.5 * GLOW_STRENGTH * glow);
        vec3 nebula = mix(vec3(0.3, 0.42, 0.7), vec3(0.95, 0.85, 0.75), core * core);
        vec3 c = (vec3(0.05) * a_edge + vec3(0.62, 0.68, 0.8) * a_haze + nebula * a_glow) / (a_edge + a_haze + a_glow);
        gl_FragColor = vec4(c, alpha);
        return;
    }

    vec3 p = ro + rd * t;
    vec3 n = normal_at(p, max(PIXEL * t, 0.0005));
    float len = length(n);
    n = len > 1.0e-12 ? n / len : -rd;
    if (dot(n, rd) > 0.0) n = -n;

    // The grey layers are mostly dark; lifted, they read as a pale stone.
    vec3 albedo = 0.3 + 1.4 * triplanar(p, n);
    float ao = clamp(1.0 - used / float(STEPS) * 1.6, 0.0, 1.0);
    ao = 0.25 + 0.75 * ao * clamp(0.35 + 0.65 * sqrt(trap), 0.0, 1.0);
    vec3 key = normalize(vec3(0.6, 0.8, 0.4));
    float diffuse = max(dot(n, key), 0.0);
    float wrap = 0.5 + 0.5 * dot(n, vec3(0.0, 1.0, 0.0));
    vec3 h = normalize(key - rd);
    float highlight = pow(max(dot(n, h), 0.0), 24.0) * 0.35;
    float rim = pow(1.0 - max(dot(n, -rd), 0.0), 3.0) * 0.3;
    vec3 light = vec3(1.0, 0.96, 0.9) * diffuse * 1.1 + vec3(0.6, 0.66, 0.75) * wrap * 0.7;
    vec3 c = albedo * light * ao + (highlight + rim) * ao;
    c += (hash(gl_FragCoord.xy) - 0.5) / 255.0;
    gl_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
