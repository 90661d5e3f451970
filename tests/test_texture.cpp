// Texture flags, binding, solid textures, the windowed-sinc mip chain and the
// scratch arena, read back from a real llvmpipe context.
#include "core/run_state.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "support/fixtures.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// ---------------------------------------------------------------- helpers
static int texture_parameter(GLenum name)
{
    // The query reads the texture bound to the active unit, so a caller must bind first. A failed
    // query writes nothing and leaves 0, which matches no filter or wrap mode tested here.
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// Generation state belongs to the texture unit and not to the texture object, so this answers for
// whichever unit is active.
static int texgen_mode(GLenum coordinate)
{
    GLint value = 0;
    glGetTexGeniv(coordinate, GL_TEXTURE_GEN_MODE, &value);
    return value;
}

// Leaves unit 0 active with a fresh 2D texture on it, which is the state the parameter and level
// probes read. The caller owns the name and deletes it.
static GLuint new_bound_texture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
}

class Textures : public GlDeathTestSuite {};

// ---------------------------------------------------------------- texture flags
struct TextureFlagCase {
    // The flags are the input; the other fields are the complete GL state expected from them.
    uint32_t flags;
    GLenum minification, magnification, wrap;
    GLenum generation;    // 0: none; otherwise the S and T mode
    bool generates_r;     // reflection maps generate R too
};

// Runs 13 flag words from two dirty starting states, 26 combinations in all, so a setting that is
// merely left alone rather than written shows up in at least one of them.
TEST_F(Textures, ApplyTextureFlagsSetsFiltersWrapAndGenerationCompletely)
{
    // The combined rows pin the precedence. Sphere mapping wins over object-linear, object-linear
    // over eye-linear, and eye-linear over cube. The no-mipmap bit beats the linear-mipmap bit, so
    // TF_NO_MIPMAP | TF_MIPMAP_LINEAR gives plain GL_LINEAR.
    const TextureFlagCase cases[] = {
        {0, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 0, false},
        {TF_NEAREST | TF_CLAMP | TF_NO_MIPMAP, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, 0, false},
        {TF_NEAREST | TF_NO_MIPMAP | TF_MIPMAP_LINEAR, GL_NEAREST, GL_NEAREST, GL_REPEAT, 0, false},
        {TF_NEAREST | TF_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_REPEAT, 0, false},
        {TF_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, 0, false},
        {TF_NO_MIPMAP | TF_MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR, GL_REPEAT, 0, false},
        {TF_MIPMAP_LINEAR | TF_CLAMP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 0, false},
        {TF_SPHERE_MAP, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, GL_SPHERE_MAP, false},
        {TF_SPHERE_MAP | TF_OBJECT_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, GL_SPHERE_MAP, false},
        {TF_OBJECT_LINEAR | TF_EYE_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, GL_OBJECT_LINEAR, false},
        {TF_EYE_LINEAR | TF_CUBE, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, GL_EYE_LINEAR, false},
        {TF_CUBE, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, GL_REFLECTION_MAP, true},
        // Render bits and bits outside the mask change nothing.
        {RF_ADD | RF_NO_CULL | 0x40000000 | 0x80000000u, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 0, false},
    };
    GLuint name = new_bound_texture();
    // Two opposite starting states: every call sets everything.
    const uint32_t before[] = {TF_NEAREST | TF_CLAMP | TF_CUBE, TF_NO_MIPMAP | TF_SPHERE_MAP};
    for (uint32_t previous : before) {
        for (const TextureFlagCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << " after 0x" << previous);
            apply_texture_flags(previous);
            // No flag asks for Q generation, so it is switched on by hand here; the check below
            // then proves that the call turns it off.
            glEnable(GL_TEXTURE_GEN_Q);
            // glGetError may hold several flags and returns one per call. Draining them all means
            // an error seen after the next call belongs to that call.
            while (glGetError() != GL_NO_ERROR) {
            }
            apply_texture_flags(c.flags);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
            EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), (int)c.minification);
            EXPECT_EQ(texture_parameter(GL_TEXTURE_MAG_FILTER), (int)c.magnification);
            EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_S), (int)c.wrap);
            EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_T), (int)c.wrap);
            bool generates = c.generation != 0;
            EXPECT_EQ(probe_enabled(GL_TEXTURE_GEN_S), generates);
            EXPECT_EQ(probe_enabled(GL_TEXTURE_GEN_T), generates);
            EXPECT_EQ(probe_enabled(GL_TEXTURE_GEN_R), c.generates_r);
            EXPECT_FALSE(probe_enabled(GL_TEXTURE_GEN_Q));
            // The modes are compared just where generation is on, because a disabled coordinate
            // may keep its mode from the previous state.
            if (generates) {
                EXPECT_EQ(texgen_mode(GL_S), (int)c.generation);
                EXPECT_EQ(texgen_mode(GL_T), (int)c.generation);
            }
            if (c.generates_r) {
                EXPECT_EQ(texgen_mode(GL_R), (int)c.generation);
            }
        }
    }
    glDeleteTextures(1, &name);
}

