// Post-processing passes on a real llvmpipe context: the uniforms each pass
// leaves in its program, the state it leaves behind, and the textured quad.
#include "core/run_state.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/passes.h"
#include "scenes/precalc.h"
#include "support/env.h"
#include "support/fixtures.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The texture belongs to the start-up set, so tests lend it to a pass and do not delete it, unlike
// the textures that make_texture returns.
const Texture* white_texture()
{
    return texture_startup_set()->white;
}

// The enable flags of texture targets are kept per texture unit, so the unit has to be selected
// before glIsEnabled can answer for it. Unit 0 is active again on return, whichever unit was
// active before.
int enabled_on_unit(int unit, GLenum capability)
{
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    int on = glIsEnabled(capability);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    return on;
}

// GL reports the active unit as an enum value, so subtracting GL_TEXTURE0_ARB turns it into a
// plain index, 0 for the first unit.
int active_unit() { return probe_int(GL_ACTIVE_TEXTURE_ARB) - GL_TEXTURE0_ARB; }

// In a 4x4 matrix stored as 16 floats the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
// The check does not stop at the first wrong element, so one run shows the whole damage.
void expect_identity(GLenum which)
{
    float m[16];
    glGetFloatv(which, m);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "element " << i;
}

// Expects width * height * 4 bytes, bottom row first. The texture stays bound on the active unit
// when this returns, and the caller has to delete the GL name.
Texture make_texture(int width, int height, const std::vector<uint8_t>& rgba)
{
    Texture texture = {};
    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    // GL's default minification filter reads mipmaps, which are not uploaded here, so without this
    // line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    texture.scale[0] = texture.scale[1] = texture.scale[2] = 1.0f;
    texture.width = width;
    texture.height = height;
    texture.flags = TF_NO_MIPMAP;   // level 0 only: the pass's linear filter must find a complete texture
    return texture;
}

// A volume of one grey level throughout, level 0 only and filtered as the fed volume.
GLuint make_uniform_volume(int size, uint8_t level)
{
    GLuint volume = 0;
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    // Four bytes a voxel, with alpha filled like the colours: size 8 gives 8 * 8 * 8 * 4 = 2048
    // bytes. The leading size_t keeps the whole product out of int arithmetic.
    std::vector<uint8_t> voxels(size_t(size) * size * size * 4, level);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, size, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, voxels.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // With nothing left bound to the 3D target, a pass has to bind the volume itself before it can
    // sample it.
    glBindTexture(GL_TEXTURE_3D, 0);
    return volume;
}

// Call this between rt_push and rt_pop of the same target: the argument supplies the size, while
// the pixels come from what GL currently reads. Four bytes per pixel.
std::vector<uint8_t> read_target(const RenderTarget* target)
{
    return probe_pixels(target->width, target->height, GL_RGBA);
}

// The tests share one GL context, one set of programs and three targets, made once for the suite.
// GL state therefore carries over from test to test, which is why SetUp drains old errors and
// TearDown checks that the stack is empty and unit 0 is active.
class Passes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test_set_env("FUCK_MORX", "1");   // a missing program must fail its own test, not end the process
        loading_done = 1;
        // This comes first because loading shaders and creating targets make GL calls, which need
        // a current context.
        ASSERT_EQ(fixture_gl_textures(1024, 768), 1);
        shader_init();
        load_all_shaders();
        // The small target is exactly half the wide one in both directions, so a uniform taken
        // from the wrong one of the two is off by a factor of two and fails its check.
        small = rt_create(320, 180, TF_NO_MIPMAP);
        wide = rt_create(640, 360, TF_NO_MIPMAP);
        output = rt_create(64, 64, TF_NO_MIPMAP);
    }

    void SetUp() override
    {
        // glGetError hands back one recorded error per call, so it is repeated until none is left.
        // Otherwise an error from earlier work would be blamed on the next test in TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    void TearDown() override
    {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(rt_stack_depth(), 0);
        EXPECT_EQ(active_unit(), 0);
    }

    static RenderTarget* small;
    static RenderTarget* wide;
    static RenderTarget* output;
};

