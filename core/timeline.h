// The timeline: once per frame it reads the song position, lets one of four
// segments draw into the frame accumulator, runs the finishing chain and draws
// the result into the letterboxed window with the current fade.
#pragma once

#include <cstdint>

struct Texture;

// ---------------------------------------------------------------- records
struct FrameParams {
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

// ---------------------------------------------------------------- globals (per frame)
extern FrameParams frame_params;   // reset at the start of every frame
extern float frame_t;              // this frame's song position, patterns
extern float frame_u;              // phase 0.35 t + 55

// ---------------------------------------------------------------- functions
FrameParams frame_params_default();             // the defaults above
void timeline_frame();                          // one complete frame into the back buffer
void timeline_render(float t);                  // the frame for a given position (no clock, no capture write)
float timeline_clock();                         // the frame's position: song clock, or the capture step
float common_fade(float t, float fade);         // the fades at 3.2 and 36.5 applied to fade
int segment_for_position(float t);              // 1..4 with the double and float comparisons
Texture* gray_texture(double x);                // tex_gray1..6 by the truncated value mod 6
void bloom_pyramid(float steps);                // sum4 down chain a, dither up chain b into the current target
void finish_frame();                            // distortion, grading, sharpening, letterboxed draw
void timeline_warm();                           // one frame of every kind after loading; leaves no trace
