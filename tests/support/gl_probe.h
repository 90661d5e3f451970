// Reading GL state and pixels back in tests: the small queries that GL tests
// otherwise each wrote for themselves. They need a current GL context, and leave
// the pack alignment as they found it, so a test can still check what the code
// under test left there.
#pragma once

#include "platform/gl_entry.h"

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------- records
struct Viewport {
    int x, y, width, height;
    bool operator==(const Viewport&) const = default;
};

struct Pixel {
    int r, g, b, a;
};

struct LevelSize {
    int width, height;
    bool operator==(const LevelSize&) const = default;
};

// ---------------------------------------------------------------- state
Viewport probe_viewport();                      // the current GL_VIEWPORT
int probe_int(GLenum name);                     // glGetIntegerv of one value
bool probe_enabled(GLenum capability);          // glIsEnabled as a bool
float probe_uniform_f(uint32_t program, const char* name, int index = 0);   // NAN when the program has no such uniform
int probe_uniform_i(uint32_t program, const char* name);                   // -12345 when the program has no such uniform

// ---------------------------------------------------------------- pixels
Pixel probe_pixel(int x, int y);                // one RGBA pixel of the current framebuffer
std::vector<uint8_t> probe_pixels(int width, int height, GLenum format);   // from (0, 0), bottom row first, tightly packed; GL_RGB or GL_RGBA

// ---------------------------------------------------------------- the bound 2D texture
LevelSize probe_level_size(int level);          // width and height of a mip level
std::vector<uint8_t> probe_level_pixels(int level);   // its RGBA texels, tightly packed
