// The timeline: turns one song position into one finished picture. The frame is
// a function of the position alone (plus the volume slice counter and, when
// capturing, the frame counter), so seeking or looping simply shows a new frame.
#include "core/timeline.h"

#include "core/capture.h"
#include "core/run_state.h"
#include "core/segments.h"
#include "music/music.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/passes.h"
#include "scenes/precalc.h"

#include <climits>

// ---------------------------------------------------------------- constants
static constexpr int PYRAMID_LEVELS = 6;   // levels 1..6 of each halving chain
static constexpr uint32_t SECOND_DRAW_FLAGS = RF_EXCLUSION;

// Positions rendered by timeline_warm: every segment, both halves of segment 3,
// every blend mode the fades and the second draw use.
static constexpr float WARM_POSITIONS[] = {1.0f, 3.18f, 3.22f, 5.0f, 10.0f, 22.0f, 30.0f,
                                           36.2f, 36.6f, 40.0f, 46.0f, 62.0f, 66.0f};

// ---------------------------------------------------------------- globals (per frame)
FrameParams frame_params = frame_params_default();
float frame_t = 0.0f;
float frame_u = 55.0f;

// ---------------------------------------------------------------- internal helpers
static float phase_for_position(float t)
{
    return float(0.35 * double(t) + 55.0);
}

// A volume slice written by a warm-up frame must not survive into the production:
// it is overwritten with the transparent black that the volume starts from.
static void clear_volume_slice(int slice)
{
    if (tex_volume == VOLUME_NONE || !rt_screen_a) return;
    rt_push(rt_screen_a);
    clear_target();
    bind_texture_unit(tex_volume, 0, GL_TEXTURE_3D, 0);
    glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slice, 0, 0, VOLUME_SIZE, VOLUME_SIZE);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_3D);
    rt_pop();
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

// The thresholds mix double and float comparisons on purpose: the float nearest
// 3.2 lies above the double 3.2, the float nearest 6.7 below the double 6.7.
float common_fade(float t, float fade)
{
    double td = t;
    if (td > 3.15 && td <= 3.2) fade = float(1.0 - (td - 3.15) * 20.0);
    if (td > 3.2 && t <= 3.25f) fade = float((td - 3.2) * 20.0);
    if (t > 36.0f && t < 36.5f) fade = float(1.0 - 2.0 * (td - 36.0));
    if (t >= 36.5f && t < 36.75f) fade = float((td - 36.5) * 4.0);
    return fade;
}

int segment_for_position(float t)
{
    double td = t;
    if (td < 3.2) return 1;
    if (td < 6.7) return 2;
    if (t < 36.5f) return 3;
    return 4;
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

void finish_frame()
{
    const FrameParams& p = frame_params;
    rt_push(rt_screen_b);
    pass_distort(rt_screen_a, p.distort_power, p.distort_metallic);
    rt_pop();
    rt_push(rt_screen_a);
    if (p.achromatopsia_on)
        pass_achromatopsia(rt_screen_b, 1.0f, p.achro_intensity, 1.0f, 1.0f, 1.0f, 0.0f, p.achro_contrast,
                           p.achro_ofade);
    else
        draw_target(rt_screen_b, 1.0f, 0);
    rt_pop();
    if (p.sharpen_on) {
        rt_push(rt_screen_c);
        pass_sharpen(rt_screen_a, 0.0f);
        rt_pop();
        rt_push(rt_screen_b);
        pass_sharpen(rt_screen_c, 1.0f);
        rt_pop();
        rt_push(rt_screen_a);
        draw_target(rt_screen_b, 1.0f, 0);
        rt_pop();
    }
    // The window's back buffer is undefined after a swap, and nothing else draws
    // the letterbox bars: clear the whole window so they are black every frame.
    clear_target();
    draw_target(rt_screen_a, p.fade, 0);
    if (p.second_draw) draw_target(rt_screen_a, p.fade, SECOND_DRAW_FLAGS);
}

// In capture mode the stream is moved to an exact 40 ms step, so frame n always
// shows the same picture whatever the machine's speed.
float timeline_clock()
{
    if (!capture_mode) return song_position();
    int ms = int(double(capture_frame) * double(CAPTURE_FRAME_MS));
    seek_milliseconds(ms);
    capture_frame++;
    return float(double(ms) / 60000.0 * double(SONG_TEMPO) / 16.0);
}

void timeline_render(float t)
{
    frame_t = t;
    frame_u = phase_for_position(t);
    rt_push(rt_screen_a);
    frame_params = frame_params_default();
    frame_params.fade = common_fade(t, frame_params.fade);
    switch (segment_for_position(t)) {
    case 1: segment_1(t); break;
    case 2: segment_2(t, frame_u); break;
    case 3: segment_3(t, frame_u); break;
    default: segment_4(t, frame_u); break;
    }
    rt_pop();
    finish_frame();
}

void timeline_frame()
{
    float t = timeline_clock();
    timeline_render(t);
    if (capture_mode) save_frame_bmp();
}

// Mesa builds shader and blend variants at their first draw; one frame of each
// kind during loading keeps that cost out of the first frame of each segment.
void timeline_warm()
{
    int32_t saved_slice = slice_index;
    for (float t : WARM_POSITIONS) timeline_render(t);
    for (int s = saved_slice; s != slice_index; s = (s + 1) % VOLUME_SIZE) clear_volume_slice(s);
    slice_index = saved_slice;
}
