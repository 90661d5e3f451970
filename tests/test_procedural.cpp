// Procedural textures: the shared generator's exact sequence, the wave image
// against a direct texel-by-texel evaluation, the byte conversion, and the noise
// textures as GL reads them back.
#include "core/run_state.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/procedural.h"
#include "render/texture.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Replays the shared random generator outside the code under test and predicts from it what the
// textures must contain. Each test sets random_state, calls the production function, then walks
// the same sequence again from the same seed and compares values, images and the final state.
// Because that state is global, the number and order of draws are part of what is tested: one
// extra draw shifts everything after it. Tests can also choose a state just before a wanted draw,
// which reaches rare values directly.
uint32_t lcg_next(uint32_t state) { return state * 69069u + 1u; }

// The state whose successor is `target`: 69069 is odd, so it has an inverse mod 2^32.
uint32_t state_before(uint32_t target)
{
    // An odd number is its own inverse modulo 8, so the start value is right in three bits. Each
    // step doubles that: 6, 12, 24, 48, which passes 32 within the five rounds.
    uint32_t inverse = 69069u;
    for (int i = 0; i < 5; i++) inverse *= 2u - 69069u * inverse;   // Newton steps for the inverse
    // Undoes the step in reverse order, first the addition and then the multiplication, with
    // unsigned wrap-around. Target 1 gives back state 0.
    return (target - 1u) * inverse;
}

uint32_t advanced(uint32_t state, long steps)
{
    for (long i = 0; i < steps; i++) state = lcg_next(state);
    return state;
}

// The factor is slightly larger than 1 / 2^32, so the highest states map above 1. The product is
// formed in double and rounded once to float.
float unit_of(uint32_t state) { return (float)((double)state * 2.3293911438173694e-10); }

TEST(RandomGenerator, FirstStatesAndValuesFromZero)
{
    // From 0 the first state is 0 * 69069 + 1 = 1, then 1 * 69069 + 1 = 69070. The 15-bit value is
    // the state shifted right by 17: 475628535 gives 3628.
    const uint32_t states[] = {1u, 69070u, 475628535u, 3277404108u, 772999773u};
    const int u15[] = {0, 0, 3628, 25004, 5897};
    const float units[] = {2.3293911e-10f, 0.000016089105f, 0.11079249f, 0.7634356f, 0.18006188f};
    random_state = 0;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(random_u15(), u15[i]) << i;
        EXPECT_EQ(random_state, states[i]) << i;
    }
    random_state = 0;
    for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(random_unit(), units[i]) << i;
}

TEST(RandomGenerator, LargestUnitValueIsAboveOne)
{
    random_state = state_before(4294967295u);
    EXPECT_FLOAT_EQ(random_unit(), 1.0004659f);
    EXPECT_EQ(random_state, 4294967295u);
}

TEST(WaveImage, FirstWavelengthFromTheInitialState)
{
    random_state = 0;
    // State 1 gives a unit value of 2.33e-10, whose logarithm is about -22.18. Times -2 that is
    // 44.36, its fourth root is 2.5808, and ten times this is the length.
    EXPECT_NEAR(wave_length(512), 25.807686f, 2e-6f);
    EXPECT_EQ(random_state, 1u);   // accepted at the first draw
}

TEST(WaveImage, WavelengthRejectsOutOfRangeAndNotANumber)
{
    // A draw above 1.0 gives a not-a-number length; it must be drawn again.
    random_state = state_before(4294967295u);
    // Above 1 the logarithm is positive, so the fourth root is taken of a negative number and
    // yields not-a-number.
    float length = wave_length(512);
    EXPECT_FALSE(std::isnan(length));
    EXPECT_GE(length, 5.0f);
    EXPECT_LE(length, 0.3f * 512);
    EXPECT_NE(random_state, 4294967295u);   // at least one more draw

    // From state 0 the first length (25.8) is too long for a 64-wide image.
    random_state = 0;
    // The upper limit is 0.3 * 64 = 19.2, so the first draw is refused and the state must move
    // past 1.
    length = wave_length(64);
    EXPECT_LE(length, 0.3f * 64);
    EXPECT_GT(random_state, 1u);
}

