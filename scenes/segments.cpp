// The four segments and the volume feed. Every quantity is a closed formula of
// the song position t and the phase u, evaluated in double and stored as float, so
// a frame at a given position always looks the same. A segment draws into the
// current target and returns what the finishing chain should do with the result.
#include "scenes/segments.h"

#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/main_scene.h"
#include "scenes/passes.h"
#include "scenes/precalc.h"

#include <climits>
#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr int PYRAMID_LEVELS = 6;   // levels 1..6 of each halving chain
static constexpr float RAYCAST_Q2_F = 8.0f;
static constexpr float TURNED_QUAD_DEGREES = 90.0f;
static constexpr float SEGMENT_3_STEPS = 256.0f;
static constexpr float LAYER_PHASE_HELD = 76.175f;   // the phase at 60.5, where the layers stop
static constexpr uint32_t EXCLUSION_ADD = RF_EXCLUSION | RF_ADD;   // the add bit wins: additive
static constexpr float FEED_START = 26.0f;                    // segment 3 feeds the volume above this
static constexpr int FEED_HISTORY_FRAMES = VOLUME_SIZE - 1;   // the slices a frame's own feed does not write

// ---------------------------------------------------------------- internal helpers
static float pow_f(double base, double exponent)
{
    return float(std::pow(base, exponent));
}

static void push_raycast_q2(float u)
{
    float c0[4];
    raycast_q2_c0(u, c0);
    rt_push(rt_wide_a);
    pass_raycast_q2(u, RAYCAST_Q2_F, c0[0], c0[1], c0[2], c0[3], float(rt_wide_a->width), float(rt_wide_a->height),
                    gray_texture(u));
    rt_pop();
}

// Copies the lower-left 128 x 128 of the current target into a slice of the volume.
static void copy_to_volume_slice(int slice)
{
    bind_texture_unit(tex_volume, 0, GL_TEXTURE_3D, 0);
    glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slice, 0, 0, VOLUME_SIZE, VOLUME_SIZE);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_3D);
}

// The slice counter wraps, so a feed never leaves the texture.
static void copy_slice_to_volume()
{
    copy_to_volume_slice(slice_index);
    slice_index = (slice_index + 1) % VOLUME_SIZE;
}

// A slice written by a frame that is not part of the run (a warm-up frame) is
// overwritten with the transparent black that the volume starts from.
static void clear_volume_slice(int slice)
{
    if (tex_volume == VOLUME_NONE || !rt_screen_a) return;
    rt_push(rt_screen_a);
    clear_target();
    copy_to_volume_slice(slice);
    rt_pop();
}

// The millisecond time of a position. A position that a frame of the given step
// shows maps back to that frame's whole step, so its history uses exactly the
// run's times; any other position steps back from its own time.
static double ms_of_position(float t, double frame_ms)
{
    double ms = ms_from_position(t, SONG_BPM);
    double on_grid = std::round(ms / frame_ms) * frame_ms;
    return position_from_ms(on_grid, SONG_BPM) == t ? on_grid : ms;
}

// The time k steps before ms. On the grid it is the earlier frame's own time, as
// the run computed it, so a step that is not a whole number of milliseconds
// cannot move a history frame by a rounding.
static double ms_steps_before(double ms, double frame_ms, int k)
{
    double frame = std::round(ms / frame_ms);
    if (ms_at_frame(int64_t(frame), frame_ms) == ms) return ms_at_frame(int64_t(frame) - k, frame_ms);
    return ms - frame_ms * double(k);
}

// Cross-faded grey layers become the frame's lower-left corner, which is copied
// into the next slice of the volume that the volume ray cast reads.
static void volume_feed(float t, float v)
{
    rt_push(rt_small);
    float f = float(std::fmod(double(v), 1.0));
    draw_texture_scaled(gray_texture(double(v) + 1.0), float(0.5 * std::pow(double(f), 2.5)), 1.0f, 1.0f, 1.0f, 0);
    draw_texture_scaled(gray_texture(v), pow_f(1.0 - f, 2.5), 1.0f, 1.0f, 1.0f, RF_EXCLUSION);
    draw_texture_scaled(gray_texture(double(v) + 1.0), pow_f(f, 2.5), 1.0f, 1.0f, 1.0f, EXCLUSION_ADD);
    rt_pop();
    draw_target(rt_small, volume_feed_alpha(t), 0);
    copy_slice_to_volume();
}

