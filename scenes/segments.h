// The picture at a song position: which of the four segments shows, what each
// draws into the frame accumulator, the parameters the finishing chain takes from
// it, and the volume feed with its history. Every quantity is a closed formula of
// the position t and the phase u, so a frame at a given position always looks the
// same; the formulas are pure functions so they can be checked without drawing.
#pragma once

#include <cstdint>

struct Texture;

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

struct Segment3Params {
    float v, z, c[4], r, g;   // ray-cast quad and jitter depth
    float distort_metallic, distort_power;
    float k, achro_contrast;  // share of the volume picture after 26 and the contrast it brings
};

struct Segment4Params {
    float fade, la, q, steps, L, b;   // fade, layer alpha, q (1 until 61), pyramid steps, layer phase, zoom
    int second_draw, achromatopsia_on;
    float distort_power, distort_metallic, achro_intensity, achro_ofade;
};

// ---------------------------------------------------------------- the frame
FrameParams scene_frame(float t);                         // the segment at t drawn into rt_screen_a; its finishing parameters
FrameParams frame_params_default();                       // the defaults above

// ---------------------------------------------------------------- formulas
int segment_for_position(float t);                        // 1..4 with the double and float comparisons
float phase_for_position(float t);                        // u = 0.35 t + 55
float common_fade(float t, float fade);                   // the fades at 3.2 and 36.5 applied to fade
float segment_1_scene_time(float t);                      // t + 35 + (0.35 t)^2 in the written order
void raycast_q2_c0(float u, float c0[4]);                 // shared "c0" of segments 2 and 4
Segment3Params segment_3_params(float t);                 // formulas of segment 3
Segment4Params segment_4_params(float t, float u, float fade);   // formulas of segment 4
float volume_feed_alpha(float t);                         // alpha of the grey layers drawn over the frame
Texture* gray_texture(double x);                          // tex_gray1..6 by the truncated value mod 6
void bloom_pyramid(float steps);                          // sum4 down chain a, dither up chain b into the current target

// ---------------------------------------------------------------- the volume feed
int feeds_volume(float t);                                // 1 when the frame at t writes a volume slice
void feed_volume_history(float t, double frame_ms);       // tex_volume and slice_index as a run of frame_ms steps reaching t left them
void volume_forget_since(int32_t saved_slice);            // slices written since saved_slice back to transparent black, counter back