// An object plane is multiplied with the vertex position. With planes (1, 0, 0, 0) and (0, 0, 1,
// 0), a vertex at (3, 7, 5) gets s = 3 and t = 5, and its height y has no influence.
TEST_F(Textures, ObjectLinearGenerationFollowsObjectXAndZ)
{
    GLuint name = new_bound_texture();
    apply_texture_flags(TF_OBJECT_LINEAR);
    float s[4], t[4];
    glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    glGetTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    const float expected_s[4] = {1, 0, 0, 0};
    const float expected_t[4] = {0, 0, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s[i], expected_s[i]);
        EXPECT_EQ(t[i], expected_t[i]);
    }
    // Deleting the texture would not switch generation off, since that is unit state; flags of 0
    // clear it for whatever draws next on this unit.
    apply_texture_flags(0);
    glDeleteTextures(1, &name);
}

// ---------------------------------------------------------------- binding
TEST_F(Textures, BindTextureUsesUnitZeroTheStoredFlagsAndTheScale)
{
    Texture* texture = create_solid_texture(4, 4, 10, 20, 30, 40, 2.0f, 3.0f, 4.0f, TF_CLAMP | TF_NO_MIPMAP);
    EXPECT_EQ(texture->flags, TF_NO_MIPMAP) << "only the mipmap and cube bits are kept";
    // Enables 2D texturing on units 0 to 3 and ends with unit 3 active. Both the move to unit 0
    // and the disabling of units 1 to 3 must therefore come from bind_texture.
    for (int unit = 0; unit < 4; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glEnable(GL_TEXTURE_2D);
    }
    // A starting mode other than modelview makes the matrix mode check below meaningful.
    glMatrixMode(GL_PROJECTION);
    bind_texture(texture, TF_NEAREST);
    EXPECT_EQ(probe_int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
    EXPECT_TRUE(probe_enabled(GL_TEXTURE_2D));
    EXPECT_EQ(probe_int(GL_TEXTURE_BINDING_2D), (int)texture->name);
    // The stored no-mipmap bit joins every bind; the clamp bit was not kept.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
    // GL returns matrices by column, so the diagonal sits at 0, 5, 10 and 15. The scale given at
    // creation, 2, 3 and 4, appears there with w left at 1.
    float matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_EQ(matrix[0], 2.0f);
    EXPECT_EQ(matrix[5], 3.0f);
    EXPECT_EQ(matrix[10], 4.0f);
    EXPECT_EQ(matrix[15], 1.0f);
    EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
    for (int unit = 1; unit < 4; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(probe_enabled(GL_TEXTURE_2D)) << unit;
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    // Flags of 0 would normally select GL_LINEAR_MIPMAP_NEAREST. A texture with level 0 alone is
    // incomplete under that filter, so the stored no-mipmap bit has to be merged into this bind as
    // well.
    bind_texture(texture, 0);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR) << "never sampled with mipmaps";
    glDisable(GL_TEXTURE_2D);
}

TEST_F(Textures, BindingANullTextureIsFatal)
{
    // EXPECT_EXIT runs the statement in a child process, so the exit with status 1 ends the child
    // and the remaining tests go on.
    EXPECT_EXIT(bind_texture(nullptr, 0), ::testing::ExitedWithCode(1), "error: NULL texture");
}

TEST_F(Textures, OverrideSkipsTheBindOfANullTexture)
{
    GLuint name = new_bound_texture();
    // Texturing starts disabled and a known texture stays bound, so either a bind or an enable
    // that slipped through would be visible afterwards.
    glDisable(GL_TEXTURE_2D);
    // While this object lives, the same error that is fatal in the test above is printed and
    // execution continues, so bind_texture has to return without touching the null pointer.
    OverrideScope scope;
    ::testing::internal::CaptureStderr();
    bind_texture(nullptr, 0);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("error: NULL texture"), std::string::npos);
    EXPECT_EQ(probe_int(GL_TEXTURE_BINDING_2D), (int)name);
    EXPECT_FALSE(probe_enabled(GL_TEXTURE_2D));
    glDeleteTextures(1, &name);
}

