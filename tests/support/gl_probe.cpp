// Reading GL state and pixels back in tests.
#include "support/gl_probe.h"

#include <cmath>

// ---------------------------------------------------------------- constants
// What the uniform queries return for a name the program does not have: values
// no test expects, so a missing uniform fails the comparison instead of passing.
static constexpr int MISSING_UNIFORM_INT = -12345;

// ---------------------------------------------------------------- public functions
Viewport probe_viewport()
{
    // GL_VIEWPORT yields four integers in the order x, y, width, height, the same order as the
    // fields of the result.
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

int probe_int(GLenum name)
{
    // There is room for one integer only, so `name` must be a state with a single value;
    // GL_VIEWPORT, with four, would write past it.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool probe_enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

float probe_uniform_f(uint32_t program, const char* name, int index)
{
    GLint location = glGetUniformLocationARB(program, name);
    if (location < 0) return NAN;
    // Room for a vec4 at most, so `index` runs from 0 to 3 and a matrix does not fit. Components
    // the uniform lacks stay NAN, which compares unequal to everything.
    float values[4] = {NAN, NAN, NAN, NAN};
    glGetUniformfvARB(program, location, values);
    return values[index];
}

int probe_uniform_i(uint32_t program, const char* name)
{
    GLint location = glGetUniformLocationARB(program, name);
    if (location < 0) return MISSING_UNIFORM_INT;
    GLint value = MISSING_UNIFORM_INT;
    glGetUniformivARB(program, location, &value);
    return value;
}

Pixel probe_pixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    // One pixel is a single row, so the pack alignment has no padding to add and needs no change
    // here.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> probe_pixels(int width, int height, GLenum format)
{
    size_t channels = format == GL_RGB ? 3 : 4;
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    int alignment = probe_int(GL_PACK_ALIGNMENT);
    // Under GL's default alignment of 4, an RGB row 5 pixels wide takes 16 bytes instead of 15,
    // and the read would run past the end of the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return pixels;
}

LevelSize probe_level_size(int level)
{
    // Both stay 0 if GL refuses the query, and the pixel buffer sized from them is then empty.
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    return {width, height};
}

std::vector<uint8_t> probe_level_pixels(int level)
{
    LevelSize size = probe_level_size(level);
    std::vector<uint8_t> pixels((size_t)size.width * size.height * 4);
    int alignment = probe_int(GL_PACK_ALIGNMENT);
    // RGBA rows are multiples of 4 bytes, but an alignment of 8 would still pad odd widths: a
    // level one texel wide would take 8 bytes a row instead of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return pixels;
}
