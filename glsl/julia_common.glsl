// What the quaternion Julia ray casts share; the shader loader places this text
// right after the #version line of raycast_q.fs, raycast_q2.fs and raycast_q3.fs.
// The set is the 3D slice w = 0 of the set of q -> q^2 + c0, sphere-traced with
// its distance estimate. The passes differ in their camera and in what a ray that
// misses shows; the walk out of the set, the march and the lighting of a hit are
// written here once.
uniform vec4 c0;
uniform float f;
uniform sampler2D texture;

varying vec3 ray_dir;
varying vec3 cam_back;

const int ITERATIONS = 8;
const float BOUND = 1.6;       // escape radius: the whole set lies inside
const int MARCH_STEPS = 48;
const int ESCAPE_STEPS = 12;
const int HALVINGS = 4;
const float ESCAPE_STRIDE = 0.05;
const float MIN_FOOTPRINT_DISTANCE = 0.6;
const float SHELL = 0.012;     // some c0 give a set of dust: this thickens it into grains
const float NEAR = 0.06;       // rays start this far from the camera
const float PIXEL = 1.2 / 360.0;   // ray footprint per unit of distance (about one pixel)
const float TEX_SCALE = 0.55;
const float GLOW_FALLOFF = 8.0;    // per unit of distance from the set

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

// Only the part of the ray inside the bounding sphere can meet the set: false
// where the ray misses that part, else its first and last distance.
bool enter_bound(vec3 ro, vec3 rd, out float t, out float t_far)
{
    float b = dot(ro, rd);
    float disc = b * b - (dot(ro, ro) - BOUND * BOUND);
    if (disc <= 0.0) return false;
    float root = sqrt(disc);
    t = max(-b - root, NEAR);
    t_far = -b + root;
    return !(t_far <= t);
}

// From inside the set, walk out along the ray first: the camera passes through
// the wall and sees the structure beyond it, not a solid screen. Then halve back
// to the wall itself, so the exit points form smooth surfaces rather than rings
// one stride apart. Walking and halving share one loop: pixels are shaded in
// blocks that run every branch and every loop turn any of their pixels needs, so
// a block where no ray starts inside pays one estimate here, not five.
float walk_out(vec3 ro, vec3 rd, float t, inout float trap, out bool inside)
{
    inside = false;
    bool halving = false;
    int walked = 0;
    int halved = 0;
    float stride = ESCAPE_STRIDE;
    for (int i = 0; i < ESCAPE_STEPS + HALVINGS; i++) {
        if (halving) stride *= 0.5;
        float d = julia(ro + rd * (halving ? t - stride : t), trap);
        if (halving) {
            t += d > 0.0 ? -stride : 0.0;
            halved++;
            if (halved == HALVINGS) break;
        } else if (d > 0.0) {
            if (!inside) break;
            halving = true;
        } else {
            inside = true;
            t += ESCAPE_STRIDE;
            walked++;
            if (walked == ESCAPE_STEPS) halving = true;
        }
    }
    return t;
}

// Sphere-traces on from t; true on a hit. The near misses are kept: closest is
// the smallest distance in pixels (for a soft silhouette), nearest the smallest
// in object units (for the haze), glow the light gathered along the ray near the set.
bool march(vec3 ro, vec3 rd, inout float t, float t_far, inout float trap, inout float used,
           out float closest, out float nearest, out float glow)
{
    closest = 1.0e10;
    nearest = 1.0e10;
    glow = 0.0;
    bool hit = false;
    for (int i = 0; i < MARCH_STEPS; i++) {
        float d = julia(ro + rd * t, trap);
        // Near the camera a pixel is tiny; floors on the footprint keep fine
        // dust from turning into noise or vanishing.
        float footprint = max(PIXEL * max(t, MIN_FOOTPRINT_DISTANCE), SHELL);
        closest = min(closest, d / footprint);
        nearest = min(nearest, d);
        glow += exp(-GLOW_FALLOFF * d) * min(d, 0.25);
        if (d < footprint) { hit = true; break; }
        t += d;
        used += 1.0;
        if (t > t_far) break;
    }
    return hit;
}

// The whole ray from ro: into the bound, out of the set, then the march; true on
// a hit at t. A ray that misses the bound keeps no near miss (closest and
// nearest far, glow 0), so it shows nothing.
bool trace(vec3 ro, vec3 rd, out float t, out float trap, out float used,
           out float closest, out float nearest, out float glow)
{
    closest = 1.0e10;
    nearest = 1.0e10;
    glow = 0.0;
    trap = 1.0;
    used = 0.0;
    float t_far;
    if (!enter_bound(ro, rd, t, t_far)) return false;
    bool inside;
    t = walk_out(ro, rd, t, trap, inside);
    used = inside ? 8.0 : 0.0;
    return march(ro, rd, t, t_far, trap, used, closest, nearest, glow);
}

// A ray that missed: a dark fringe smooths the outline, a faint haze shows where
// the set is only dust too fine to hit, and a_glow of glow_colour is laid over
// them. Alpha 0 where nothing shows, so the pass's blending leaves the target.
vec4 near_miss(float closest, float nearest, float a_glow, vec3 glow_colour)
{
    float a_edge = 0.5 * clamp(1.0 - (closest - 1.0) * 0.5, 0.0, 1.0);
    float a_haze = 0.45 * exp(-nearest * 30.0);
    float alpha = 1.0 - (1.0 - a_edge) * (1.0 - a_haze) * (1.0 - a_glow);
    if (alpha < 0.004) return vec4(0.0);
    vec3 c = (vec3(0.05) * a_edge + vec3(0.62, 0.68, 0.8) * a_haze + glow_colour * a_glow)
           / (a_edge + a_haze + a_glow);
    return vec4(c, alpha);
}

// A hit at distance t: textured from three sides (albedo lift + gain * texture),
// lit by a key and a sky light, softened by occlusion from the steps the ray
// needed, and dithered against banding.
vec4 shade_hit(vec3 ro, vec3 rd, float t, float trap, float used, float lift, float gain)
{
    vec3 p = ro + rd * t;
    vec3 n = normal_at(p, max(PIXEL * t, 0.0005));
    float len = length(n);
    n = len > 1.0e-12 ? n / len : -rd;
    if (dot(n, rd) > 0.0) n = -n;

    vec3 albedo = lift + gain * triplanar(p, n);
    float ao = clamp(1.0 - used / float(MARCH_STEPS) * 1.6, 0.0, 1.0);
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
    return vec4(clamp(c, 0.0, 1.0), 1.0);
}
