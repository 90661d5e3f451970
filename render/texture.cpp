// Textures: the Texture record, the texture-flag word, binding, solid textures,
// the windowed-sinc mip chain and the scratch arena it works in.
#include "render/texture.h"

#include "platform/base.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/loading.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static constexpr int MIP_TAPS = 16;
static constexpr int MIP_HALF_TAPS = 8;    // output j is centred between inputs 2j and 2j + 1
static constexpr size_t ARENA_ALIGN = 16;
static constexpr int TEXTURE_UNITS_ADDRESSABLE = 8;
// Cut-off at 1/2.2 of Nyquist, Hann window over the 16 taps; both from the
// program's own pi so every build filters identically.
static constexpr float SINC_STEP = (float)(PI_APPROX / 2.2);
static constexpr double WINDOW_STEP = PI_APPROX / 16.0;
// Just under 256, so that 1.0 maps to 255 and each byte value covers an equal share of 0..1.
static constexpr float BYTE_SCALE = 255.9f;

// ---------------------------------------------------------------- records
// The two float planes of the mip filter, both in the scratch arena.
struct MipScratch {
    float* plane;         // one channel of the current level, w x h
    float* accumulator;   // output of one pass; sized (w + 16) x (h + 16), the budget of a full tap-by-tap accumulation
};

// ---------------------------------------------------------------- globals (made once at start-up)
static StartupTextures startup = {nullptr, nullptr, nullptr};

// ---------------------------------------------------------------- globals (per run)
alignas(ARENA_ALIGN) static unsigned char temp_arena[TEMP_ARENA_SIZE];
static size_t temp_used = 0;   // bump pointer, as an offset from the arena's start

// ---------------------------------------------------------------- internal helpers
static void set_filters(uint32_t flags)
{
    GLint minification;
    GLint magnification;
    if (flags & TF_NEAREST) {
        magnification = GL_NEAREST;
        if (flags & TF_NO_MIPMAP) minification = GL_NEAREST;
        else if (flags & TF_MIPMAP_LINEAR) minification = GL_NEAREST_MIPMAP_LINEAR;
        else minification = GL_NEAREST_MIPMAP_NEAREST;
    } else {
        magnification = GL_LINEAR;
        if (flags & TF_NO_MIPMAP) minification = GL_LINEAR;
        else if (flags & TF_MIPMAP_LINEAR) minification = GL_LINEAR_MIPMAP_LINEAR;
        else minification = GL_LINEAR_MIPMAP_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minification);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification);
}

static void set_texgen(int s_t_on, int r_on, GLint mode)
{
    if (s_t_on) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    } else {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    if (r_on) glEnable(GL_TEXTURE_GEN_R);
    else glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    if (!s_t_on) return;
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
    if (r_on) glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
}

