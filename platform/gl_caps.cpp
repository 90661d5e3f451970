// Graphics capability checks: every feature the renderer needs is asked for in a
// fixed order, each missing one fatal with its own message; anti-aliasing is the
// only feature that may be missing, and is then switched off with a warning.
#include "platform/gl_caps.h"

#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "platform/window.h"

#include <SDL.h>

// ---------------------------------------------------------------- constants
static constexpr int TEXTURE_UNITS_NEEDED = 4;
static constexpr int FINAL_DEPTH_BITS = 16;

// ---------------------------------------------------------------- internal helpers
static void require_extensions()
{
    if (!has_gl_extension("GL_ARB_multitexture"))
        fatal_error("Your display adapter does not support the required extension GL_ARB_multitexture!");
    if (!has_gl_extension("GL_ARB_texture_env_combine"))
        fatal_error("Your display adapter does not support the required extension  GL_ARB_texture_env_combine!");
}

static void require_texture_units()
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    if (units < TEXTURE_UNITS_NEEDED)
        fatal_errorf("Your display adapter has only %i multitexturing units, and %i is needed", (int)units, TEXTURE_UNITS_NEEDED);
}

static void fetch_entry_points()
{
    // All five are fetched before the one report, so a partial set is never
    // reported twice.
    if (!gl_entry_fetch_group(GL_ENTRY_MULTITEXTURE)) fatal_error("wglGetProcAddress error on multitexture!");
    if (!gl_entry_fetch("glTexImage3D"))
        fatal_error("wglGetProcAddress error on basic opengl 1.2 functions - what the fuck is wrong with your drivers? I need 3d textures!");
    if (!gl_entry_fetch("glCopyTexSubImage3D"))
        fatal_error("wglGetProcAddress error on basic opengl 3.5 functions - what the fuck is wrong with your drivers? I need 3d textures!");
}

static void check_antialias()
{
    if (display_settings.antialias == 1 && !has_gl_extension("GL_ARB_multisample")) {
        display_settings.antialias = 0;
        warning_message("Your display adapter does not support GL_ARB_multisample, FSAA is disabled");
    }
    // The format chooser is needed whatever the anti-alias setting.
    if (!format_chooser_available()) {
        display_settings.antialias = 0;
        warning_message("Error fetching address for wglChoosePixelFormatARB");
    }
}

// ---------------------------------------------------------------- public functions
void check_gl_capabilities()
{
    require_extensions();
    require_texture_units();
    fetch_entry_points();
    check_antialias();
    if (!recreate_window(display_settings.fullscreen, FINAL_DEPTH_BITS, PRODUCTION_TITLE, 0, 0, display_settings.antialias)) {
        if (display_settings.antialias == 1) fatal_error("Multisample init failed!");
        else fatal_error("window init failed");
    }
}

// The picture size is the size of most render targets: the driver's limits are
// checked here, before loading, rather than by a failing target half-way.
void check_size_limits(double bytes_per_pixel)
{
    const int width = display_settings.width, height = display_settings.height;
    GLint texture_max = 0, renderbuffer_max = 0, viewport_max[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_max);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbuffer_max);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport_max);
    GLint side_max = texture_max;
    if (renderbuffer_max > 0 && renderbuffer_max < side_max) side_max = renderbuffer_max;
    if (side_max > 0 && (width > side_max || height > side_max))
        fatal_errorf("The picture size %d x %d is too large: this graphics driver makes render targets of at most %d x %d pixels "
                     "(largest texture %d, largest depth buffer %d)", width, height, (int)side_max, (int)side_max,
                     (int)texture_max, (int)renderbuffer_max);
    if (viewport_max[0] > 0 && (width > viewport_max[0] || height > viewport_max[1]))
        fatal_errorf("The picture size %d x %d is too large: this graphics driver draws at most %d x %d pixels", width, height,
                     (int)viewport_max[0], (int)viewport_max[1]);
    // Within the limits the targets may still not fit: no graphics memory is
    // larger than the machine's, and a software renderer takes it from there.
    double need = double(width) * double(height) * bytes_per_pixel;
    double have = double(SDL_GetSystemRAM()) * 1024.0 * 1024.0;
    if (have > 0.0 && need > have)
        fatal_errorf("The picture size %d x %d is too large: its render targets need about %.1f GB of memory, and this machine "
                     "has %.1f GB", width, height, need / 1e9, have / 1e9);
    // The proxy answers for the driver without allocating.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLint made = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &made);
    if (made == 0)
        fatal_errorf("The picture size %d x %d is too large: this graphics driver cannot make a colour texture of that size "
                     "(%.0f MB)", width, height, double(width) * double(height) * 4.0 / 1048576.0);
}

void check_framebuffer_alpha()
{
    // All five counts are read as the production always has; only alpha decides.
    GLint red = 0, green = 0, blue = 0, alpha = 0, stencil = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    if (alpha == 0) fatal_error("Failed to initialize 32bpp mode (framebuffer alpha channel is required)");
}
