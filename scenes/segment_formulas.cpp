// The formulas of the four segments. The thresholds and the order of the
// operations are the picture's own: a change in the last bit of a parameter can
// show, so each formula is written as the frames have always evaluated it.
#include "scenes/segment_formulas.h"

#include "platform/base.h"

#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr float LAYER_PHASE_HELD = 76.175f;   // the phase at 60.5, where the layers stop

// ---------------------------------------------------------------- public functions
float pow_f(double base, double exponent)
{
    return float(std::pow(base, exponent));
}

// The thresholds mix double and float comparisons on purpose: the float nearest
// 3.2 lies above the double 3.2, the float nearest 6.7 below the double 6.7.
int segment_for_position(float t)
{
    // The float 3.2f therefore gives segment 2, and so does 6.7f. 36.5 is exact in both types, so
    // comparing as float changes nothing there. A NaN fails all three tests and ends up in segment
    // 4.
    double td = t;
    if (td < 3.2) return 1;
    if (td < 6.7) return 2;
    if (t < 36.5f) return 3;
    return 4;
}

float phase_for_position(float t)
{
    return float(0.35 * double(t) + 55.0);
}

// Each window replaces the incoming fade and no two overlap, so a position outside all four
// returns fade unchanged. For example, t = 36.25 gives 1 - 2 * 0.25 = 0.5, and t = 36.5 gives 0
// before the quicker rise to 1 at 36.75.
float common_fade(float t, float fade)
{
    double td = t;
    if (td > 3.15 && td <= 3.2) fade = float(1.0 - (td - 3.15) * 20.0);
    if (td > 3.2 && t <= 3.25f) fade = float((td - 3.2) * 20.0);
    if (t > 36.0f && t < 36.5f) fade = float(1.0 - 2.0 * (td - 36.0));
    if (t >= 36.5f && t < 36.75f) fade = float((td - 36.5) * 4.0);
    return fade;
}

float segment_1_scene_time(float t)
{
    double td = t;
    return float(((((td + 63.0) - 32.0) + 5.0) - 1.0) + 0.35 * (0.35 * td * td));
}

void raycast_q2_c0(float u, float c0[4])
{
    double ud = u;
    c0[0] = float(0.8 * std::sin(ud * PI_APPROX * 0.25));
    c0[1] = float(0.8 * std::sin(ud * PI_APPROX * 0.5 * 0.25));
    c0[2] = float(0.8 * std::sin(ud * PI_APPROX * 0.75 * 0.25));
    // The same sine as c0[0] lowered by 0.5, so it runs from -1.3 to 0.3 while the other three
    // stay within 0.8 of zero.
    c0[3] = float(0.8 * std::sin(ud * PI_APPROX * 0.25) - 0.5);
}

Segment3Params segment_3_params(float t)
{
    double td = t;
    Segment3Params p;
    float d = float(td - 6.7);
    p.v = float(0.1 * d + 61.1775);
    p.z = float(0.485 * d + 5.5);
    // Later pieces override earlier ones and meet at the joins: 0.485 * 13.3 + 5.5 = 11.9505 at
    // 20, and 11.9505 - 4.4 * 0.5 = 9.7505 at 24.4. Changing one constant alone makes the value
    // jump.
    if (t > 20.0f) p.z = float(11.9505 - (td - 20.0) * 0.5);
    if (td > 24.4) p.z = float(9.7505 - (td - 24.4));
    p.c[0] = float(std::sin(62.697940706457864) * 0.75 * 0.8);
    p.c[1] = float(std::sin(60.28648144851718) * 0.75 * 0.8);
    if (td > 24.4) p.c[1] = float(p.c[1] - std::sin((td - 24.4) * PI_APPROX * 0.1) * 0.75);
    p.c[2] = float(std::sin(119.367233268064) * 0.75 * 0.8);
    p.c[3] = float(std::sin(48.22918515881374) * 0.28 - 0.5);
    p.r = 0.0f;
    if (t > 20.0f) p.r = float((td - 20.0) * 20.0);
    // The ramp has reached 4.4 * 20 = 88 here, so the hold starts without a step.
    if (td > 24.4) p.r = 88.0f;
    p.g = float(1.0 - (td - 6.7) * 0.1);
    // g scales both fast sines below and reaches 0 at 16.7, where the jitter dies out. Without the
    // clamp it would grow again with the sign turned.
    if (p.g < 0.0f) p.g = 0.0f;
    p.distort_metallic = float(p.g * 4.0 * std::sin(34893.0 * td) + 4.0);
    p.distort_power = float(p.g * 16.0 * std::sin(43553.0 * td) + 14.0);
    if (t > 20.0f) p.distort_metallic = float(p.distort_metallic + (td - 20.0) * 10.0);
    if (td > 24.4) p.distort_power = float(p.distort_power + (td - 24.4) * 5.0);
    p.k = 0.0f;
    p.achro_contrast = 1.0f;
    if (t > 26.0f) {
        p.k = float((td - 26.0) * 0.1);
        if (p.k > 1.0f) p.k = 1.0f;
        p.achro_contrast = float(1.0 + 8.0 * p.k);
    }
    return p;
}

Segment4Params segment_4_params(float t, float u, float fade)
{
    double td = t;
    Segment4Params p;
    p.distort_metallic = 80.0f;
    p.distort_power = 14.0f;
    p.achromatopsia_on = 0;
    p.second_draw = 0;
    p.achro_intensity = 0.5f;
    p.achro_ofade = 1.0f;
    p.la = 1.0f;
    p.q = 1.0f;
    // Falls from 1 at 45.475 to 0 at 45.6, then climbs back by 45.725, so second_draw switches on
    // while the picture is faded out.
    if (td > 45.475 && td < 45.6) fade = float(1.0 - 2.0 * ((td - 45.6 + 0.125) * 4.0));
    if (td > 45.6) p.second_draw = 1;
    if (td > 45.6 && td < 45.725) fade = float(2.0 * ((td - 45.6) * 4.0));
    if (td > 60.9) {
        float e = float(td - 60.9);
        p.achromatopsia_on = 1;
        p.distort_power = float(14.0 - 2.0 * e);
        p.distort_metallic = float(80.0 - 2.0 * e);
        p.achro_intensity = float(0.15 * e);
        p.achro_ofade = float(10.0 * e + 1.0);
    }
    if (t > 61.0f) {
        p.q = float(1.0 - (td - 61.0) * 0.25);
        p.q = pow_f(p.q, 4.0);
        // The fourth power gives 0.0625 at 63 and meets this floor near 63.6. The floor exceeds
        // the 0.01 swing of the cosine, which keeps la positive.
        if (double(p.q) < 0.015) p.q = 0.015f;
        p.la = float(p.q + 0.01 * std::cos(td * PI_APPROX));
    }
    if (t > 63.0f) fade = float(1.0 - (td - 63.0) * 0.5);
    if (fade < 0.0f) fade = 0.0f;
    p.fade = fade;
    // The phase at 60.5 is 0.35 * 60.5 + 55 = 76.175, so the layers stop without a jump.
    p.L = t > 60.5f ? LAYER_PHASE_HELD : u;
    p.b = float(78.5 * std::sin(double(u) * PI_APPROX * 0.1) + 80.0);
    p.steps = pow_f(td - 36.5, 4.0);
    // The fourth power starts from 0 at 36.5 and passes this minimum near 37.43; by 38.5 it is 16.
    if (p.steps < 0.75f) p.steps = 0.75f;
    return p;
}
