// Live resolution scale: the governor that steps the internal render size of
// live playback to hold the frame rate. Pure arithmetic on frame times, so its
// rules can be checked without drawing.
#include "core/live_scale.h"

// ---------------------------------------------------------------- internal helpers
// Drawing cost grows about with the area; the fixed part of a frame only makes
// the prediction cautious.
static double predicted_ms(double measured_ms, float from, float to)
{
    double ratio = double(to) / double(from);
    return measured_ms * ratio * ratio;
}

// ---------------------------------------------------------------- public functions
LiveScale live_scale_start()
{
    return LiveScale{0, 0, 0.0, 0.0, 0.0, 0};
}

int live_scale_update(LiveScale* scale, double frame_ms)
{
    double ms = frame_ms < 0.0 ? 0.0 : frame_ms > LIVE_SCALE_FRAME_CAP_MS ? LIVE_SCALE_FRAME_CAP_MS : frame_ms;
    scale->frames++;
    scale->window_ms += ms;
    if (ms > scale->longest_ms) scale->longest_ms = ms;
    scale->since_change_ms += ms;
    if (scale->frames < LIVE_SCALE_WINDOW) return 0;
    double mean = (scale->window_ms - scale->longest_ms) / (scale->frames - 1);
    scale->frames = 0;
    scale->window_ms = 0.0;
    scale->longest_ms = 0.0;
    int next = scale->step;
    if (mean > LIVE_SCALE_FRAME_MS * LIVE_SCALE_SLOW && scale->step + 1 < LIVE_SCALE_STEP_COUNT) {
        next = scale->step + 1;
    } else if (scale->step > 0 && scale->since_change_ms >= LIVE_SCALE_GROW_WAIT_MS &&
               predicted_ms(mean, LIVE_SCALE_STEPS[scale->step], LIVE_SCALE_STEPS[scale->step - 1]) <
                   LIVE_SCALE_FRAME_MS * LIVE_SCALE_ROOM) {
        next = scale->step - 1;
    }
    if (next == scale->step) return 0;
    scale->step = next;
    scale->since_change_ms = 0.0;
    return 1;
}

// A held picture does not move, so its frame times (the held clock sleeps between
// frames) say nothing of the renderer, and a viewer who paused looks at it
// closely: it goes to full size once and stays there. Judging starts afresh with
// the first frame after play resumes, which still carries the hold's wall time.
int live_scale_frame(LiveScale* scale, double frame_ms, int held)
{
    if (held) {
        int changed = scale->step != 0;
        *scale = live_scale_start();
        scale->held = 1;
        return changed;
    }
    if (scale->held) {
        *scale = live_scale_start();
        return 0;
    }
    return live_scale_update(scale, frame_ms);
}

float live_scale_value(const LiveScale* scale)
{
    return LIVE_SCALE_STEPS[scale->step];
}
