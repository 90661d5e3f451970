#version 120
// Volume ray cast of the recent past. "tex" holds one 128 x 128 slice per frame
// along r, the newest at "texinc" (the slot written next is texinc itself, so the
// newest lies just below it). The slices form a glowing cloud of time: the side
// towards the camera is now, depth is age. Its density grows with the brightness
// of the fed frames and fades out towards the rim of an ellipsoid, so it has no
// hard face; rays gather it front to back. Each sample is tinted with the current
// frame "tex2" ("texmix") and lit from "lp" through the cloud's own shadow. The
// camera ignores the modelview entirely: its turn comes from "p1" .. "p4", its
// distance from "zp" and the zoom "f".
uniform sampler3D tex;
uniform sampler2D tex2;
uniform float f;        // zoom
uniform float t;        // time of the flight
uniform float b;        // brightness
uniform float p1;       // turn about the vertical
uniform float p2;       // nod
uniform float p3;       // stretch of the time axis
uniform float p4;       // density build-up
uniform float fq;       // frequency of the ripple
uniform vec3 lp;        // light position
uniform float zp;       // camera distance
uniform float w;        // ripple amplitude
uniform float texmix;   // share of the current frame in each sample
uniform int textype;    // 0: density from brightness, 1: density from alpha
uniform float texinc;   // r of the slot written next

varying vec2 screen;
varying vec3 view_dir;

const int STEPS = 40;
const int MIN_STEPS = 16;
const float LONGEST_SPAN = 2.0;   // the ellipsoid's longest axis: no ray runs further inside
// The pass draws only where rays can meet the sphere around this ellipsoid, seen
// from the camera below (scenes/passes.cpp keeps the same figures; a test compares).
const vec3 HALF_SIZE = vec3(1.0, 0.9, 0.65);   // half extent of the cloud
const vec3 LUMA = vec3(0.299, 0.587, 0.114);

mat3 turn(float yaw, float pitch)
{
    float cy = cos(yaw), sy = sin(yaw), cp = cos(pitch), sp = sin(pitch);
    mat3 ry = mat3(cy, 0.0, -sy, 0.0, 1.0, 0.0, sy, 0.0, cy);
    mat3 rx = mat3(1.0, 0.0, 0.0, 0.0, cp, sp, 0.0, -sp, cp);
    return ry * rx;
}

float density(vec4 s)
{
    float v = textype == 1 ? s.a : dot(s.rgb, LUMA);
    // The fed frames are often dark: faint light already makes a thin mist, and
    // bright parts thicken it without ever turning it solid.
    return v / (v + 0.08);
}

// Box coordinates 0..1: x and y across the frame, z = age (0 now, 1 oldest).
// "depth" is how much of the box the fed frames fill; "ripple" is (sin, cos) of
// the ripple's phase at q.z, fq * q.z * 2 pi + t.
vec4 sample_at(vec3 q, float depth, vec2 ripple)
{
    float age = clamp(q.z / depth, 0.0, 1.0);
    vec2 xy = q.xy + w * ripple * 0.05;
    // The texture repeats along r, so the ring of slices needs no wrap here.
    float r = texinc - (0.5 + age * 126.0) / 128.0;
    return texture3D(tex, vec3(xy, r));
}

// The ripple's phase moves by the same angle at every step of a ray, so its sine
// and cosine follow by turning the previous pair, not by evaluating them anew.
vec2 turn_phase(vec2 phase, vec2 by)
{
    return vec2(phase.x * by.y + phase.y * by.x, phase.y * by.y - phase.x * by.x);
}

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

// Where a ray runs inside the ellipsoid that holds the cloud: (enter, leave),
// with leave <= enter for a miss.
vec2 ellipsoid_span(vec3 ro, vec3 rd)
{
    vec3 o = ro / HALF_SIZE, d = rd / HALF_SIZE;
    float a = dot(d, d), b = dot(o, d), c = dot(o, o) - 1.0;
    float disc = b * b - a * c;
    if (disc <= 0.0) return vec2(1.0, 0.0);
    float root = sqrt(disc);
    return vec2(max((-b - root) / a, 0.0), (-b + root) / a);
}

// The cloud thins out towards its rim and towards its oldest frames, so it has
// no hard face anywhere.
float envelope(vec3 p)
{
    float r2 = min(dot(p / HALF_SIZE, p / HALF_SIZE), 1.0);
    return (1.0 - r2) * (1.0 - r2);
}

