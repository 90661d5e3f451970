// The four segment bodies. Every quantity is a closed formula of the song
// position t and the phase u, evaluated in double and stored as float, so a frame
// at a given position always looks the same; the parameter formulas are pure
// functions so they can be checked without drawing anything.
#include "core/segments.h"

#include "core/run_state.h"
#include "core/timeline.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/main_scene.h"
#include "scenes/passes.h"
#include "scenes/precalc.h"

#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr float RAYCAST_Q2_F = 8.0f;
static constexpr float TURNED_QUAD_DEGREES = 90.0f;
static constexpr float SEGMENT_3_STEPS = 256.0f;
static constexpr float LAYER_PHASE_HELD = 76.175f;   // the phase at 60.5, where the layers stop
static constexpr uint32_t EXCLUSION_ADD = RF_EXCLUSION | RF_ADD;   // the add bit wins: additive

// ---------------------------------------------------------------- internal helpers
static void push_raycast_q2(float u)
{
    // The picture stays in rt_wide_a, replacing what was there, and the caller's target is current
    // again afterwards; segments 2 and 4 then draw from rt_wide_a.
    float c0[4];
    raycast_q2_c0(u, c0);
    rt_push(rt_wide_a);
    pass_raycast_q2(u, RAYCAST_Q2_F, c0[0], c0[1], c0[2], c0[3], float(rt_wide_a->width), float(rt_wide_a->height),
                    gray_texture(u));
    rt_pop();
}

static float pow_f(double base, double exponent)
{
    return float(std::pow(base, exponent));
}

// Copies the lower-left 128 x 128 of the current target into the next slice of
// the volume; the slice counter wraps so it never leaves the texture.
static void copy_slice_to_volume()
{
    // The copy writes to the 3D texture bound on the active unit, so the bind must come first.
    bind_texture_unit(tex_volume, 0, GL_TEXTURE_3D, 0);
    glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slice_index, 0, 0, VOLUME_SIZE, VOLUME_SIZE);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_3D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    // One slice is filled per call, so the volume carries layers from earlier calls until the
    // counter comes round to them.
    slice_index = (slice_index + 1) % VOLUME_SIZE;
}

// ---------------------------------------------------------------- formulas
float segment_1_scene_time(float t)
{
    // The offsets sum to 35 and the square term has the factor 0.1225, so scene time speeds up
    // with t: 0 gives 35, and 10 gives 45 + 12.25 = 57.25.
    double td = t;
    return float(((((td + 63.0) - 32.0) + 5.0) - 1.0) + 0.35 * (0.35 * td * td));
}

void raycast_q2_c0(float u, float c0[4])
{
    double ud = u;
    c0[0] = float(0.8 * std::sin(ud * PI_APPROX * 0.25));
    c0[1] = float(0.8 * std::sin(ud * PI_APPROX * 0.5 * 0.25));
    c0[2] = float(0.8 * std::sin(ud * PI_APPROX * 0.75 * 0.25));
    // The same sine as c0[0], lowered to the range -1.3 to 0.3; near u = 2 it peaks, giving 0.8
    // there and 0.3 here.
    c0[3] = float(0.8 * std::sin(ud * PI_APPROX * 0.25) - 0.5);
}

