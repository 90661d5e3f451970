// Live resolution scale: on a renderer too slow for the picture, live playback
// draws the internal render targets smaller and enlarges the result at the final
// draw. The governor steps the scale through a few fixed values from the frames'
// wall times: it judges whole windows of frames, never a single frame (the longest
// frame of a window is left out, so one stall cannot shrink the picture of a
// renderer that holds the rate), needs a clear margin to change in either
// direction, and waits before growing again, so the picture settles instead of
// flickering between sizes.
#pragma once

// ---------------------------------------------------------------- constants
inline constexpr int LIVE_SCALE_STEP_COUNT = 5;
inline constexpr float LIVE_SCALE_STEPS[LIVE_SCALE_STEP_COUNT] = {1.0f, 0.75f, 0.5f, 0.35f, 0.25f};
inline constexpr double LIVE_SCALE_FRAME_MS = 1000.0 / 30.0;   // the frame time to hold
inline constexpr int LIVE_SCALE_WINDOW = 15;                    // frames judged together
inline constexpr double LIVE_SCALE_SLOW = 1.1;                  // a window this much over the frame time steps down
inline constexpr double LIVE_SCALE_ROOM = 0.85;                 // growing must be predicted to stay this far under it
inline constexpr double LIVE_SCALE_GROW_WAIT_MS = 3000.0;       // after any change, before growing again
inline constexpr double LIVE_SCALE_FRAME_CAP_MS = 250.0;        // one stall (a seek, a pause) weighs at most this

// ---------------------------------------------------------------- records
struct LiveScale {
    int step;                  // index into LIVE_SCALE_STEPS, 0 = full size
    int frames;                // frames in the current window
    double window_ms;          // their wall time, each frame capped
    double longest_ms;         // the window's longest frame (capped), left out of its judgement
    double since_change_ms;    // wall time since the last change (or the start)
    int held;                  // 1 while the picture is held (paused): no judgement
};

// ---------------------------------------------------------------- functions
LiveScale live_scale_start();                                  // full size, an empty window
int live_scale_update(LiveScale* scale, double frame_ms);     // one frame's wall time; 1 when the step changed
int live_scale_frame(LiveScale* scale, double frame_ms, int held);   // the same for a live frame; held: full size once, then still
float live_scale_value(const LiveScale* scale);               // the scale of the current step