TEST_F(Textures, BindTextureUnitSelectsTheUnitAndKeepsParametersForZeroFlags)
{
    struct Case {
        int unit;
        GLenum expected_unit;
    };
    // Units 0, 2 and 7 map to themselves. The out-of-range values 9 and -1 both fall back to unit
    // 0.
    const Case cases[] = {{0, GL_TEXTURE0_ARB}, {2, GL_TEXTURE2_ARB}, {7, GL_TEXTURE7_ARB}, {9, GL_TEXTURE0_ARB},
                          {-1, GL_TEXTURE0_ARB}};
    GLuint name = new_bound_texture();
    // GL_NEAREST serves as a marker: applying flags of 0 would replace it with
    // GL_LINEAR_MIPMAP_NEAREST, so its survival shows that zero means leave the parameters alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Dirties the texture matrix of the unit about to be selected. The call must reset it to
        // identity, otherwise element 0 would read 5 or more instead of 1.
        glActiveTextureARB(c.expected_unit);
        glMatrixMode(GL_TEXTURE);
        glScalef(5.0f, 5.0f, 5.0f);
        // Unit 3 is not the expected unit of any case, so the call has to switch units every time
        // to pass.
        glActiveTextureARB(GL_TEXTURE3_ARB);
        bind_texture_unit(name, c.unit, GL_TEXTURE_2D, 0);
        EXPECT_EQ(probe_int(GL_ACTIVE_TEXTURE_ARB), (int)c.expected_unit);
        EXPECT_EQ(probe_int(GL_CLIENT_ACTIVE_TEXTURE_ARB), (int)c.expected_unit);
        EXPECT_TRUE(probe_enabled(GL_TEXTURE_2D));
        EXPECT_EQ(probe_int(GL_TEXTURE_BINDING_2D), (int)name);
        EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST) << "flags 0 keep the parameters";
        float matrix[16];
        glGetFloatv(GL_TEXTURE_MATRIX, matrix);
        EXPECT_EQ(matrix[0], 1.0f);
        EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
        // Still acts on the unit just selected, so no case leaves texturing enabled on its unit.
        glDisable(GL_TEXTURE_2D);
    }
    bind_texture_unit(name, 1, GL_TEXTURE_2D, TF_CLAMP);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST) << "non-zero flags apply";
    EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    glDisable(GL_TEXTURE_2D);
    // bind_texture_unit moves the client unit as well as the server unit, so both are returned to
    // 0 for the tests that follow.
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDeleteTextures(1, &name);
}

TEST_F(Textures, BindTextureUnitBindsVolumeTextures)
{
    GLuint name = 0;
    // The name is generated without binding it. A texture object takes its target from its first
    // bind, so new_bound_texture would fix it as 2D and the 3D bind below would be a GL error.
    glGenTextures(1, &name);
    bind_texture_unit(name, 3, GL_TEXTURE_3D, 0);
    EXPECT_EQ(probe_int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE3_ARB);
    EXPECT_TRUE(probe_enabled(GL_TEXTURE_3D));
    EXPECT_EQ(probe_int(GL_TEXTURE_BINDING_3D), (int)name);
    glDisable(GL_TEXTURE_3D);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDeleteTextures(1, &name);
}

