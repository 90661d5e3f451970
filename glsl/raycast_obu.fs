#version 120
// Volume ray cast of the recent past. "tex" holds one 128 x 128 slice per frame
// along r, the newest at "texinc" (the slot written next is texinc itself, so the
// newest lies just below it). The box shows the slices as a block of time: the
// face towards the camera is now, depth is age. Each sample is tinted with the
// current frame "tex2" ("texmix") and shaded by how the density changes towards
// the light at "lp". The camera ignores the modelview entirely: its turn comes
// from "p1" .. "p4", its distance from "zp" and the zoom "f".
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
    return smoothstep(0.03, 0.5, v);   // the fed frames are mostly dark: low values count
}

// Box coordinates 0..1: x and y across the frame, z = age (0 now, 1 oldest).
vec4 sample_at(vec3 q)
{
    float age = clamp(q.z / max(0.6 + 0.08 * sin(p3 * 0.31), 0.1), 0.0, 1.0);
    vec2 xy = q.xy + w * vec2(sin(fq * q.z * 6.2831 + t), cos(fq * q.z * 6.2831 + t)) * 0.05;
    // The texture repeats along r, so the ring of slices needs no wrap here.
    float r = texinc - (0.5 + age * 126.0) / 128.0;
    return texture3D(tex, vec3(xy, r));
}

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

void main()
{
    mat3 m = turn(0.55 + 0.09 * p1, -0.3 - 0.18 * sin(0.23 * p2));
    vec3 rd = m * normalize(vec3(view_dir.xy / max(f, 0.05), view_dir.z));
    vec3 ro = m * vec3(0.0, 0.0, max(zp * 0.46, 0.5));

    // The block: 1.6 wide, 1.6 high, 1.0 deep, centred on the origin.
    vec3 half_size = vec3(0.8, 0.8, 0.5);
    vec3 inv = 1.0 / (abs(rd) + 1.0e-6) * sign(rd + 1.0e-7);
    vec3 t0 = (-half_size - ro) * inv;
    vec3 t1 = (half_size - ro) * inv;
    vec3 tmin = min(t0, t1), tmax = max(t0, t1);
    float enter = max(max(tmin.x, tmin.y), max(tmin.z, 0.0));
    float leave = min(min(tmax.x, tmax.y), tmax.z);
    if (leave <= enter) { gl_FragColor = vec4(0.0); return; }

    vec3 light = normalize(-lp);
    float dt = (leave - enter) / float(STEPS);
    float s = enter + dt * hash(gl_FragCoord.xy);   // jittered start: no slice rings
    float gain = (2.2 + 0.08 * min(p4, 12.0)) * dt * 6.0;
    vec3 colour = vec3(0.0);
    float alpha = 0.0;
    for (int i = 0; i < STEPS; i++) {
        if (alpha > 0.97 || s > leave) break;
        vec3 q = (ro + rd * s) / (2.0 * half_size) + 0.5;
        q.z = 1.0 - q.z;   // front face (towards +z) is now
        vec4 v = sample_at(q);
        float d = density(v) * gain;
        if (d > 0.001) {
            float toward = density(sample_at(q + light * 0.04));
            float shade = clamp(0.6 + (density(v) - toward) * 2.5, 0.15, 1.4);
            vec3 now = texture2D(tex2, q.xy).rgb;
            vec3 c = mix(v.rgb, now, 0.5 * clamp(texmix, 0.0, 1.0));
            c = (0.08 + 2.4 * c) * shade;
            c *= mix(vec3(1.0), vec3(0.75, 0.85, 1.05), q.z);   // older is cooler
            float a = (1.0 - alpha) * clamp(d, 0.0, 1.0);
            colour += c * a;
            alpha += a;
        }
        s += dt;
    }
    if (alpha < 0.002) { gl_FragColor = vec4(0.0); return; }
    gl_FragColor = vec4(clamp(colour / alpha * b, 0.0, 1.0), clamp(alpha, 0.0, 1.0));
}
