// The four segments. Each draws into the current target with the parameters its
// formulas give for the position (scenes/segment_formulas.h) and returns what the
// finishing chain should do with the result; segment 3 feeds the volume
// (scenes/volume_feed.h) and casts rays through it.
#include "scenes/segments.h"

#include "render/gl_state.h"
#include "render/render_target.h"
#include "scenes/main_scene.h"
#include "scenes/passes.h"
#include "scenes/scene_resources.h"
#include "scenes/segment_formulas.h"
#include "scenes/volume_feed.h"

#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr int PYRAMID_LEVELS = 6;   // levels 1..6 of each halving chain
static constexpr float RAYCAST_Q2_F = 8.0f;
static constexpr float TURNED_QUAD_DEGREES = 90.0f;
static constexpr float SEGMENT_3_STEPS = 256.0f;

// ---------------------------------------------------------------- internal helpers
static void push_raycast_q2(float u)
{
    // The phase u serves three times: it sets c0, turns the quad and picks the grey layer. The
    // result stays in rt_wide_a for the caller to draw, replacing what an earlier ray cast left
    // there.
    float c0[4];
    raycast_q2_c0(u, c0);
    rt_push(scene_res.rt_wide_a);
    // The size is read from the target at each call because picture_targets_scale can resize it
    // between frames.
    pass_raycast_q2(u, RAYCAST_Q2_F, c0[0], c0[1], c0[2], c0[3], float(scene_res.rt_wide_a->width),
                    float(scene_res.rt_wide_a->height), gray_texture(u));
    rt_pop();
}

// ---------------------------------------------------------------- segment bodies
static FrameParams segment_1(float t, FrameParams p)
{
    p.sharpen_on = 1;
    render_main_scene(segment_1_scene_time(t));
    return p;
}

// Shows one ray cast twice, upright and then added at a quarter turn, so the rays are cast once
// per frame. The parameters go back as they came, with the defaults and the common fade.
static FrameParams segment_2(float u, FrameParams p)
{
    push_raycast_q2(u);
    rt_push(scene_res.rt_screen_a);
    draw_target(scene_res.rt_wide_a, 1.0f, 0);
    draw_target_rotated(scene_res.rt_wide_a, TURNED_QUAD_DEGREES, 1.0f, RF_ADD);
    rt_pop();
    return p;
}

static FrameParams segment_3(float t, FrameParams p)
{
    double td = t;
    Segment3Params s = segment_3_params(t);
    // Asked once, so that the volume cast and the mix further down take the same branch; otherwise
    // the mix could show an old rt_wide_b.
    const int feeding = feeds_volume(t);
    rt_push(scene_res.rt_wide_a);
    pass_raycast_q3(s.z, s.c[0], s.c[1], s.c[2], s.c[3], float(scene_res.rt_wide_a->width),
                    float(scene_res.rt_wide_a->height), scene_res.tex_v5, s.r);
    rt_pop();
    if (feeding) {
        // The feed comes before the ray cast, which then asks for the texture and slice as the
        // feed leaves them.
        volume_feed(t, s.v);
        float since = float(td - 26.0);
        rt_push(scene_res.rt_wide_b);
        pass_raycast_obu(scene_res.rt_screen_a, volume_texture(), volume_slice(), 1.0f, since, since, since, since,
                         since, scene_res.rt_wide_b->width, scene_res.rt_wide_b->height);
        rt_pop();
    }
    rt_push(scene_res.rt_screen_b);
    if (!feeding) {
        draw_target(scene_res.rt_wide_a, 1.0f, 0);
    } else {
        // s.k is 0 at 26 and 1 from 36 on, so the volume picture comes in gradually beneath the
        // quad, which is added at full strength. At t = 31 its share is 0.5.
        draw_target(scene_res.rt_wide_b, s.k, 0);
        draw_target(scene_res.rt_wide_a, 1.0f, RF_ADD);
    }
    rt_pop();
    // The pyramid reads its picture from rt_screen_b and ends in the current target, so the mix
    // above must be finished and popped before this push.
    rt_push(scene_res.rt_screen_a);
    bloom_pyramid(SEGMENT_3_STEPS);
    rt_pop();
    p.achro_contrast = s.achro_contrast;
    p.distort_metallic = s.distort_metallic;
    p.distort_power = s.distort_power;
    p.achromatopsia_on = 1;
    p.achro_intensity = 0.5f;
    return p;
}

