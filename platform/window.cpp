// The surface the production renders into, built with SDL2: display modes, the
// preliminary window whose context serves the capability checks, the final window
// the production draws into, presenting frames, and taking it all down again.
#include "platform/window.h"

#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/system.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr int MODE_WIDTH_MIN = 640, MODE_WIDTH_MAX = 8000;
static constexpr int MODE_HEIGHT_MIN = 400, MODE_HEIGHT_MAX = 8000;
static constexpr int MODE_BITS_MIN = 32;
static constexpr int MULTISAMPLE_SAMPLES = 4;

// ---------------------------------------------------------------- records
struct WindowSlot {
    SDL_Window* window;
    SDL_GLContext context;
};

// The windows of the run and what shutting them down must remember.
struct WindowState {
    WindowSlot preliminary;     // the window the settings dialog and loading start with
    WindowSlot final_slot;      // the window frames are presented in
    int override_width;         // --size for windowed and headless runs, 0 when not given
    int override_height;        // the same
    int restore_failed;         // leaving full screen failed at shutdown
    char restore_reason[256];   // SDL's reason for that failure
    int hidden;                 // 1: a run without a display on the system's own driver keeps its window unseen
};

// ---------------------------------------------------------------- globals (per run)
int32_t window_recreating = 0;

static WindowState windows = {{nullptr, nullptr}, {nullptr, nullptr}, 0, 0, 0, "", 0};

// ---------------------------------------------------------------- internal helpers
// Attributes of the classic format: colour and depth as asked, nothing else.
static void set_classic_attributes(int depth_bits)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Attributes of the final format: 24 colour bits, 8 alpha, no stencil, and
// 1 buffer with 4 samples when multisampling.
static void set_final_attributes(int depth_bits, int multisample)
{
    set_classic_attributes(depth_bits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? MULTISAMPLE_SAMPLES : 0);
}

// The mode the windows take: the enumerated one, resized by --size when given.
static int chosen_mode(DisplayMode* mode)
{
    if (!enumerate_display_mode(display_settings.mode_number, mode)) return 0;
    if (windows.override_width > 0 && windows.override_height > 0) {
        mode->width = windows.override_width;
        mode->height = windows.override_height;
    }
    // The offscreen driver's 0 x 0 placeholder is no size to open a window in.
    return mode->width > 0 && mode->height > 0;
}

// The SDL counterpart of a registered window class and a created window: one
// window with the given flags, or null after the warning the production gives.
static SDL_Window* create_window_with_flags(const char* title, int x, int y, int width, int height, Uint32 flags)
{
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (!window) warning_message("RegisterClass failed");
    return window;
}

static void release_slot(WindowSlot* slot, int32_t* recreating)
{
    if (slot->context) {
        SDL_GL_MakeCurrent(slot->window, nullptr);
        SDL_GL_DeleteContext(slot->context);
        slot->context = nullptr;
    }
    if (slot->window) {
        if (recreating) *recreating = 1;
        SDL_DestroyWindow(slot->window);
        if (recreating) *recreating = 0;
        slot->window = nullptr;
    }
}

// The format's own words stay as they are; SDL's reason after them tells what
// was missing (no GLX on the display, no memory for the context).
static void report_format_failure(int multisample)
{
    const char* text = multisample ? "Did not find any suitable pixelformats with multisampling, try without FSAA"
                                   : "Did not find any suitable pixelformats without multisampling, try with FSAA";
    fatal_errorf("%s%s", text, window_failure_reason().c_str());
}

// Leaves full screen while the window still exists, so that SDL's reason for a
// failed restore can be reported after the window is gone.
static void leave_fullscreen(SDL_Window* window)
{
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return;
    if (SDL_SetWindowFullscreen(window, 0) != 0) {
        windows.restore_failed = 1;
        std::snprintf(windows.restore_reason, sizeof windows.restore_reason, "%s", SDL_GetError());
    }
}