Segment3Params segment_3_params(float t)
{
    double td = t;
    Segment3Params p;
    float d = float(td - 6.7);
    p.v = float(0.1 * d + 61.1775);
    p.z = float(0.485 * d + 5.5);
    // Later tests override earlier ones, and the constants make the pieces meet: 0.485 * 13.3 +
    // 5.5 = 11.9505 at 20, then 11.9505 - 4.4 * 0.5 = 9.7505 at 24.4. If a slope changes, the next
    // constant must follow or z jumps.
    if (t > 20.0f) p.z = float(11.9505 - (td - 20.0) * 0.5);
    if (td > 24.4) p.z = float(9.7505 - (td - 24.4));
    p.c[0] = float(std::sin(62.697940706457864) * 0.75 * 0.8);
    p.c[1] = float(std::sin(60.28648144851718) * 0.75 * 0.8);
    if (td > 24.4) p.c[1] = float(p.c[1] - std::sin((td - 24.4) * PI_APPROX * 0.1) * 0.75);
    p.c[2] = float(std::sin(119.367233268064) * 0.75 * 0.8);
    p.c[3] = float(std::sin(48.22918515881374) * 0.28 - 0.5);
    p.r = 0.0f;
    if (t > 20.0f) p.r = float((td - 20.0) * 20.0);
    // The ramp is held where it has arrived: 4.4 * 20 = 88.
    if (td > 24.4) p.r = 88.0f;
    // Scales the two jitters below: 1 at 6.7, 0.5 at 11.7, and 0 from 16.7 on, where the clamp
    // takes over.
    p.g = float(1.0 - (td - 6.7) * 0.1);
    if (p.g < 0.0f) p.g = 0.0f;
    // The large factors make the sine jump between nearby positions: 0.0001 more in t moves its
    // argument by about 3.5 radians. Once g is 0, only the bases 4 and 14 and the later ramps
    // remain.
    p.distort_metallic = float(p.g * 4.0 * std::sin(34893.0 * td) + 4.0);
    p.distort_power = float(p.g * 16.0 * std::sin(43553.0 * td) + 14.0);
    if (t > 20.0f) p.distort_metallic = float(p.distort_metallic + (td - 20.0) * 10.0);
    if (td > 24.4) p.distort_power = float(p.distort_power + (td - 24.4) * 5.0);
    p.k = 0.0f;
    p.achro_contrast = 1.0f;
    // Both values ramp over ten units: at 31, k is 0.5 and the contrast 5; from 36 they stay at 1
    // and 9.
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
    // The fade runs from 1 at 45.475 down to 0 at 45.6 and back to 1 at 45.725, so second_draw
    // switches on at the lowest point. Outside these windows the caller's fade is kept until 63.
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
        // The fourth power drops fast: at 63 it is 0.5^4 = 0.0625. The floor of 0.015 is larger
        // than the cosine's swing of 0.01, which keeps la above zero.
        p.q = float(1.0 - (td - 61.0) * 0.25);
        p.q = pow_f(p.q, 4.0);
        if (double(p.q) < 0.015) p.q = 0.015f;
        p.la = float(p.q + 0.01 * std::cos(td * PI_APPROX));
    }
    // Reaches 0 at 65, just where the base of q turns negative and its even power would grow
    // again.
    if (t > 63.0f) fade = float(1.0 - (td - 63.0) * 0.5);
    if (fade < 0.0f) fade = 0.0f;
    p.fade = fade;
    p.L = t > 60.5f ? LAYER_PHASE_HELD : u;
    // The offset exceeds the amplitude, so b stays between 1.5 and 158.5.
    p.b = float(78.5 * std::sin(double(u) * PI_APPROX * 0.1) + 80.0);
    // Gives 16 at 38.5 and 256 at 40.5; the floor covers the positions around 36.5, where the
    // power is close to 0.
    p.steps = pow_f(td - 36.5, 4.0);
    if (p.steps < 0.75f) p.steps = 0.75f;
    return p;
}

float volume_feed_alpha(float t)
{
    double td = t;
    // The nested sine makes the wobble uneven, but the result stays within 0.95 to 1.05.
    return float(1.0 + 0.05 * std::sin(0.1 * td * PI_APPROX * PI_APPROX + std::sin(0.1 * td * PI_APPROX)));
}

// ---------------------------------------------------------------- segment bodies
void segment_1(float t)
{
    frame_params.sharpen_on = 1;
    render_main_scene(segment_1_scene_time(t));
}

void segment_2(float t, float u)
{
    // The ray cast must come first, since both draws below read rt_wide_a: once upright, then
    // turned and added on top.
    push_raycast_q2(u);
    rt_push(rt_screen_a);
    draw_target(rt_wide_a, 1.0f, 0);
    draw_target_rotated(rt_wide_a, TURNED_QUAD_DEGREES, 1.0f, RF_ADD);
    rt_pop();
}