RenderTarget* Passes::small = nullptr;
RenderTarget* Passes::wide = nullptr;
RenderTarget* Passes::output = nullptr;

TEST_F(Passes, Sum4SetsIncrementsOfItsSourceAndKeepsUnitZeroOn)
{
    // The source is 320x180 and the target 640x360. The increments must be 1/320 = 0.003125 and
    // 1/180 = 0.0055556; taking them from the target would give half of that. Uniforms belong to
    // the program object, so they can still be read after the pop.
    rt_push(wide);
    pass_sum4(small);
    rt_pop();
    EXPECT_EQ(probe_uniform_i(shader_programs.sum4, "hi"), 0);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.sum4, "xinc"), 0.003125f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.sum4, "yinc"), 0.0055555557f);
    EXPECT_TRUE(enabled_on_unit(0, GL_TEXTURE_2D));
}

TEST_F(Passes, DitherTakesResolutionFromHighAndDisablesBothUnits)
{
    rt_push(wide);
    pass_dither(small, wide, 1024.0f, 0.75f);
    rt_pop();
    // The low picture is expected on unit 0 and the high one on unit 1. The resolution must be the
    // high picture's 640x360, since the low one would give 320x180.
    EXPECT_EQ(probe_uniform_i(shader_programs.dither, "lo"), 0);
    EXPECT_EQ(probe_uniform_i(shader_programs.dither, "hi"), 1);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "mult"), 1024.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "steps"), 0.75f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "xres"), 640.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "yres"), 360.0f);
    EXPECT_FALSE(enabled_on_unit(0, GL_TEXTURE_2D));
    EXPECT_FALSE(enabled_on_unit(1, GL_TEXTURE_2D));
}

TEST_F(Passes, ScreenPassesSetTheirUniformsAndRestoreBothMatrices)
{
    // Both matrices start out different from identity and from each other, so a pass that resets
    // one without restoring it, or mixes them up, is caught by the checks at the end.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(1.0f, 2.0f, 3.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(2.0f, 3.0f, 4.0f);
    rt_push(wide);
    pass_distort(small, 14.5f, 4.25f);
    // The values 0.15, 9 and 11 differ from the other arguments, so the checks on intensity,
    // contrast and ofade would notice a swapped parameter.
    pass_achromatopsia(small, 1.0f, 0.15f, 1.0f, 1.0f, 1.0f, 0.0f, 9.0f, 11.0f);
    pass_sharpen(small, 1.0f);
    rt_pop();

    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.distort1, "texWidth"), 320.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.distort1, "texHeight"), 180.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.distort1, "power"), 14.5f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.distort1, "metallic"), 4.25f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.achromatopsia, "intensity"), 0.15f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.achromatopsia, "contrast"), 9.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.achromatopsia, "ofade"), 11.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.sharpen, "width"), 320.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.sharpen, "height"), 180.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.sharpen, "intensity"), 1.0f);

    EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // Matrices are stored by column: the translation is in elements 12 to 14 and the scale on the
    // diagonal in 0, 5 and 10.
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    EXPECT_FLOAT_EQ(m[14], 3.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[10], 4.0f);
    // Starts at -1 so that a query that writes nothing cannot pass for program 0, which means that
    // no shader is in use.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

