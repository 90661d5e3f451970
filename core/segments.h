// The four segment bodies the timeline dispatches to, and their parameter
// formulas: closed functions of the song position t and the phase u.
#pragma once

// ---------------------------------------------------------------- records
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

// ---------------------------------------------------------------- functions
void segment_1(float t);             // the opening scene
void segment_2(float t, float u);    // ray-cast quad, straight and turned
void segment_3(float t, float u);    // ray-cast flight with bloom; volume feed from 26
void segment_4(float t, float u);    // grey zoom and ray-cast quad with bloom, to the end
void volume_feed(float t, float v);  // segment 3's slice of the frame into tex_volume (rt_screen_a current)
float segment_1_scene_time(float t);                      // t + 35 + (0.35 t)^2 in the written order
void raycast_q2_c0(float u, float c0[4]);                 // shared "c0" of segments 2 and 4
Segment3Params segment_3_params(float t);                 // formulas of segment 3
Segment4Params segment_4_params(float t, float u, float fade);   // formulas of segment 4
float volume_feed_alpha(float t);                         // alpha of the grey layers drawn over the frame
