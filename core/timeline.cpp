// The frame's order. The frame is a function of the position alone (plus the
// volume slice counter), so seeking or looping simply shows a new frame.
#include "core/timeline.h"

#include "music/music.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "scenes/passes.h"
#include "scenes/scene_resources.h"
#include "scenes/volume_feed.h"

// ---------------------------------------------------------------- constants
static constexpr uint32_t SECOND_DRAW_FLAGS = RF_EXCLUSION;

// Positions rendered by timeline_warm: every segment, both halves of segment 3,
// every blend mode the fades and the second draw use.
static constexpr float WARM_POSITIONS[] = {1.0f, 3.18f, 3.22f, 5.0f, 10.0f, 22.0f, 30.0f,
                                           36.2f, 36.6f, 40.0f, 46.0f, 62.0f, 66.0f};

// ---------------------------------------------------------------- public functions
void finish_frame(const FrameParams* params)
{
    const FrameParams& p = *params;
    rt_push(scene_res.rt_screen_b);
    pass_distort(scene_res.rt_screen_a, p.distort_power, p.distort_metallic);
    rt_pop();
    rt_push(scene_res.rt_screen_a);
    if (p.achromatopsia_on)
        pass_achromatopsia(scene_res.rt_screen_b, 1.0f, p.achro_intensity, 1.0f, 1.0f, 1.0f, 0.0f, p.achro_contrast,
                           p.achro_ofade);
    else
        draw_target(scene_res.rt_screen_b, 1.0f, 0);
    rt_pop();
    if (p.sharpen_on) {
        // The second pass reads only screen_c, so it can write the frame's result
        // into screen_a itself rather than into screen_b for a copy.
        rt_push(scene_res.rt_screen_c);
        pass_sharpen(scene_res.rt_screen_a, 0.0f);
        rt_pop();
        rt_push(scene_res.rt_screen_a);
        pass_sharpen(scene_res.rt_screen_c, 1.0f);
        rt_pop();
    }
    // The window's back buffer is undefined after a swap, and nothing else draws
    // the letterbox bars: clear the whole window so they are black every frame.
    clear_target();
    draw_target(scene_res.rt_screen_a, p.fade, 0);
    if (p.second_draw) draw_target(scene_res.rt_screen_a, p.fade, SECOND_DRAW_FLAGS);
}

// The song clock: what is heard now. A capture run draws its own frames at fixed
// steps instead (core/capture.h).
float timeline_clock()
{
    return song_position();
}

FrameParams timeline_render(float t)
{
    FrameParams params = scene_frame(t);
    finish_frame(&params);
    return params;
}

void timeline_frame()
{
    float t = timeline_clock();
    timeline_render(t);
}

// Mesa builds shader and blend variants at their first draw; one frame of each
// kind during loading keeps that cost out of the first frame of each segment.
void timeline_warm()
{
    int32_t saved_slice = volume_slice();
    for (float t : WARM_POSITIONS) {
        if (quit_requests.load() != 0) break;   // the run is ending: nothing left to warm for
        timeline_render(t);
    }
    volume_forget_since(saved_slice);
}