static void apply_texgen(uint32_t flags)
{
    if (flags & TF_SPHERE_MAP) {
        set_texgen(1, 0, GL_SPHERE_MAP);
    } else if (flags & TF_OBJECT_LINEAR) {
        // s follows object x and t follows object z: ground planes map flat.
        static const GLfloat plane_s[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        static const GLfloat plane_t[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        set_texgen(1, 0, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, plane_s);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, plane_t);
    } else if (flags & TF_EYE_LINEAR) {
        set_texgen(1, 0, GL_EYE_LINEAR);
    } else if (flags & TF_CUBE) {
        set_texgen(1, 1, GL_REFLECTION_MAP);
    } else {
        set_texgen(0, 0, 0);
    }
}

static float channel_to_float(uint8_t stored, int squared)
{
    float q = (float)stored / 255.0f;
    return squared ? q * q : q;
}

static uint8_t float_to_channel(float value, int squared)
{
    if (value < 0.0f) return 0;   // ringing of the negative lobes
    float scaled = (squared ? std::sqrt(value) : value) * BYTE_SCALE;
    if (scaled >= 255.0f) return 255;
    return (uint8_t)(int)scaled;
}

static void load_channel(const uint8_t* pixels, int width, int height, int channel, float* plane)
{
    int squared = channel < 3;   // colour is filtered roughly in linear light, alpha as is
    int count = width * height;
    for (int i = 0; i < count; i++) plane[i] = channel_to_float(pixels[4 * i + channel], squared);
}

// Halves the rows; samples past the edges count as zero. Only the kept rows
// 8 + 2j are summed, and each sums its taps in ascending order from zero, the
// order a full accumulation tap by tap would give: the bytes stay identical.
static int filter_vertical(float* plane, float* accumulator, int width, int height, const float* kernel)
{
    if (height < 2) return height;
    int half = height / 2;
    for (int j = 0; j < half; j++) {
        float* out = accumulator + (size_t)j * width;
        std::memset(out, 0, sizeof(float) * (size_t)width);
        for (int m = 0; m < MIP_TAPS; m++) {
            int y = MIP_HALF_TAPS + 2 * j - m;
            if (y < 0 || y >= height) continue;
            float weight = kernel[m];
            const float* in = plane + (size_t)y * width;
            for (int x = 0; x < width; x++) out[x] += weight * in[x];
        }
    }
    std::memcpy(plane, accumulator, sizeof(float) * (size_t)width * (size_t)half);
    return half;
}

// Halves the columns of every row; samples past the edges count as zero. Each
// kept column 8 + 2i sums its inputs left to right (taps descending), the order
// of a full accumulation input by input.
static int filter_horizontal(float* plane, float* accumulator, int width, int height, const float* kernel)
{
    if (width < 2) return width;
    int half = width / 2;
    for (int j = 0; j < height; j++) {
        const float* in = plane + (size_t)j * width;
        float* out = accumulator + (size_t)j * half;
        for (int i = 0; i < half; i++) {
            int centre = MIP_HALF_TAPS + 2 * i;
            int first = centre - (MIP_TAPS - 1) < 0 ? 0 : centre - (MIP_TAPS - 1);
            int last = centre < width - 1 ? centre : width - 1;
            float sum = 0.0f;
            for (int x = first; x <= last; x++) sum += kernel[centre - x] * in[x];
            out[i] = sum;
        }
    }
    std::memcpy(plane, accumulator, sizeof(float) * (size_t)half * (size_t)height);
    return half;
}

static void store_channel(uint8_t* pixels, int width, int height, int channel, const float* plane)
{
    int squared = channel < 3;
    int count = width * height;
    for (int i = 0; i < count; i++) pixels[4 * i + channel] = float_to_channel(plane[i], squared);
}

// One level down, in place: each channel reads and writes only its own byte of
// every pixel, so the packed smaller image can overwrite the larger one.
static void next_level(uint8_t* pixels, int* width, int* height, const MipScratch* scratch, const float* kernel)
{
    int next_width = *width;
    int next_height = *height;
    for (int channel = 0; channel < 4; channel++) {
        load_channel(pixels, *width, *height, channel, scratch->plane);
        next_height = filter_vertical(scratch->plane, scratch->accumulator, *width, *height, kernel);
        next_width = filter_horizontal(scratch->plane, scratch->accumulator, *width, next_height, kernel);
        store_channel(pixels, next_width, next_height, channel, scratch->plane);
    }
    *width = next_width;
    *height = next_height;
}

// ---------------------------------------------------------------- binding
void apply_texture_flags(uint32_t flags)
{
    uint32_t f = flags & TF_APPLY_MASK;
    set_filters(f);
    GLint wrap = (f & TF_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    apply_texgen(f);
}

void bind_texture(const Texture* texture, uint32_t flags)
{
    static const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!texture) {
        fatal_error("error: NULL texture");
        return;   // only the developer override gets here: the bind is skipped
    }
    for (int unit = 3; unit >= 1; unit--) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    apply_texture_flags(flags | texture->flags);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(texture->scale[0], texture->scale[1], texture->scale[2]);
    glMatrixMode(GL_MODELVIEW);
}

void bind_texture_unit(uint32_t name, int unit, uint32_t target, uint32_t flags)
{
    GLenum unit_enum = (unit >= 0 && unit < TEXTURE_UNITS_ADDRESSABLE) ? GL_TEXTURE0_ARB + unit : GL_TEXTURE0_ARB;
    glClientActiveTextureARB(unit_enum);
    glActiveTextureARB(unit_enum);
    glEnable(target);
    glBindTexture(target, name);
    // Zero keeps the parameters the texture already has.
    if (flags != 0) apply_texture_flags(flags);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// ---------------------------------------------------------------- creation
Texture* create_solid_texture(int width, int height, int red, int green, int blue, int alpha,
                              float scale_s, float scale_t, float scale_r, uint32_t flags)
{
    uint32_t stored = flags & TF_STORED_MASK;
    Texture* texture = new Texture{};
    size_t count = (size_t)width * (size_t)height;
    uint8_t* pixels = (uint8_t*)std::malloc(count * 4);
    if (!pixels) fatal_errorf("out of memory for a %i x %i texture", width, height);
    glGenTextures(1, &texture->name);
    texture->width = width;
    texture->height = height;
    texture->scale[0] = scale_s;
    texture->scale[1] = scale_t;
    texture->scale[2] = scale_r;
    texture->flags = stored;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    if (pixels) {
        for (size_t i = 0; i < count; i++) {
            pixels[4 * i + 0] = (uint8_t)red;
            pixels[4 * i + 1] = (uint8_t)green;
            pixels[4 * i + 2] = (uint8_t)blue;
            pixels[4 * i + 3] = (uint8_t)alpha;
        }
        if (stored & TF_NO_MIPMAP) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        else upload_mipmapped(width, height, pixels);
    }
    loading_step();
    std::free(pixels);
    return texture;
}

void mip_kernel(float kernel[16])
{
    float sum = 0.0f;
    for (int i = 0; i < MIP_TAPS; i++) {
        double t = i - 7.5;
        float x = std::fabs((float)(t * SINC_STEP));
        float s = x < 0.0001f ? 1.0f : (float)std::sin((double)x) / x;
        float w = (float)std::cos(t * WINDOW_STEP);
        kernel[i] = s * w * w;
        sum += kernel[i];
    }
    float normalise = 1.0f / sum;
    for (int i = 0; i < MIP_TAPS; i++) kernel[i] *= normalise;
}

void upload_mipmapped(int width, int height, uint8_t* pixels)
{
    void* mark = temp_alloc(0);
    float kernel[MIP_TAPS];
    mip_kernel(kernel);
    MipScratch scratch;
    scratch.plane = (float*)temp_alloc(sizeof(float) * (size_t)width * (size_t)height);
    scratch.accumulator = (float*)temp_alloc(sizeof(float) * (size_t)(width + MIP_TAPS) * (size_t)(height + MIP_TAPS));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Without scratch (only under the developer override) level 0 is all there is.
    if (scratch.plane && scratch.accumulator) {
        int level_width = width;
        int level_height = height;
        for (int level = 1;; level++) {
            next_level(pixels, &level_width, &level_height, &scratch, kernel);
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, level_width, level_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            if (level_width <= 1 && level_height <= 1) break;
        }
    }
    temp_release(mark);
}

void texture_setup()
{
    startup.blank_a = create_solid_texture(128, 128, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0);
    startup.blank_b = create_solid_texture(128, 128, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0);
    startup.white = create_solid_texture(1, 1, 255, 255, 255, 255, 1.0f, 1.0f, 1.0f, TF_NO_MIPMAP);
}

const StartupTextures* texture_startup_set()
{
    return &startup;
}

// ---------------------------------------------------------------- scratch arena
void* temp_alloc(size_t size)
{
    temp_used = (temp_used + (ARENA_ALIGN - 1)) & ~(ARENA_ALIGN - 1);
    if (temp_used > TEMP_ARENA_SIZE || size > TEMP_ARENA_SIZE - temp_used) {
        fatal_error("out of tempmalloc");
        return nullptr;
    }
    void* block = temp_arena + temp_used;
    temp_used += size;
    return block;
}

void temp_release(void* mark)
{
    unsigned char* position = (unsigned char*)mark;
    // Marks are compared as offsets: a pointer from outside the arena has no
    // meaningful order with it and would let later allocations write anywhere.
    uintptr_t base = (uintptr_t)temp_arena;
    uintptr_t address = (uintptr_t)position;
    if (address < base || address - base > temp_used) {
        fatal_error("tmpfree error");
        if (address < base || address - base > TEMP_ARENA_SIZE) return;   // refused under the override
    }
    temp_used = (size_t)(address - base);
}