// Cross-faded grey layers become the frame's lower-left corner, which is copied
// into the next slice of the volume that the volume ray cast reads.
void volume_feed(float t, float v)
{
    rt_push(rt_small);
    // The fraction of v sets the weights: at 61.25 the next layer goes in at 0.016, the current
    // one at 0.487 and the next again at 0.031. At a whole v only the current layer has weight.
    float f = float(std::fmod(double(v), 1.0));
    draw_texture_scaled(gray_texture(double(v) + 1.0), float(0.5 * std::pow(double(f), 2.5)), 1.0f, 1.0f, 1.0f, 0);
    draw_texture_scaled(gray_texture(v), pow_f(1.0 - f, 2.5), 1.0f, 1.0f, 1.0f, RF_EXCLUSION);
    draw_texture_scaled(gray_texture(double(v) + 1.0), pow_f(f, 2.5), 1.0f, 1.0f, 1.0f, EXCLUSION_ADD);
    rt_pop();
    // With rt_small popped, this draws into the caller's target, which is also where the copy
    // reads; swapping the two calls would store the target's earlier content.
    draw_target(rt_small, volume_feed_alpha(t), 0);
    copy_slice_to_volume();
}

void segment_3(float t, float u)
{
    double td = t;
    Segment3Params p = segment_3_params(t);
    rt_push(rt_wide_a);
    pass_raycast_q3(p.v, p.z, p.c[0], p.c[1], p.c[2], p.c[3], float(rt_wide_a->width), float(rt_wide_a->height),
                    tex_v5, p.r);
    rt_pop();
    // The slice is stored before the volume is read, so the ray cast sees this call's layers. It
    // also reads rt_screen_a, which this body redraws only further down.
    if (t > 26.0f) {
        volume_feed(t, p.v);
        float since = float(td - 26.0);
        rt_push(rt_wide_b);
        pass_raycast_obu(rt_screen_a, tex_volume, 1.0f, since, since, since, since, since, rt_wide_b->width,
                         rt_wide_b->height);
        rt_pop();
    }
    rt_push(rt_screen_b);
    if (t <= 26.0f) {
        draw_target(rt_wide_a, 1.0f, 0);
    } else {
        // The volume picture comes in by k, 0.2 at 28, beneath the full ray cast. The test must
        // match the one above, because rt_wide_b is drawn only past 26.
        draw_target(rt_wide_b, p.k, 0);
        draw_target(rt_wide_a, 1.0f, RF_ADD);
    }
    rt_pop();
    frame_params.achro_contrast = p.achro_contrast;
    rt_push(rt_screen_a);
    bloom_pyramid(SEGMENT_3_STEPS);
    rt_pop();
    frame_params.distort_metallic = p.distort_metallic;
    frame_params.distort_power = p.distort_power;
    frame_params.achromatopsia_on = 1;
    frame_params.achro_intensity = 0.5f;
}

void segment_4(float t, float u)
{
    // The frame's fade goes in and comes back changed, so it must be set before this call.
    Segment4Params p = segment_4_params(t, u, frame_params.fade);
    frame_params.distort_metallic = p.distort_metallic;
    frame_params.distort_power = p.distort_power;
    frame_params.sharpen_on = 1;
    frame_params.achromatopsia_on = p.achromatopsia_on;
    frame_params.second_draw = p.second_draw;
    frame_params.fade = p.fade;
    // While the effect is off, the frame's own intensity and ofade stay untouched.
    if (p.achromatopsia_on) {
        frame_params.achro_intensity = p.achro_intensity;
        frame_params.achro_ofade = p.achro_ofade;
    }
    rt_push(rt_small);
    // Past 60.5 the phase is held, so f stays at 0.175 and the weights at about 0.618 and 0.013.
    float f = float(std::fmod(double(p.L), 1.0));
    draw_texture_scaled(gray_texture(p.L), pow_f(1.0 - f, 2.5), p.b, p.b, p.b, 0);
    draw_texture_scaled(gray_texture(double(p.L) + 1.0), pow_f(f, 2.5), p.b, p.b, p.b, RF_ADD);
    rt_pop();
    // This takes u rather than the held phase, so the ray cast keeps moving after the layers stop.
    push_raycast_q2(u);
    rt_push(rt_screen_b);
    // Only the grey layers are scaled by la; from 61 they sink while the ray cast keeps full
    // weight.
    draw_target(rt_small, p.la, 0);
    draw_target(rt_wide_a, 1.0f, RF_ADD);
    rt_pop();
    rt_push(rt_screen_a);
    bloom_pyramid(p.steps);
    rt_pop();
}
