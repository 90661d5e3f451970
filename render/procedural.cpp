// Procedural textures: one small generator feeds the wave image and both noise
// textures, so the images are identical on every run and depend only on the order
// in which start-up calls them.
#include "render/procedural.h"

#include "platform/base.h"
#include "platform/gl_entry.h"
#include "render/loading.h"
#include "render/texture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr double RANDOM_UNIT_FACTOR = 2.3293911438173694e-10;   // 1 / (2^32 - 2,000,000)
static constexpr int WAVE_COUNT = 25;
static constexpr int WAVE_STEP_EVERY = 4;        // a loading step after waves 0, 4, ..., 24
static constexpr float WAVE_MIN_LENGTH = 5.0f;
static constexpr float WAVE_MAX_LENGTH_SHARE = 0.3f;

// ---------------------------------------------------------------- globals (whole run)
uint32_t random_state = 0;

// ---------------------------------------------------------------- internal helpers
static void random_advance() { random_state = random_state * 69069u + 1u; }

// Adds one plane wave to the accumulator. θ depends only on the integer
// n = j * row_step + k * column_step, so the four products are computed once per
// distinct n with the very same double expressions a texel-by-texel loop would use:
// the result is bit for bit the same, with a fraction of the sin/cos calls.
static void add_wave(float* accumulator, int width, int height, int row_step, int column_step,
                     float amplitude, float phase)
{
    const int half = width / 2;
    const long row_span = (long)row_step * (height - 1);
    const long column_span = (long)column_step * (width - 1);
    const long n_min = (row_span < 0 ? row_span : 0) + (column_span < 0 ? column_span : 0);
    const long n_max = (row_span > 0 ? row_span : 0) + (column_span > 0 ? column_span : 0);
    std::vector<double> table((size_t)(n_max - n_min + 1) * 4);
    for (long n = n_min; n <= n_max; n++) {
        double theta = (double)n * PI_APPROX / half + (double)phase;
        double* products = &table[(size_t)(n - n_min) * 4];
        products[0] = (double)amplitude * std::sin(theta);
        products[1] = (double)amplitude * std::cos(theta);
        products[2] = (double)amplitude * std::sin(3.0 * theta);
        products[3] = (double)amplitude * std::cos(3.0 * theta);
    }
    for (int j = 0; j < height; j++) {
        float* texel = accumulator + (size_t)j * width * 4;
        long n = (long)j * row_step - n_min;
        for (int k = 0; k < width; k++, n += column_step, texel += 4) {
            const double* products = &table[(size_t)n * 4];
            for (int c = 0; c < 4; c++) texel[c] = (float)((double)texel[c] + products[c]);
        }
    }
}

static Texture* texture_record(uint32_t target, int width, int height, uint32_t flags)
{
    Texture* texture = new Texture{};
    glGenTextures(1, &texture->name);
    texture->scale[0] = texture->scale[1] = texture->scale[2] = 1.0f;
    texture->width = width;
    texture->height = height;
    texture->flags = flags & TF_STORED_MASK;
    glBindTexture(target, texture->name);
    return texture;
}

// ---------------------------------------------------------------- public functions
int random_u15()
{
    random_advance();
    return (int)(random_state >> 17);
}

float random_unit()
{
    random_advance();
    return (float)((double)random_state * RANDOM_UNIT_FACTOR);
}

// A wavelength factor outside 5..0.3 W is drawn again. Draws above 1.0 make the
// logarithm positive and the fourth root not-a-number; such a wave would spoil the
// whole image, so it is drawn again too.
float wave_length(int width)
{
    for (;;) {
        float r = random_unit();
        float length = (float)(10.0 * std::pow(-2.0 * std::log((double)r), 0.25));
        if (std::isnan(length)) continue;
        if (length > WAVE_MAX_LENGTH_SHARE * (float)width || length < WAVE_MIN_LENGTH) continue;
        return length;
    }
}

uint8_t wave_byte(float value)
{
    float shifted = value + 127.0f;
    if (shifted < 0.0f) return 0;
    if (shifted > 255.0f) return 255;
    return (uint8_t)(int)shifted;
}

uint8_t* wave_noise_image(int width, int height)
{
    const size_t values = (size_t)width * height * 4;
    float* accumulator = (float*)std::calloc(values, sizeof(float));
    for (int i = 0; i < WAVE_COUNT; i++) {
        float length = wave_length(width);
        float angle = (float)(2.0 * (double)random_unit() * PI_APPROX);
        float phase = (float)(2.0 * (double)random_unit() * PI_APPROX);
        float amplitude = 400.0f / length;
        int row_step = (int)(std::cos((double)angle) * (double)length);
        int column_step = (int)(std::sin((double)angle) * (double)length);
        add_wave(accumulator, width, height, row_step, column_step, amplitude, phase);
        if (i % WAVE_STEP_EVERY == 0) loading_step();
    }
    uint8_t* image = (uint8_t*)std::malloc(values);
    for (size_t i = 0; i < values; i++) image[i] = wave_byte(accumulator[i]);
    std::free(accumulator);
    return image;
}

Texture* noise_texture_new(int width, int height, uint32_t flags)
{
    const size_t texels = (size_t)width * height;
    uint8_t* pixels = (uint8_t*)std::malloc(texels * 4);
    for (size_t i = 0; i < texels; i++) {
        uint8_t grey = (uint8_t)(random_u15() & 0xFF);
        pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = grey;
        pixels[i * 4 + 3] = (uint8_t)(int)(random_unit() * 255.0f);
    }
    Texture* texture = texture_record(GL_TEXTURE_2D, width, height, flags);
    if (texture->flags & TF_NO_MIPMAP)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        upload_mipmapped(width, height, pixels);
    loading_step();
    std::free(pixels);
    return texture;
}

Texture* noise_texture3d_new(int width, int height, int depth, uint32_t flags)
{
    const size_t texels = (size_t)width * height * depth;
    uint8_t* pixels = (uint8_t*)std::malloc(texels * 4);
    for (size_t i = 0; i < texels; i++) {
        random_u15();   // every texel skips one draw; the volume depends on it
        for (int c = 0; c < 4; c++) pixels[i * 4 + c] = (uint8_t)(random_u15() & 0xFF);
    }
    Texture* texture = texture_record(GL_TEXTURE_3D, width, height, flags);
    // There is no mip filter for volumes: without the no-mipmap flag level 0 is
    // uploaded all the same, with the same linear, repeating parameters.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, width, height, depth, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    loading_step();
    std::free(pixels);
    return texture;
}