// ---------------------------------------------------------------- creation
TEST_F(Textures, SolidTextureIsOneColourAndOneLoadingStep)
{
    loading_done = 0;
    // Steps are compared as differences from this count, because textures created earlier may
    // already have drawn some.
    int steps = loading_steps_drawn();
    // RF_ADD is a render bit and must be dropped from the stored flags, while the mipmap and cube
    // bits stay.
    Texture* plain = create_solid_texture(8, 4, 200, 100, 50, 25, 1.0f, 1.0f, 1.0f, TF_NO_MIPMAP | TF_CUBE | RF_ADD);
    EXPECT_EQ(loading_steps_drawn(), steps + 1);
    EXPECT_EQ(plain->width, 8);
    EXPECT_EQ(plain->height, 4);
    EXPECT_EQ(plain->flags, TF_NO_MIPMAP | TF_CUBE);
    glBindTexture(GL_TEXTURE_2D, plain->name);
    EXPECT_EQ(probe_level_size(1), (LevelSize{0, 0})) << "level 0 only";
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA8);
    std::vector<uint8_t> pixels = probe_level_pixels(0);
    // The read-back is RGBA, four bytes per texel. ASSERT stops at the first wrong texel instead
    // of reporting each one.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 200);
        ASSERT_EQ(pixels[i + 1], 100);
        ASSERT_EQ(pixels[i + 2], 50);
        ASSERT_EQ(pixels[i + 3], 25);
    }

    // Without the no-mipmap bit the chain runs 8 x 4, 4 x 2, 2 x 1, 1 x 1, so level 3 is the last.
    // It still counts as a single loading step.
    Texture* mipped = create_solid_texture(8, 4, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(loading_steps_drawn(), steps + 2);
    glBindTexture(GL_TEXTURE_2D, mipped->name);
    EXPECT_EQ(probe_level_size(3), (LevelSize{1, 1}));
}

TEST_F(Textures, SetupMakesTheThreeStartUpTexturesInThreeSteps)
{
    loading_done = 0;
    int steps = loading_steps_drawn();
    texture_setup();
    EXPECT_EQ(loading_steps_drawn(), steps + 3);
    ASSERT_NE(texture_startup_set()->blank_a, nullptr);
    ASSERT_NE(texture_startup_set()->blank_b, nullptr);
    ASSERT_NE(texture_startup_set()->white, nullptr);
    // The two blanks have equal contents but must be separate GL objects, so that writing to one
    // cannot change the other.
    EXPECT_NE(texture_startup_set()->blank_a->name, texture_startup_set()->blank_b->name);
    for (const Texture* blank : {texture_startup_set()->blank_a, texture_startup_set()->blank_b}) {
        EXPECT_EQ(blank->width, 128);
        EXPECT_EQ(blank->flags, 0u);
        glBindTexture(GL_TEXTURE_2D, blank->name);
        // 128 halves seven times to reach 1, so a complete chain ends at level 7.
        EXPECT_EQ(probe_level_size(7), (LevelSize{1, 1}));
        for (uint8_t value : probe_level_pixels(0)) ASSERT_EQ(value, 0);
    }
    EXPECT_EQ(texture_startup_set()->white->width, 1);
    EXPECT_EQ(texture_startup_set()->white->flags, TF_NO_MIPMAP);
    glBindTexture(GL_TEXTURE_2D, texture_startup_set()->white->name);
    for (uint8_t value : probe_level_pixels(0)) EXPECT_EQ(value, 255);
    EXPECT_EQ(temp_alloc(0), temp_alloc(0));
}

// ---------------------------------------------------------------- mip chain
TEST_F(Textures, MipKernelIsTheNormalisedSymmetricWindowedSinc)
{
    // The first eight weights add up to 0.5. Mirrored, they give the full 16 taps with a sum of 1,
    // so a flat area away from the borders keeps its brightness.
    const float expected[8] = {-0.000391f, 0.000587f, 0.012856f, 0.004049f,
                               -0.052123f, -0.041122f, 0.163414f, 0.412730f};
    float kernel[16];
    mip_kernel(kernel);
    float sum = 0.0f;
    for (int i = 0; i < 16; i++) sum += kernel[i];
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(kernel[i], expected[i], 1e-6f) << i;
        // The mirrored halves are compared exactly, not within a tolerance: a tap and its mirror
        // must be the same float.
        EXPECT_EQ(kernel[i], kernel[15 - i]) << i;
    }
}