TEST(WaveImage, ByteConversion)
{
    const struct {
        float value;
        int byte;
    } cases[] = {{-127.5f, 0}, {0.0f, 127}, {128.9f, 255}, {100.7f, 227}, {-1000.0f, 0}, {1000.0f, 255},
                 {-127.0f, 0}, {128.0f, 255}};
    // The table fits adding 127, dropping the fraction and limiting to 0 to 255: 100.7 becomes
    // 227.7 and then 227.
    for (const auto& c : cases) EXPECT_EQ(wave_byte(c.value), c.byte) << c.value;
}

// Direct evaluation of the stated formula for some rows of the image, drawing the
// same generator numbers in the same order.
std::vector<float> reference_rows(int width, int height, const std::vector<int>& rows)
{
    // Holds just the requested rows, packed one after another with four floats a texel.
    std::vector<float> accumulator(rows.size() * width * 4, 0.0f);
    for (int i = 0; i < 25; i++) {
        float length;
        for (;;) {
            float r = random_unit();
            length = (float)(10.0 * std::pow(-2.0 * std::log((double)r), 0.25));
            // Refused draws still advance the generator, so the loop must refuse exactly the same
            // values as the production code to stay in step.
            if (!std::isnan(length) && length >= 5.0f && length <= 0.3f * width) break;
        }
        float angle = (float)(2.0 * random_unit() * PI_APPROX);
        float phase = (float)(2.0 * random_unit() * PI_APPROX);
        float amplitude = 400.0f / length;
        // Truncating to whole steps makes the wave repeat across the width: moving k by width adds
        // 2 * pi * column_step to theta, a whole number of turns up to the approximate pi.
        int row_step = (int)(std::cos((double)angle) * length);
        int column_step = (int)(std::sin((double)angle) * length);
        int half = width / 2;
        for (size_t r = 0; r < rows.size(); r++) {
            int j = rows[r];
            for (int k = 0; k < width; k++) {
                double theta = (j * row_step + k * column_step) * PI_APPROX / half + phase;
                float* texel = &accumulator[(r * width + k) * 4];
                // Each sum is formed in double and rounded to float on storing. Using float sines
                // or another order of waves could change the last bits and so a byte.
                texel[0] += amplitude * std::sin(theta);
                texel[1] += amplitude * std::cos(theta);
                texel[2] += amplitude * std::sin(3 * theta);
                texel[3] += amplitude * std::cos(3 * theta);
            }
        }
    }
    return accumulator;
}