TEST_F(Passes, RaycastQuadTruncatesViewportAndLeavesBlendingAndIdentity)
{
    rt_push(wide);
    pass_raycast_q2(56.12f, 8.0f, 0.1f, 0.2f, 0.3f, -0.4f, 640.9f, 360.2f, white_texture());
    // The size is passed as 640.9 x 360.2, so rounding would give a width of 641. These state
    // checks run before rt_pop, so that they see what the pass left and not what the pop sets.
    EXPECT_EQ(probe_viewport(), (Viewport{0, 0, 640, 360}));
    EXPECT_TRUE(probe_enabled(GL_BLEND));
    EXPECT_EQ(probe_int(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(probe_int(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    expect_identity(GL_PROJECTION_MATRIX);
    expect_identity(GL_MODELVIEW_MATRIX);
    EXPECT_FALSE(enabled_on_unit(0, GL_TEXTURE_2D));
    rt_pop();
    // Component 3 is the last of the four constants, so finding -0.4 there shows that they arrived
    // in order. Here f is the second argument, 8.0, whereas pass_raycast_q3 takes it first.
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq2, "c0", 3), -0.4f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq2, "f"), 8.0f);
    EXPECT_EQ(probe_uniform_i(shader_programs.raycastq2, "texture"), 0);

    rt_push(wide);
    pass_raycast_q3(5.5f, -0.08f, -0.33f, -0.008f, -0.75f, 640.0f, 360.0f, white_texture(), 40.0f);
    expect_identity(GL_MODELVIEW_MATRIX);
    rt_pop();
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq3, "f"), 5.5f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq3, "c0", 0), -0.08f);
}

TEST_F(Passes, VolumeRaycastReadsTheSliceIndexAsTexinc)
{
    GLuint volume = make_uniform_volume(8, 128);
    const struct {
        int slice;
        float texinc;
    } cases[] = {{127, 0.9921875f}, {0, 0.0f}, {64, 0.5f}};
    for (const auto& c : cases) {
        rt_push(wide);
        pass_raycast_obu(small, volume, c.slice, 1.0f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 640, 360);
        EXPECT_FALSE(enabled_on_unit(0, GL_TEXTURE_3D));
        EXPECT_FALSE(enabled_on_unit(1, GL_TEXTURE_2D));
        EXPECT_TRUE(probe_enabled(GL_BLEND));
        rt_pop();
        EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastobu, "texinc"), c.texinc) << "slice " << c.slice;
    }
    // These values are the same for the three slices, so reading them once after the loop is
    // enough.
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastobu, "t"), 3.5f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastobu, "zp"), 5.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastobu, "lp", 2), -1.0f);
    EXPECT_EQ(probe_uniform_i(shader_programs.raycastobu, "tex2"), 1);
    glDeleteTextures(1, &volume);
}

