// The formulas of the four segments: which segment shows at a song position, its
// phase, and the parameters each segment draws with. Every quantity is a closed
// formula of the position t and the phase u, evaluated in double and stored as
// float, so a frame at a given position always looks the same; they draw nothing,
// so they can be checked without a GL context.
#pragma once

// ---------------------------------------------------------------- records
struct Segment3Params {
    float v, z, c[4], r, g;   // ray-cast quad and jitter depth
    float distort_metallic, distort_power;
    float k, achro_contrast;  // share of the volume picture after 26 and the contrast it brings
};

struct Segment4Params {
    float fade, la, q, steps, L, b;   // fade, layer alpha, q (1 until 61), pyramid steps, layer phase, zoom
    int second_draw, achromatopsia_on;
    float distort_power, distort_metallic, achro_intensity, achro_ofade;
};

// ---------------------------------------------------------------- functions
int segment_for_position(float t);                        // 1..4 with the double and float comparisons
float phase_for_position(float t);                        // u = 0.35 t + 55
float common_fade(float t, float fade);                   // the fades at 3.2 and 36.5 applied to fade
float segment_1_scene_time(float t);                      // t + 35 + (0.35 t)^2 in the written order
void raycast_q2_c0(float u, float c0[4]);                 // shared "c0" of segments 2 and 4
Segment3Params segment_3_params(float t);                 // formulas of segment 3
Segment4Params segment_4_params(float t, float u, float fade);   // formulas of segment 4
float pow_f(double base, double exponent);                // the formulas' powers: in double, stored as float