// ---------------------------------------------------------------- public functions
int platform_video_init(int headless)
{
    // Quit signals are ours (system_install_quit_requests): SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a display: SDL's offscreen driver where it draws with GL (Linux),
    // else the system's own driver with windows nobody sees.
    const char* offscreen = system_offscreen_video_driver();
    if (headless && offscreen) system_set_env("SDL_VIDEODRIVER", offscreen, 1);
    if (headless) system_set_env("SDL_AUDIODRIVER", "dummy", 1);
    windows.hidden = headless && !offscreen;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        report_enable_boxes(0);
        fatal_errorf("Could not open the display (%s): set DISPLAY to a running X server, or run with --headless", SDL_GetError());
        return 0;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    int virtual_driver = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (virtual_driver || windows.hidden) report_enable_boxes(0);   // nobody could see a box
    if (!headless && virtual_driver) {
        // SDL falls back to its offscreen driver when no display answers; a viewer
        // who did not ask for that would wait for a picture that never comes.
        fatal_error("No display found: set DISPLAY to a running X server, or run with --headless");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    return 1;
}

int enumerate_display_mode(int mode_number, DisplayMode* mode)
{
    SDL_DisplayMode sdl_mode;
    int ok = mode_number == -1 ? SDL_GetDesktopDisplayMode(0, &sdl_mode) : SDL_GetDisplayMode(0, mode_number, &sdl_mode);
    if (mode_number < -1 || ok != 0) return 0;
    mode->width = sdl_mode.w;
    mode->height = sdl_mode.h;
    // X11 reports 24-bit depth for 32-bit pixels: the storage size is what qualifies.
    mode->bits_per_pixel = (int)SDL_BYTESPERPIXEL(sdl_mode.format) * 8;
    mode->refresh_rate = sdl_mode.refresh_rate;
    const char* name = SDL_GetDisplayName(0);
    mode->device_name = name ? name : "";
    return 1;
}

int display_mode_qualifies(const DisplayMode* mode, int any_size)
{
    if (mode->bits_per_pixel < MODE_BITS_MIN) return 0;
    if (any_size) return 1;
    return mode->width >= MODE_WIDTH_MIN && mode->width <= MODE_WIDTH_MAX &&
           mode->height >= MODE_HEIGHT_MIN && mode->height <= MODE_HEIGHT_MAX;
}

int first_qualifying_mode()
{
    DisplayMode mode;
    for (int n = 0; enumerate_display_mode(n, &mode); n++)
        if (display_mode_qualifies(&mode, 0)) return n;
    return -1;
}

int find_mode_of_size(int width, int height)
{
    DisplayMode mode;
    for (int n = 0; enumerate_display_mode(n, &mode); n++)
        if (display_mode_qualifies(&mode, 0) && mode.width == width && mode.height == height) return n;
    return -1;
}

void platform_override_mode(int width, int height)
{
    windows.override_width = width;
    windows.override_height = height;
}

int create_window(int fullscreen, int depth_bits, const char* title, int x, int y)
{
    // From the first window on, a fatal report must give the display mode back.
    report_set_fatal_cleanup(shutdown_display);
    DisplayMode mode;
    if (!chosen_mode(&mode)) return 0;
    display_settings.width = mode.width;
    display_settings.height = mode.height;

    // The preliminary window only carries the context of the checks, so it is
    // never shown: the viewer sees one window, and full screen switches once.
    set_classic_attributes(depth_bits);
    Uint32 flags = SDL_WINDOW_HIDDEN | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    windows.preliminary.window = create_window_with_flags(title, x, y, mode.width, mode.height, flags);
    if (!windows.preliminary.window) return 0;
    if (fullscreen) {
        SDL_DisplayMode wanted = {SDL_PIXELFORMAT_UNKNOWN, mode.width, mode.height, mode.refresh_rate, nullptr};
        if (SDL_SetWindowDisplayMode(windows.preliminary.window, &wanted) != 0) return 0;
    }
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);

    windows.preliminary.context = SDL_GL_CreateContext(windows.preliminary.window);
    if (!windows.preliminary.context) return 0;
    if (SDL_GL_MakeCurrent(windows.preliminary.window, windows.preliminary.context) != 0) return 0;
    return 1;
}

int recreate_window(int fullscreen, int depth_bits, const char* title, int x, int y, int multisample)
{
    release_slot(&windows.preliminary, &window_recreating);

    DisplayMode mode;
    if (!chosen_mode(&mode)) return 0;

    // Choosing the format is creating the window and the context with the
    // attributes: when either fails, no format matched.
    set_final_attributes(depth_bits, multisample);
    Uint32 flags = SDL_WINDOW_HIDDEN | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    windows.final_slot.window = SDL_CreateWindow(title, x, y, mode.width, mode.height, flags | SDL_WINDOW_OPENGL);
    if (!windows.final_slot.window) {
        report_format_failure(multisample);
        return 0;
    }
    if (fullscreen) {
        SDL_DisplayMode wanted = {SDL_PIXELFORMAT_UNKNOWN, mode.width, mode.height, mode.refresh_rate, nullptr};
        if (SDL_SetWindowDisplayMode(windows.final_slot.window, &wanted) != 0) return 0;
    }
    if (!windows.hidden) SDL_ShowWindow(windows.final_slot.window);

    windows.final_slot.context = SDL_GL_CreateContext(windows.final_slot.window);
    if (!windows.final_slot.context) {
        report_format_failure(multisample);
        return 0;
    }
    if (SDL_GL_MakeCurrent(windows.final_slot.window, windows.final_slot.context) != 0) return 0;
    return 1;
}

std::string window_failure_reason()
{
    const char* reason = SDL_GetError();
    return reason && reason[0] ? std::string(" (SDL: ") + reason + ")" : std::string();
}

int format_chooser_available()
{
    // SDL chooses formats from attributes once a GL library is loaded and a
    // context is current: the preliminary context proves both.
    return SDL_GL_GetCurrentContext() != nullptr;
}

int final_window_id() { return windows.final_slot.window ? (int)SDL_GetWindowID(windows.final_slot.window) : 0; }

void present_frame()
{
    // Tests draw on contexts of their own, and the loading bar may run before the
    // final window exists: without it there is nothing to swap.
    if (windows.final_slot.window && windows.final_slot.context) SDL_GL_SwapWindow(windows.final_slot.window);
}

void shutdown_display()
{
    if (windows.final_slot.context) {
        SDL_GL_MakeCurrent(windows.final_slot.window, nullptr);
        SDL_GL_DeleteContext(windows.final_slot.context);
        windows.final_slot.context = nullptr;
    }
    if (windows.final_slot.window) {
        if (display_settings.fullscreen == 1) leave_fullscreen(windows.final_slot.window);
        SDL_DestroyWindow(windows.final_slot.window);
        windows.final_slot.window = nullptr;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_ENABLE);
    if (display_settings.fullscreen == 1 && windows.restore_failed) {
        windows.restore_failed = 0;
        warning_messagef("Error restoring display mode: %s", windows.restore_reason);
    }
}