TEST_F(Textures, MipChainOfOpaqueWhiteDarkensTheEdgesOnly)
{
    GLuint name = new_bound_texture();
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    upload_mipmapped(16, 16, pixels.data());
    EXPECT_EQ(probe_level_size(0), (LevelSize{16, 16}));
    EXPECT_EQ(probe_level_size(1), (LevelSize{8, 8}));
    EXPECT_EQ(probe_level_size(4), (LevelSize{1, 1}));
    EXPECT_EQ(probe_level_size(5), (LevelSize{0, 0}));
    for (uint8_t value : probe_level_pixels(0)) ASSERT_EQ(value, 255) << "level 0 is the image itself";

    std::vector<uint8_t> level_1 = probe_level_pixels(1);
    auto pixel = [&](int x, int y, int c) { return (int)level_1[(y * 8 + x) * 4 + c]; };
    // An output at either end keeps a weight of 0.91273 per direction, so a corner keeps 0.91273
    // squared, or 0.83308. Colour takes the square root again: 0.91273 * 255.9 truncates to 233.
    // Alpha has no root: 0.83308 * 255.9 truncates to 213.
    const int corners[4][2] = {{0, 0}, {7, 0}, {0, 7}, {7, 7}};
    for (const auto& corner : corners) {
        EXPECT_EQ(pixel(corner[0], corner[1], 0), 233);
        EXPECT_EQ(pixel(corner[0], corner[1], 1), 233);
        EXPECT_EQ(pixel(corner[0], corner[1], 2), 233);
        EXPECT_EQ(pixel(corner[0], corner[1], 3), 213);
    }
    // Taps that fall outside count as zero. Only outputs 3 and 4 lose nothing but
    // a negative outer tap, outputs 1 and 6 lose mostly negative lobes (brighter,
    // clamped), outputs 0, 2, 5 and 7 lose positive weight (darker). Along the
    // middle row only one direction loses weight: sqrt(0.91273) and sqrt(0.98695).
    const int expected_row[8] = {244, 255, 254, 255, 255, 254, 255, 244};
    for (int x = 0; x < 8; x++) EXPECT_EQ(pixel(x, 4, 0), expected_row[x]) << "column " << x;
    for (int y = 0; y < 8; y++) EXPECT_EQ(pixel(3, y, 1), expected_row[y]) << "row " << y;
    for (int y = 3; y < 5; y++)
        for (int x = 3; x < 5; x++)
            for (int c = 0; c < 4; c++) EXPECT_EQ(pixel(x, y, c), 255) << x << ", " << y;
    // At (2, 2) each direction keeps 0.98695. Colour becomes 0.98695 * 255.9, truncated to 252,
    // while alpha becomes 0.97407 * 255.9, truncated to 249.
    EXPECT_LT(pixel(2, 2, 3), pixel(2, 2, 0)) << "alpha is filtered linearly, colour as squares";

    std::vector<uint8_t> last = probe_level_pixels(4);
    EXPECT_EQ(last, (std::vector<uint8_t>{192, 192, 192, 143}));
    // The chain is filtered in place, so the caller's pixels are overwritten. A caller that still
    // needs the original image must pass a copy.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), last) << "the buffer ends with the last level";
    glDeleteTextures(1, &name);
}

