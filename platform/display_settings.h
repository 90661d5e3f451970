// The viewer's choices and the screen size: one process-wide record that the
// dialog fills, the window sizes, and everything else reads.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- records
struct DisplaySettings {
    int32_t width;          // screen width in pixels (from the chosen display mode)
    int32_t height;         // screen height in pixels
    int32_t fullscreen;     // 1: full screen with a display-mode change
    int32_t loop;           // 1: the soundtrack loops
    int32_t antialias;      // 1: 4-sample multisampling (cleared when unavailable)
    int32_t mode_number;    // display mode number; -1 is the display's current mode
    int32_t adaptive_scale; // 1: live playback draws the inner pictures smaller while the renderer is too slow (the dialog's Adaptive)
    float aspect_ratio;     // 4/3, 1.6 or 16/9 after Run
    float aspect_factor;    // aspect_ratio / (16/9): share of the height the picture fills
};

// ---------------------------------------------------------------- globals
extern DisplaySettings display_settings;   // values at load: 1024 x 768, full screen, mode -1, adaptive, 1.2, 0.75

// ---------------------------------------------------------------- functions
void display_settings_reset();                            // back to the values at load (tests)
void display_settings_set_aspect(int aspect_index);       // 0, 1, 2 -> 4:3, 16:10, 16:9 and the derived factor
int display_aspect_nearest(int width, int height);        // 0, 1 or 2: the aspect nearest the shape of a picture size
