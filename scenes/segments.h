// The picture at a song position: the segment that shows draws into the frame
// accumulator and returns the parameters the finishing chain takes from it. The
// formulas behind each segment are in scenes/segment_formulas.h, the volume that
// segment 3 feeds in scenes/volume_feed.h.
#pragma once

// ---------------------------------------------------------------- records
struct FrameParams {          // what a segment asks of the finishing chain
    float fade;               // brightness and alpha of the final draw, 1.0
    float distort_power;      // 7.0
    float distort_metallic;   // 1.0
    int achromatopsia_on;     // 1: colour grading, else a plain copy
    float achro_intensity;    // 0.5
    float achro_contrast;     // 1.0
    float achro_ofade;        // 1.0
    int sharpen_on;           // 0: the two sharpen passes
    int second_draw;          // 0: draw again with RF_EXCLUSION
};

// ---------------------------------------------------------------- functions
FrameParams scene_frame(float t);                         // the segment at t drawn into rt_screen_a; its finishing parameters
FrameParams frame_params_default();                       // the defaults above
void bloom_pyramid(float steps);                          // sum4 down chain a, dither up chain b into the current target