TEST_F(Textures, MipChainLevelCountsAndZeroImages)
{
    struct Case {
        int width, height;
        std::vector<LevelSize> levels;
    };
    // A side that has reached 1 stays at 1 while the other goes on halving, so 32 x 8 passes
    // through 4 x 1 and 2 x 1 before it ends.
    const Case cases[] = {
        {4, 1, {{4, 1}, {2, 1}, {1, 1}}},
        {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
        {128, 128, {{128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {32, 8, {{32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {1, 1, {{1, 1}, {1, 1}}},   // a 1 x 1 image still gets the one filtered level 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        GLuint name = new_bound_texture();
        std::vector<uint8_t> pixels((size_t)c.width * c.height * 4, 0);
        upload_mipmapped(c.width, c.height, pixels.data());
        for (size_t level = 0; level < c.levels.size(); level++) {
            EXPECT_EQ(probe_level_size((int)level), c.levels[level]) << "level " << level;
            for (uint8_t value : probe_level_pixels((int)level)) ASSERT_EQ(value, 0) << "an all-zero image stays zero";
        }
        // The level after the last one listed must not exist, which catches a chain that runs one
        // step too far.
        EXPECT_EQ(probe_level_size((int)c.levels.size()), (LevelSize{0, 0}));
        glDeleteTextures(1, &name);
    }
}

TEST_F(Textures, MipChainFiltersARowHorizontallyOnly)
{
    // 4 x 1 with one opaque white texel at x = 1: output j takes input 1 through
    // tap 7 + 2j, so each output is one kernel weight; squares in, square roots out.
    GLuint name = new_bound_texture();
    // With a height of 1 there is no vertical pass, so each result carries one kernel weight
    // instead of a product of two.
    uint8_t pixels[16] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    upload_mipmapped(4, 1, pixels);
    std::vector<uint8_t> level_1 = probe_level_pixels(1);
    float kernel[16];
    mip_kernel(kernel);
    // Tap 7 weighs 0.412730. Colour is sqrt(0.412730) * 255.9, truncated to 164, and alpha is
    // 0.412730 * 255.9, truncated to 105. Output 1 takes tap 9, which equals tap 6 at 0.163414,
    // giving 103 and 41.
    EXPECT_EQ(level_1[0], (int)(std::sqrt(kernel[7]) * 255.9f));
    EXPECT_EQ(level_1[3], (int)(kernel[7] * 255.9f));
    EXPECT_EQ(level_1[4], (int)(std::sqrt(kernel[9]) * 255.9f));
    EXPECT_EQ(level_1[7], (int)(kernel[9] * 255.9f));
    // Level 2 sees the two level-1 samples through taps 8 and 7 (weights alike).
    std::vector<uint8_t> level_2 = probe_level_pixels(2);
    // Level 2 is predicted from the stored bytes of level 1, so their truncation is included: 105
    // / 255 and 41 / 255, each weighted by 0.412730, come to an alpha of about 60.
    float a0 = level_1[3] / 255.0f, a1 = level_1[7] / 255.0f;
    EXPECT_NEAR(level_2[3], (int)((kernel[8] * a0 + kernel[7] * a1) * 255.9f), 1);
    glDeleteTextures(1, &name);
}

TEST_F(Textures, MipChainRingsToZeroWithoutGoingNegative)
{
    // A texel two to the left of an output lands on a negative lobe (tap 10).
    GLuint name = new_bound_texture();
    uint8_t pixels[16] = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    upload_mipmapped(4, 1, pixels);
    std::vector<uint8_t> level_1 = probe_level_pixels(1);
    // Output 0 takes the white texel through tap 8, which is positive. Output 1 takes it through
    // tap 10, about -0.041, and must clamp to 0 before the square root, which has no real value
    // for a negative number.
    EXPECT_GT(level_1[0], 0);
    EXPECT_EQ(level_1[4], 0);
    EXPECT_EQ(level_1[7], 0);
    glDeleteTextures(1, &name);
}

// The filter written the plain way: every input sample spread over a full
// accumulator tap by tap, as the format of the mip chain is defined. The
// production code sums only the kept samples; the bytes must not differ.
static void reference_next_level(std::vector<uint8_t>* image, int* width, int* height, const float* k)
{
    // The new size starts as the old one, so a side of length 1 skips its pass below and keeps its
    // length.
    int w = *width, h = *height;
    int w2 = w, h2 = h;
    std::vector<uint8_t> out(image->size());
    for (int c = 0; c < 4; c++) {
        std::vector<float> p((size_t)w * h);
        for (int i = 0; i < w * h; i++) {
            float q = (float)(*image)[4 * i + c] / 255.0f;
            // Colour is filtered as squares, roughly as light intensity, and alpha linearly.
            p[i] = c < 3 ? q * q : q;
        }
        if (h >= 2) {
            // The accumulator has 16 extra rows because sample y spreads over rows y to y + 15.
            // Starting at zero makes samples beyond the border count as nothing.
            std::vector<float> a((size_t)(h + 16) * w, 0.0f);
            for (int m = 0; m < 16; m++)
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) a[(size_t)(y + m) * w + x] += k[m] * p[(size_t)y * w + x];
            h2 = h / 2;
            // Reading row 8 + 2j centres the kernel and halves the height. Output j receives input
            // y through tap 8 + 2j - y; for j = 0, input 0 arrives through tap 8 and input 1
            // through tap 7.
            for (int j = 0; j < h2; j++)
                for (int x = 0; x < w; x++) p[(size_t)j * w + x] = a[(size_t)(8 + 2 * j) * w + x];
        }
        if (w >= 2) {
            // Uses the already halved height h2, so this pass must follow the vertical one. Each
            // row gets its own 16 spare columns, which keeps a row's tail out of the next row.
            std::vector<float> a((size_t)h2 * (w + 16), 0.0f);
            for (int j = 0; j < h2; j++)
                for (int x = 0; x < w; x++)
                    for (int m = 0; m < 16; m++) a[(size_t)j * (w + 16) + x + m] += k[m] * p[(size_t)j * w + x];
            w2 = w / 2;
            // The result is packed to the new width w2. Overwriting p is harmless, as its values
            // have already been spread into a.
            for (int j = 0; j < h2; j++)
                for (int i = 0; i < w2; i++) p[(size_t)j * w2 + i] = a[(size_t)j * (w + 16) + 8 + 2 * i];
        }
        for (int i = 0; i < w2 * h2; i++) {
            float v = p[i];
            // The negative test comes before the square root, so the ringing of the kernel never
            // reaches it. The factor 255.9 lets a value of exactly 1 truncate to 255.
            float scaled = v < 0.0f ? 0.0f : (c < 3 ? std::sqrt(v) : v) * 255.9f;
            // Overshoot is capped before the cast: white through a weight of 1.000391 scales to
            // about 255.95, and anything from 256 up would not fit in a byte.
            out[4 * i + c] = scaled >= 255.0f ? 255 : (uint8_t)(int)scaled;
        }
    }
    // The buffer was sized for the old image and is trimmed once all four channels are written.
    out.resize((size_t)w2 * h2 * 4);
    *image = out;
    *width = w2;
    *height = h2;
}

TEST_F(Textures, MipChainMatchesTheFullAccumulationByteForByte)
{
    const int sizes[][2] = {{64, 32}, {8, 64}, {2, 1}};
    float kernel[16];
    mip_kernel(kernel);
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size[0] << " x " << size[1]);
        std::vector<uint8_t> image((size_t)size[0] * size[1] * 4);
        // A fixed seed gives the same noise on every run. The generator wraps modulo 2 to the 32,
        // and its top byte is used because the low bits of such a sequence repeat quickly.
        uint32_t state = 12345;
        for (uint8_t& value : image) {
            state = state * 69069u + 1u;
            value = (uint8_t)(state >> 24);
        }
        GLuint name = new_bound_texture();
        // The upload destroys its input, so it gets a copy and the reference keeps the untouched
        // image.
        std::vector<uint8_t> work = image;
        upload_mipmapped(size[0], size[1], work.data());
        int w = size[0], h = size[1];
        for (int level = 1; w > 1 || h > 1; level++) {
            // The reference feeds on its own rounded bytes from the level before, so a match also
            // requires the uploaded chain to round to bytes between levels. For 64 x 32 the loop
            // checks levels 1 to 6.
            reference_next_level(&image, &w, &h, kernel);
            ASSERT_EQ(probe_level_size(level), (LevelSize{w, h})) << "level " << level;
            ASSERT_EQ(probe_level_pixels(level), image) << "level " << level;
        }
        glDeleteTextures(1, &name);
    }
}

// ---------------------------------------------------------------- scratch arena
TEST_F(Textures, ArenaMarksAlignmentAndRelease)
{
    // The mark is both the address of the next allocation and the value that releases everything
    // allocated after it.
    char* mark = (char*)temp_alloc(0);
    EXPECT_EQ(temp_alloc(0), mark) << "a size-0 allocation is a mark";
    EXPECT_EQ((uintptr_t)mark % 16, 0u);
    char* first = (char*)temp_alloc(3);
    char* second = (char*)temp_alloc(5);
    EXPECT_EQ(first, mark);
    EXPECT_EQ(second, mark + 16) << "every allocation starts on 16 bytes";
    // One release drops both allocations, since the arena just moves its pointer back; first and
    // second are no longer valid.
    temp_release(mark);
    EXPECT_EQ(temp_alloc(0), mark);
    char* whole = (char*)temp_alloc(TEMP_ARENA_SIZE);
    EXPECT_EQ(whole, mark) << "the whole 32 MiB fit";
    // Touching the first and the last byte shows that the whole range can really be written.
    whole[0] = 1;
    whole[TEMP_ARENA_SIZE - 1] = 1;
    temp_release(mark);
}

TEST_F(Textures, ArenaExhaustionAndBadReleaseAreFatal)
{
    EXPECT_EXIT(temp_alloc(TEMP_ARENA_SIZE + 1), ::testing::ExitedWithCode(1), "out of tempmalloc");
    // Each request fits on its own, but together they exceed the arena by 8 bytes even before
    // rounding. The allocations happen in the child process, so this process's arena pointer does
    // not move.
    EXPECT_EXIT(
        {
            temp_alloc(TEMP_ARENA_SIZE - 8);
            temp_alloc(16);
        },
        ::testing::ExitedWithCode(1), "out of tempmalloc");
    char* mark = (char*)temp_alloc(0);
    // Nothing has been allocated past the mark, so a release 64 bytes further on would move the
    // pointer forward, which is the error.
    EXPECT_EXIT(temp_release(mark + 64), ::testing::ExitedWithCode(1), "tmpfree error");
}

TEST_F(Textures, OverrideKeepsTheArenaInBounds)
{
    char* mark = (char*)temp_alloc(0);
    OverrideScope scope;
    ::testing::internal::CaptureStderr();
    temp_alloc(5);
    // The 5 bytes above already occupy 16, so a request for the full arena cannot fit. With errors
    // overridden it returns a null pointer, which callers have to check for.
    EXPECT_EQ(temp_alloc(TEMP_ARENA_SIZE), nullptr);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("out of tempmalloc"), std::string::npos);
    EXPECT_EQ(temp_alloc(0), mark + 16) << "a failed allocation leaves the pointer aligned";

    // A mark beyond the pointer but inside the arena is reported and taken.
    ::testing::internal::CaptureStderr();
    temp_release(mark + 64);
    report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("tmpfree error"), std::string::npos);
    EXPECT_EQ(temp_alloc(0), mark + 64);

    // A mark outside the arena is refused: later allocations stay inside it.
    char outside = 0;
    ::testing::internal::CaptureStderr();
    // Tries a stack address and a null pointer. Both lie outside the arena, and the mark read
    // afterwards is still the one from the previous release.
    temp_release(&outside);
    temp_release(nullptr);
    report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("tmpfree error"), std::string::npos);
    EXPECT_EQ(temp_alloc(0), mark + 64);
    // The pointer was left 64 bytes ahead, so it is put back for the tests that share the arena.
    temp_release(mark);
    EXPECT_EQ(temp_alloc(0), mark);
}

TEST_F(Textures, MipChainUnderExhaustedArenaUploadsLevelZeroOnly)
{
    char* mark = (char*)temp_alloc(0);
    GLuint name = new_bound_texture();
    std::vector<uint8_t> pixels(16 * 16 * 4, 200);
    OverrideScope scope;
    // This request itself fits and leaves 64 bytes, while a single plane of 16 x 16 floats takes
    // 1024.
    temp_alloc(TEMP_ARENA_SIZE - 64);   // leave too little for the filter planes
    ::testing::internal::CaptureStderr();
    upload_mipmapped(16, 16, pixels.data());
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("out of tempmalloc"), std::string::npos);
    EXPECT_EQ(probe_level_size(0), (LevelSize{16, 16}));
    // Level 0 needs no scratch memory and is uploaded; the missing level 1 shows that the chain
    // stopped there instead of uploading unfiltered data.
    EXPECT_EQ(probe_level_size(1), (LevelSize{0, 0}));
    EXPECT_EQ(pixels[0], 200) << "nothing was filtered";
    // Releases the large block taken by the test. The mark had to be read before that allocation,
    // or the space could not be given back.
    temp_release(mark);
    EXPECT_EQ(temp_alloc(0), mark);
    glDeleteTextures(1, &name);
}