// ---------------------------------------------------------------- segment bodies
static FrameParams segment_1(float t, FrameParams p)
{
    p.sharpen_on = 1;
    render_main_scene(segment_1_scene_time(t));
    return p;
}

static FrameParams segment_2(float u, FrameParams p)
{
    push_raycast_q2(u);
    rt_push(rt_screen_a);
    draw_target(rt_wide_a, 1.0f, 0);
    draw_target_rotated(rt_wide_a, TURNED_QUAD_DEGREES, 1.0f, RF_ADD);
    rt_pop();
    return p;
}

static FrameParams segment_3(float t, FrameParams p)
{
    double td = t;
    Segment3Params s = segment_3_params(t);
    rt_push(rt_wide_a);
    pass_raycast_q3(s.v, s.z, s.c[0], s.c[1], s.c[2], s.c[3], float(rt_wide_a->width), float(rt_wide_a->height),
                    tex_v5, s.r);
    rt_pop();
    if (t > FEED_START) {
        volume_feed(t, s.v);
        float since = float(td - 26.0);
        rt_push(rt_wide_b);
        pass_raycast_obu(rt_screen_a, tex_volume, 1.0f, since, since, since, since, since, rt_wide_b->width,
                         rt_wide_b->height);
        rt_pop();
    }
    rt_push(rt_screen_b);
    if (t <= FEED_START) {
        draw_target(rt_wide_a, 1.0f, 0);
    } else {
        draw_target(rt_wide_b, s.k, 0);
        draw_target(rt_wide_a, 1.0f, RF_ADD);
    }
    rt_pop();
    rt_push(rt_screen_a);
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
    rt_push(rt_small);
    float f = float(std::fmod(double(s.L), 1.0));
    draw_texture_scaled(gray_texture(s.L), pow_f(1.0 - f, 2.5), s.b, s.b, s.b, 0);
    draw_texture_scaled(gray_texture(double(s.L) + 1.0), pow_f(f, 2.5), s.b, s.b, s.b, RF_ADD);
    rt_pop();
    push_raycast_q2(u);
    rt_push(rt_screen_b);
    draw_target(rt_small, s.la, 0);
    draw_target(rt_wide_a, 1.0f, RF_ADD);
    rt_pop();
    rt_push(rt_screen_a);
    bloom_pyramid(s.steps);
    rt_pop();
    return p;
}

// ---------------------------------------------------------------- public functions: the frame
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
    p.fade = common_fade(t, p.fade);
    rt_push(rt_screen_a);
    switch (segment_for_position(t)) {
    case 1: p = segment_1(t, p); break;
    case 2: p = segment_2(u, p); break;
    case 3: p = segment_3(t, p); break;
    default: p = segment_4(t, u, p); break;
    }
    rt_pop();
    return p;
}

// ---------------------------------------------------------------- public functions: formulas
// The thresholds mix double and float comparisons on purpose: the float nearest
// 3.2 lies above the double 3.2, the float nearest 6.7 below the double 6.7.
int segment_for_position(float t)
{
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
    c0[3] = float(0.8 * std::sin(ud * PI_APPROX * 0.25) - 0.5);
}

