// The surface the production renders into: display modes, the preliminary and the
// final window with their GL contexts, presenting frames and taking it all down.
// Carried out with SDL2; nothing outside platform/ and music/ includes SDL.
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- records
struct DisplayMode {
    int width;               // pixels; 0 x 0 modes (offscreen driver) are skipped by callers
    int height;
    int bits_per_pixel;      // storage bits (SDL_BYTESPERPIXEL x 8)
    int refresh_rate;        // Hz, 0 when unknown
    const char* device_name; // the display's name
};


// ---------------------------------------------------------------- globals
extern int32_t window_recreating;   // 1 while the preliminary window is destroyed: no quit request

// ---------------------------------------------------------------- display modes
int platform_video_init(int headless);                    // SDL video (offscreen driver when headless); 0 with a message on failure
int enumerate_display_mode(int mode_number, DisplayMode* mode);   // 1 and the mode; -1 is the desktop mode; 0 past the last
int display_mode_qualifies(const DisplayMode* mode, int any_size);   // 640..8000 x 400..8000 (unless any_size), 32 bpp or more
int first_qualifying_mode();                              // number of the dialog's default mode, -1 when none qualifies
int find_mode_of_size(int width, int height);            // first qualifying mode of that size, -1 when none
void platform_override_mode(int width, int height);      // --size: windowed/headless size that need not be a listed mode

// ---------------------------------------------------------------- windows
int create_window(int fullscreen, int depth_bits, const char* title, int x, int y);   // preliminary window and context; 0 on failure
int recreate_window(int fullscreen, int depth_bits, const char* title, int x, int y, int multisample);   // final window; 1 when current
std::string window_failure_reason();          // " (SDL: REASON)" after a window or context could not be made, "" without a reason
int format_chooser_available();               // 1 when GL formats can be chosen (a GL library is loaded and current)
int final_window_id();                        // SDL id of the final window, 0 when there is none
void present_frame();                         // swap the final window's buffers; nothing without a final window
void shutdown_display();                      // context, window, cursor, display mode (in that order)
