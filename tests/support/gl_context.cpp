// A real GL context for tests, through SDL's offscreen driver where it draws
// with GL (Linux), in a hidden window of the system's own driver where it does
// not (Windows: WGL), or, for a bench, in a window on the display.
#include "support/gl_context.h"

#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "platform/system.h"
#include "support/env.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

static SDL_Window* test_window = nullptr;
static SDL_GLContext test_context = nullptr;

// driver: SDL's video driver, or nullptr for its own choice (the display in DISPLAY);
// hidden: the window is never shown.
static int open_context(int width, int height, const char* driver, int hidden)
{
    display_settings.width = width;
    display_settings.height = height;
    if (test_context) {
        SDL_SetWindowSize(test_window, width, height);
        return 1;
    }
    report_enable_boxes(0);
    if (driver) test_set_env("SDL_VIDEODRIVER", driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gl_test_context: SDL_Init: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    test_window = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | (hidden ? SDL_WINDOW_HIDDEN : 0));
    if (!test_window) {
        std::fprintf(stderr, "gl_test_context: SDL_CreateWindow: %s\n", SDL_GetError());
        return 0;
    }
    test_context = SDL_GL_CreateContext(test_window);
    if (!test_context) {
        std::fprintf(stderr, "gl_test_context: SDL_GL_CreateContext: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_MakeCurrent(test_window, test_context);
    gl_entry_fetch_group(GL_ENTRY_MULTITEXTURE);
    gl_entry_fetch_group(GL_ENTRY_TEXTURE3D);
    gl_entry_fetch_group(GL_ENTRY_FRAMEBUFFER);
    gl_entry_fetch_group(GL_ENTRY_SHADER);
    gl_entry_fetch_group(GL_ENTRY_INSPECT);
    return 1;
}

int gl_test_context_open(int width, int height)
{
    const char* offscreen = system_offscreen_video_driver();
    return open_context(width, height, offscreen, offscreen == nullptr);
}

int gl_test_window_open(int width, int height) { return open_context(width, height, nullptr, 0); }

void gl_test_context_swap()
{
    if (test_window) SDL_GL_SwapWindow(test_window);
}