static FrameParams segment_4(float t, float u, FrameParams p)
{
    // The common fade goes in and comes back, replaced only inside this segment's own fade
    // windows, so the rise after 36.5 survives.
    Segment4Params s = segment_4_params(t, u, p.fade);
    p.distort_metallic = s.distort_metallic;
    p.distort_power = s.distort_power;
    p.sharpen_on = 1;
    p.achromatopsia_on = s.achromatopsia_on;
    p.second_draw = s.second_draw;
    p.fade = s.fade;
    if (s.achromatopsia_on) {
        p.achro_intensity = s.achro_intensity;
        p.achro_ofade = s.achro_ofade;
    }
    rt_push(scene_res.rt_small);
    // f is the way from one grey layer to the next. At L = 70.25, layer 70 % 6 = 4 is drawn at
    // 0.75^2.5 = 0.49 and layer 5 is added at 0.25^2.5 = 0.03. As f nears 1 the second layer nears
    // full weight, and at the wrap it becomes the first, so no jump shows. L is positive here,
    // which keeps both bases within 0..1 for the fractional power.
    float f = float(std::fmod(double(s.L), 1.0));
    draw_texture_scaled(gray_texture(s.L), pow_f(1.0 - f, 2.5), s.b, s.b, s.b, 0);
    draw_texture_scaled(gray_texture(double(s.L) + 1.0), pow_f(f, 2.5), s.b, s.b, s.b, RF_ADD);
    rt_pop();
    push_raycast_q2(u);
    rt_push(scene_res.rt_screen_b);
    // The grey layers go first, weighted by la, and the ray cast is added at full strength, so
    // after 61 the layers sink away while the quad remains.
    draw_target(scene_res.rt_small, s.la, 0);
    draw_target(scene_res.rt_wide_a, 1.0f, RF_ADD);
    rt_pop();
    rt_push(scene_res.rt_screen_a);
    bloom_pyramid(s.steps);
    rt_pop();
    return p;
}

// ---------------------------------------------------------------- public functions
FrameParams frame_params_default()
{
    FrameParams params;
    params.fade = 1.0f;
    params.distort_power = 7.0f;
    params.distort_metallic = 1.0f;
    params.achromatopsia_on = 1;
    params.achro_intensity = 0.5f;
    params.achro_contrast = 1.0f;
    params.achro_ofade = 1.0f;
    params.sharpen_on = 0;
    params.second_draw = 0;
    return params;
}

FrameParams scene_frame(float t)
{
    float u = phase_for_position(t);
    FrameParams p = frame_params_default();
    // Must precede the segment call, because segment 4 takes this fade as its starting value.
    p.fade = common_fade(t, p.fade);
    // Segment 1 draws straight into this target, and the others push it again for their last step.
    // Whichever runs, the frame ends up in rt_screen_a and the caller's target is current again
    // after the pop.
    rt_push(scene_res.rt_screen_a);
    switch (segment_for_position(t)) {
    case 1: p = segment_1(t, p); break;
    case 2: p = segment_2(u, p); break;
    case 3: p = segment_3(t, p); break;
    default: p = segment_4(t, u, p); break;
    }
    rt_pop();
    return p;
}

// Down: each level of chain a is the previous one halved, starting from the
// picture in scene_res.rt_screen_b. Up: each level of chain b combines the smaller result
// with the same-size level of chain a; the last step lands in the current target.
void bloom_pyramid(float steps)
{
    // Slot 0 borrows the picture's target, so both loops can treat the full-size picture as level
    // 0.
    scene_res.rt_down_a[0] = scene_res.rt_screen_b;
    for (int i = 0; i < PYRAMID_LEVELS; i++) {
        // The last round writes slot 6, so PYRAMID_LEVELS must stay below DOWN_CHAIN_SLOTS.
        rt_push(scene_res.rt_down_a[i + 1]);
        pass_sum4(scene_res.rt_down_a[i]);
        rt_pop();
    }
    // The smallest level has nothing smaller to combine with, so the way up starts from chain a's
    // own result, and both chains share that target.
    scene_res.rt_down_b[PYRAMID_LEVELS] = scene_res.rt_down_a[PYRAMID_LEVELS];
    for (int i = PYRAMID_LEVELS - 1; i >= 0; i--) {
        if (i > 0) rt_push(scene_res.rt_down_b[i]);
        // The multiplier is 4^i, from 1024 at level 5 down to 1 at level 0. Level 0 reads
        // rt_screen_b and draws without a push, so the caller's current target must be a different
        // one.
        pass_dither(scene_res.rt_down_b[i + 1], scene_res.rt_down_a[i], float(1 << (2 * i)), steps);
        if (i > 0) rt_pop();
    }
}