// The Julia quads and the volume draw only where their rays can meet the object;
// every other pixel must stay exactly as the target held it, so the bounded draw
// equals the whole rectangle's. Only the rays' interpolation from other corners
// may round a few pixels one level apart; a pixel the bound wrongly left out would
// keep the grey where the object shows. The cases push the bound: a set
// whose glowing dust reaches out towards the bounding sphere, a whole set, and a
// cloud lit everywhere out to the rim of its ellipsoid, drawn over a grey target
// so that a pixel the bound wrongly left out would show.
TEST_F(Passes, BoundedRayCastsEqualTheWholeRectangle)
{
    GLuint volume = make_uniform_volume(16, 230);
    const struct {
        const char* name;
        std::function<void()> draw;
    } cases[] = {
        {"q2, dust and glow", [] { pass_raycast_q2(4.0f, 8.0f, -0.9f, 0.9f, 0.6f, 0.4f, 640.0f, 360.0f, white_texture()); }},
        {"q2, whole set", [] { pass_raycast_q2(1.3f, 8.0f, -0.2f, 0.6f, 0.2f, 0.2f, 640.0f, 360.0f, white_texture()); }},
        {"obu, bright cloud", [volume] { pass_raycast_obu(small, volume, 0, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 640, 360); }},
        {"obu, zoomed in", [volume] { pass_raycast_obu(small, volume, 0, 1.7f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 640, 360); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pictures[2];
        // The first round draws without the bound and gives the reference picture, the second
        // draws with it, so the index into pictures is also the setting under test.
        for (int bounded = 0; bounded < 2; bounded++) {
            pass_set_ray_bounds(bounded);
            rt_push(wide);
            glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
            c.draw();   // clears to the grey, then blends its rays over it
            // The clear colour is global GL state, so it goes back to zero before another test can
            // clear with the grey.
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            pictures[bounded] = read_target(wide);
            rt_pop();
        }
        pass_set_ray_bounds(1);
        size_t changed = 0;
        // The grey of 0.5 is stored as 128, so a pixel whose red or green differs from 128 was
        // touched by the rays. A change in blue alone is not counted.
        for (size_t i = 0; i < pictures[0].size(); i += 4) changed += pictures[0][i] != 128 || pictures[0][i + 1] != 128;
        // The picture has 230400 pixels, so more than 11520, a twentieth, must have changed.
        // Together with the next check this keeps an empty or a completely filled picture from
        // passing the comparison below.
        EXPECT_GT(changed, pictures[0].size() / 4 / 20) << c.name << ": the object should cover part of the picture";
        EXPECT_LT(changed, pictures[0].size() / 4) << c.name << ": the object should leave part of the picture";
        size_t differ = 0, first = 0;
        int worst = 0;
        for (size_t i = 0; i < pictures[0].size(); i++)
            if (pictures[0][i] != pictures[1][i]) {
                // Only the first mismatch sets first, as a pixel number counted from the bottom
                // left; the message below splits it by the width of 640 into x and y.
                if (!differ++) first = i / 4;
                worst = std::max(worst, std::abs(pictures[0][i] - pictures[1][i]));
            }
        EXPECT_LE(worst, 1) << c.name << ": first difference at " << first % 640 << "," << first / 640;
        // Single channels are counted here, not pixels: of 921600 bytes fewer than 921 may differ.
        EXPECT_LT(differ, pictures[0].size() / 1000) << c.name;
    }
    glDeleteTextures(1, &volume);
}

// Four coloured texels: the quad at scale 1 shows each exactly in its quarter of
// the target, and at scale 2/3 the clamped edges still cover every pixel.
TEST_F(Passes, ScaledTextureCoversTheTargetWithTheWholeTexture)
{
    std::vector<uint8_t> texels = {255, 0, 0, 255,   0, 255, 0, 255,     // bottom: red, green
                                   0, 0, 255, 255,   255, 255, 255, 255};  // top: blue, white
    Texture texture = make_texture(2, 2, texels);
    const struct {
        float scale;
        int x, y;
        uint8_t r, g, b;
    } cases[] = {
        {1.0f, 2, 2, 255, 0, 0},       {1.0f, 61, 2, 0, 255, 0},   {1.0f, 2, 61, 0, 0, 255},
        {1.0f, 61, 61, 255, 255, 255}, {0.6667f, 0, 0, 255, 0, 0}, {0.6667f, 63, 63, 255, 255, 255},
    };
    for (const auto& c : cases) {
        rt_push(output);
        clear_target();
        draw_texture_scaled(&texture, 1.0f, c.scale, c.scale, c.scale, 0);
        std::vector<uint8_t> pixels = read_target(output);
        rt_pop();
        // Rows of 64 pixels, four bytes each: pixel (2, 61) starts at (61 * 64 + 2) * 4 = 15624.
        const uint8_t* p = &pixels[(size_t(c.y) * 64 + c.x) * 4];
        EXPECT_EQ(p[0], c.r) << "scale " << c.scale << " at " << c.x << "," << c.y;
        EXPECT_EQ(p[1], c.g) << "scale " << c.scale << " at " << c.x << "," << c.y;
        EXPECT_EQ(p[2], c.b) << "scale " << c.scale << " at " << c.x << "," << c.y;
    }
    glDeleteTextures(1, &texture.name);
}

TEST_F(Passes, ScaledTextureIntensityDimsTheTexture)
{
    std::vector<uint8_t> texels(4 * 4, 255);
    Texture texture = make_texture(2, 2, texels);
    rt_push(output);
    clear_target();
    draw_texture_scaled(&texture, 0.5f, 1.0f, 1.0f, 1.0f, 0);
    std::vector<uint8_t> pixels = read_target(output);
    rt_pop();
    // Half of 255 is 127.5, which may be rounded either way, hence the tolerance of 1. The sample
    // is the red channel of pixel (32, 32), in the middle of the target.
    EXPECT_NEAR(pixels[(32 * 64 + 32) * 4], 128, 1);
    glDeleteTextures(1, &texture.name);
}

}  // namespace