TEST(WaveImage, MatchesDirectEvaluationBitForBit)
{
    ASSERT_TRUE(gl_test_context_open());
    const struct {
        int width, height;
        uint32_t seed;
    } cases[] = {{512, 512, 0u}, {128, 64, 12345u}};
    for (const auto& c : cases) {
        const std::vector<int> rows = {0, 1, 7, c.height / 2, c.height - 1};
        random_state = c.seed;
        int steps_before = loading_steps_drawn();
        uint8_t* image = wave_noise_image(c.width, c.height);
        EXPECT_EQ(loading_steps_drawn() - steps_before, 7);
        // Saved before the seed is set again, so the replay can be shown to use the same number of
        // draws.
        uint32_t state_after = random_state;

        random_state = c.seed;
        std::vector<float> reference = reference_rows(c.width, c.height, rows);
        EXPECT_EQ(random_state, state_after);
        int mismatches = 0, extremes = 0;
        for (size_t r = 0; r < rows.size(); r++) {
            for (int i = 0; i < c.width * 4; i++) {
                // The image is indexed by the real row number, the reference by the position in
                // the row list.
                uint8_t got = image[((size_t)rows[r] * c.width) * 4 + i];
                if (got != wave_byte(reference[r * c.width * 4 + i])) mismatches++;
                if (got == 0 || got == 255) extremes++;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.width << "x" << c.height;
        EXPECT_LT(extremes, (int)rows.size() * c.width * 4);   // not a saturated image
        // The image comes from the C allocator and belongs to the caller.
        std::free(image);
    }
}

TEST(NoiseTexture, TexelsStepsAndUpload)
{
    ASSERT_TRUE(gl_test_context_open());
    const uint32_t seed = 777u;
    random_state = seed;
    int steps_before = loading_steps_drawn();
    Texture* texture = noise_texture_new(128, 128, 0xFFFFFFFFu);
    EXPECT_EQ(loading_steps_drawn() - steps_before, 1);
    // Two draws a texel: 128 * 128 * 2 = 32768.
    EXPECT_EQ(random_state, advanced(seed, 32768));
    EXPECT_EQ(texture->flags, 0x08000020u);
    EXPECT_EQ(texture->width, 128);
    EXPECT_EQ(texture->height, 128);
    EXPECT_FLOAT_EQ(texture->scale[0], 1.0f);

    std::vector<uint8_t> texels(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    uint32_t state = seed;
    for (int i = 0; i < 128 * 128; i++) {
        state = lcg_next(state);
        // The first draw gives one grey level, the low eight bits of the 15-bit value, for red,
        // green and blue; the second draw gives alpha.
        int grey = (int)(state >> 17) & 0xFF;
        state = lcg_next(state);
        int alpha = (int)(unit_of(state) * 255.0f);
        ASSERT_EQ(texels[i * 4 + 0], grey) << i;
        ASSERT_EQ(texels[i * 4 + 1], grey) << i;
        ASSERT_EQ(texels[i * 4 + 2], grey) << i;
        ASSERT_EQ(texels[i * 4 + 3], alpha) << i;
    }
    GLint level1 = -1;
    // GL reports width 0 for a level that was never specified.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    EXPECT_EQ(level1, 0);   // no mip levels with the no-mipmap flag
}

TEST(NoiseTexture, LargestDrawGivesAlpha255AndMipmapsWithoutTheFlag)
{
    ASSERT_TRUE(gl_test_context_open());
    // Stepping back twice leaves the first draw for grey and puts the second, alpha, on the top
    // state. 1.0004659 * 255 is about 255.1, which still truncates to 255 and does not wrap to 0.
    random_state = state_before(state_before(4294967295u));   // the alpha draw lands on 2^32 - 1
    Texture* texture = noise_texture_new(2, 2, 0);
    uint8_t texels[16];
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(texels[3], 255);
    GLint level1 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    EXPECT_EQ(level1, 1);
}

TEST(NoiseTexture3D, TexelsStepsAndParameters)
{
    ASSERT_TRUE(gl_test_context_open());
    const uint32_t seed = 4242u;
    random_state = seed;
    int steps_before = loading_steps_drawn();
    Texture* texture = noise_texture3d_new(64, 64, 64, TF_NO_MIPMAP);
    EXPECT_EQ(loading_steps_drawn() - steps_before, 1);
    // Five draws a texel, one of them unused: 64 * 64 * 64 * 5 = 1310720.
    EXPECT_EQ(random_state, advanced(seed, 1310720));
    EXPECT_EQ(texture->width, 64);
    EXPECT_EQ(texture->height, 64);

    GLint value = 0;
    glBindTexture(GL_TEXTURE_3D, texture->name);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &value);
    EXPECT_EQ(value, 64);
    const GLenum parameters[][2] = {{GL_TEXTURE_MIN_FILTER, GL_LINEAR}, {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                    {GL_TEXTURE_WRAP_S, GL_REPEAT}, {GL_TEXTURE_WRAP_T, GL_REPEAT},
                                    {GL_TEXTURE_WRAP_R, GL_REPEAT}};
    for (const auto& p : parameters) {
        glGetTexParameteriv(GL_TEXTURE_3D, p[0], &value);
        EXPECT_EQ((GLenum)value, p[1]) << p[0];
    }
    std::vector<uint8_t> texels(64 * 64 * 64 * 4);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    uint32_t state = seed;
    for (int i = 0; i < 64 * 64 * 64; i++) {
        state = lcg_next(state);   // the skipped draw
        for (int c = 0; c < 4; c++) {
            state = lcg_next(state);
            ASSERT_EQ(texels[i * 4 + c], (int)(state >> 17) & 0xFF) << i << " " << c;
        }
    }
}

}  // namespace