Segment3Params segment_3_params(float t)
{
    double td = t;
    Segment3Params p;
    float d = float(td - 6.7);
    p.v = float(0.1 * d + 61.1775);
    p.z = float(0.485 * d + 5.5);
    if (t > 20.0f) p.z = float(11.9505 - (td - 20.0) * 0.5);
    if (td > 24.4) p.z = float(9.7505 - (td - 24.4));
    p.c[0] = float(std::sin(62.697940706457864) * 0.75 * 0.8);
    p.c[1] = float(std::sin(60.28648144851718) * 0.75 * 0.8);
    if (td > 24.4) p.c[1] = float(p.c[1] - std::sin((td - 24.4) * PI_APPROX * 0.1) * 0.75);
    p.c[2] = float(std::sin(119.367233268064) * 0.75 * 0.8);
    p.c[3] = float(std::sin(48.22918515881374) * 0.28 - 0.5);
    p.r = 0.0f;
    if (t > 20.0f) p.r = float((td - 20.0) * 20.0);
    if (td > 24.4) p.r = 88.0f;
    p.g = float(1.0 - (td - 6.7) * 0.1);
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
        if (double(p.q) < 0.015) p.q = 0.015f;
        p.la = float(p.q + 0.01 * std::cos(td * PI_APPROX));
    }
    if (t > 63.0f) fade = float(1.0 - (td - 63.0) * 0.5);
    if (fade < 0.0f) fade = 0.0f;
    p.fade = fade;
    p.L = t > 60.5f ? LAYER_PHASE_HELD : u;
    p.b = float(78.5 * std::sin(double(u) * PI_APPROX * 0.1) + 80.0);
    p.steps = pow_f(td - 36.5, 4.0);
    if (p.steps < 0.75f) p.steps = 0.75f;
    return p;
}

float volume_feed_alpha(float t)
{
    double td = t;
    return float(1.0 + 0.05 * std::sin(0.1 * td * PI_APPROX * PI_APPROX + std::sin(0.1 * td * PI_APPROX)));
}

Texture* gray_texture(double x)
{
    // Arguments are small positive phases; anything outside int range picks the
    // first texture instead of converting out of range.
    int32_t k = (x > double(INT_MIN) && x < double(INT_MAX)) ? int32_t(x) : 0;
    switch (k % 6) {
    case 1: return tex_gray2;
    case 2: return tex_gray3;
    case 3: return tex_gray4;
    case 4: return tex_gray5;
    case 5: return tex_gray6;
    default: return tex_gray1;
    }
}

// Down: each level of chain a is the previous one halved, starting from the
// picture in rt_screen_b. Up: each level of chain b combines the smaller result
// with the same-size level of chain a; the last step lands in the current target.
void bloom_pyramid(float steps)
{
    rt_down_a[0] = rt_screen_b;
    for (int i = 0; i < PYRAMID_LEVELS; i++) {
        rt_push(rt_down_a[i + 1]);
        pass_sum4(rt_down_a[i]);
        rt_pop();
    }
    rt_down_b[PYRAMID_LEVELS] = rt_down_a[PYRAMID_LEVELS];
    for (int i = PYRAMID_LEVELS - 1; i >= 0; i--) {
        if (i > 0) rt_push(rt_down_b[i]);
        pass_dither(rt_down_b[i + 1], rt_down_a[i], float(1 << (2 * i)), steps);
        if (i > 0) rt_pop();
    }
}

// ---------------------------------------------------------------- public functions: the volume feed
int feeds_volume(float t)
{
    return segment_for_position(t) == 3 && t > FEED_START;
}

// slice_index counts every feeding frame before t, and the last 127 of those
// frames are fed again into a volume that starts transparent black.
void feed_volume_history(float t, double frame_ms)
{
    double ms = ms_of_position(t, frame_ms);
    int before = 0;
    while (feeds_volume(position_from_ms(ms_steps_before(ms, frame_ms, before + 1), SONG_BPM))) before++;
    int replay = before < FEED_HISTORY_FRAMES ? before : FEED_HISTORY_FRAMES;
    volume_init();
    slice_index = (before - replay) % VOLUME_SIZE;
    rt_push(rt_screen_a);
    for (int k = replay; k >= 1; k--) {
        float tk = position_from_ms(ms_steps_before(ms, frame_ms, k), SONG_BPM);
        volume_feed(tk, segment_3_params(tk).v);
    }
    rt_pop();
}

void volume_forget_since(int32_t saved_slice)
{
    for (int s = saved_slice; s != slice_index; s = (s + 1) % VOLUME_SIZE) clear_volume_slice(s);
    slice_index = saved_slice;
}
