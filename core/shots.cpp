// Shots: complete frames at chosen song positions, written as PNG files. A frame
// that shows the volume feed needs the slices of the frames before it, so those
// are fed first at the capture cadence; the shot then matches what a capture run
// shows at that position.
#include "core/shots.h"

#include "core/capture.h"
#include "core/timeline.h"
#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/system.h"
#include "render/gl_state.h"
#include "scenes/volume_feed.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- internal helpers
static void png_error_quiet(png_structp png, png_const_charp message)
{
    warning_messagef("png: %s", message);
    png_longjmp(png, 1);
}

static void png_warning_quiet(png_structp, png_const_charp) {}

// libpng reports errors by long jump; only plain data lives in this frame.
static int write_png_file(FILE* file, const unsigned char* rows_bottom_first, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_quiet, png_warning_quiet);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t stride = size_t(width) * 3;
    for (int row = height - 1; row >= 0; row--)
        png_write_row(png, const_cast<png_bytep>(rows_bottom_first + size_t(row) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

static std::string shot_path(const char* dir, float t)
{
    return path_join(dir, shot_file_name(t).c_str());
}

static int shoot(const char* dir, float t)
{
    volume_prepare_from(t, CAPTURE_FRAME_MS);
    timeline_render(t);
    int width = display_settings.width, height = display_settings.height;
    std::vector<uint8_t> pixels = read_window_rgb(width, height);
    std::string path = shot_path(dir, t);
    errno = 0;
    if (!write_png_rgb(path.c_str(), pixels.data(), width, height)) {
        int reason = errno;
        std::string why = reason ? system_error_text(reason) : "the PNG encoder failed";
        // The working folder by its whole path, a folder given otherwise as it was.
        fatal_errorf("Cannot write the shot %s: %s", path_join(path_shown(dir), shot_file_name(t).c_str()).c_str(), why.c_str());
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- public functions
std::string shot_file_name(float position)
{
    char name[64];
    std::snprintf(name, sizeof name, "at_%.3f.png", double(position));
    return name;
}

int write_png_rgb(const char* path, const unsigned char* rgb_rows_bottom_first, int width, int height)
{
    if (!path || !rgb_rows_bottom_first || width <= 0 || height <= 0) return 0;
    FILE* file = system_open_file(path, "wb");
    if (!file) return 0;
    int ok = write_png_file(file, rgb_rows_bottom_first, width, height);
    int reason = ok ? 0 : errno;
    if (std::fclose(file) != 0) {
        if (ok) reason = errno;
        ok = 0;
    }
    if (!ok) {
        system_remove_file(path);
        errno = reason;   // the write's failure is the one worth reporting
    }
    return ok;
}

int shots_prepare(const char* dir, const float* positions, int count)
{
    std::string longest;
    for (int i = 0; i < count; i++) {
        std::string name = shot_file_name(positions[i]);
        if (name.size() > longest.size()) longest = name;
    }
    std::string reason;
    if (!output_folder_ready(dir, longest.c_str(), &reason)) {
        fatal_errorf("Cannot write shots into the folder %s: %s", path_shown(dir).c_str(), reason.c_str());
        return 0;
    }
    return 1;
}

int shots_run(const char* dir, const float* positions, int count)
{
    loading_done = 1;
    for (int i = 0; i < count; i++) {
        // A quit request ends the run between shots: every file written is whole.
        if (quit_requests.load() != 0) {
            system_write_text(stderr, "driftglow: stopped by a quit request after " + std::to_string(i) + " of " + std::to_string(count) + " shots\n");
            return 0;
        }
        if (!shoot(dir, positions[i])) return 1;
    }
    return 0;
}