void main()
{
    mat3 m = turn(0.55 + 0.09 * p1, -0.3 - 0.18 * sin(0.23 * p2));
    vec3 rd = m * normalize(vec3(view_dir.xy / max(f, 0.05), view_dir.z));
    vec3 ro = m * vec3(0.0, 0.0, max(zp * 0.46, 0.5));

    vec2 span = ellipsoid_span(ro, rd);
    if (span.y <= span.x) { gl_FragColor = vec4(0.0); return; }

    // The light stands at "lp" and shines towards the cloud's centre.
    vec3 to_light = normalize(-lp);
    // Samples lie as densely on every ray as on the longest: a short ray through
    // the rim takes fewer steps, not finer ones.
    int steps = int(clamp(ceil(float(STEPS) * (span.y - span.x) / LONGEST_SPAN), float(MIN_STEPS), float(STEPS)));
    float dt = (span.y - span.x) / float(steps);
    float s = span.x + dt * hash(gl_FragCoord.xy);   // jittered start: no slice rings
    float extinction = (2.4 + 0.1 * min(p4, 12.0)) * dt;   // per step
    vec2 screen_uv = screen * 0.5 + 0.5;
    vec3 now = texture2D(tex2, screen_uv).rgb;
    vec3 colour = vec3(0.0);
    float transmittance = 1.0;
    float depth = max(0.6 + 0.08 * sin(p3 * 0.31), 0.1);
    vec3 to_shadow = to_light * vec3(0.06, 0.06, -0.06);   // in box coordinates
    // q.z = 0.5 - p.z / (2 HALF_SIZE.z) along the ray: the phase at the first
    // sample, its change per step, and its offset at the shadow's sample.
    float phase_rate = fq * 6.2831;
    float first_phase = phase_rate * (0.5 - (ro.z + rd.z * s) / (2.0 * HALF_SIZE.z)) + t;
    vec2 ripple = vec2(sin(first_phase), cos(first_phase));
    float step_phase = -phase_rate * rd.z * dt / (2.0 * HALF_SIZE.z);
    vec2 ripple_step = vec2(sin(step_phase), cos(step_phase));
    vec2 shadow_turn = vec2(sin(phase_rate * to_shadow.z), cos(phase_rate * to_shadow.z));
    for (int i = 0; i < STEPS; i++) {
        if (i >= steps || transmittance < 0.03) break;
        vec3 p = ro + rd * s;
        vec3 q = p / (2.0 * HALF_SIZE) + 0.5;
        q.z = 1.0 - q.z;   // the side towards +z is now
        vec4 v = sample_at(q, depth, ripple);
        float d = density(v) * envelope(p);
        if (d > 0.002) {
            // Light reaching this point: what the cloud holds on the way to the light.
            float shadow = density(sample_at(q + to_shadow, depth, turn_phase(ripple, shadow_turn)))
                         * envelope(p + to_light * 0.12);
            float lit = exp(-2.2 * shadow);
            // Dim frames are lifted, bright ones eased, so the cloud glows at any level.
            vec3 c = 1.0 - exp(-5.0 * mix(v.rgb, now, 0.4 * clamp(texmix, 0.0, 1.0)));
            c *= mix(vec3(1.05, 0.98, 0.9), vec3(0.7, 0.82, 1.05), q.z);   // older is cooler
            // Lit sides glow warm, the cloud's own shadow turns cool and dim.
            vec3 glow = c * mix(vec3(0.3, 0.4, 0.65), vec3(1.25, 1.08, 0.9), lit) + vec3(0.03, 0.04, 0.06);
            float absorbed = 1.0 - exp(-d * extinction);
            colour += glow * absorbed * transmittance;
            transmittance *= 1.0 - absorbed;
        }
        s += dt;
        ripple = turn_phase(ripple, ripple_step);
    }
    float alpha = 1.0 - transmittance;
    if (alpha < 0.002) { gl_FragColor = vec4(0.0); return; }
    // Blended over the target as colour with alpha: the sum above is already
    // weighted by coverage, so it is divided back out here.
    vec3 c = colour / alpha * b;
    c = c / (1.0 + 0.35 * max(c - 0.6, 0.0));   // bright cores glow without clipping
    gl_FragColor = vec4(clamp(c, 0.0, 1.0), clamp(alpha, 0.0, 1.0));
}
