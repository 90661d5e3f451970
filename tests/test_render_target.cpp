// Render targets on a real llvmpipe context: creation, the push/pop stack with its
// viewports and bindings, its fatal limits, and drawing a target over another.
#include "core/run_state.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "support/fixtures.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// ---------------------------------------------------------------- helpers
static uint32_t bound_framebuffer() { return (uint32_t)probe_int(GL_FRAMEBUFFER_BINDING_EXT); }

// Compares channel by channel so that a failure names the channel. The tolerance is in steps of
// the 0 to 255 range and covers rounding in the rasteriser.
static void expect_pixel_near(Pixel actual, Pixel expected, int tolerance, const char* what)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
    EXPECT_NEAR(actual.a, expected.a, tolerance) << what;
}

// The push and pop leave the previously bound target and its viewport in place, so a target can be
// filled while another is in use.
static void fill_target(RenderTarget* target, float r, float g, float b, float a)
{
    rt_push(target);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    rt_pop();
}

// Asks about the framebuffer bound at the moment, so the target must be pushed first. The -1 stays
// if GL rejects the query, and matches none of the expected values.
static int attachment_parameter(GLenum attachment, GLenum name)
{
    auto query = (PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC)get_gl_proc(
        "glGetFramebufferAttachmentParameterivEXT");
    GLint value = -1;
    query(GL_FRAMEBUFFER_EXT, attachment, name, &value);
    return value;
}

// A cube map is bound as a whole but its sizes are read face by face, hence the two different
// targets. The texture stays bound on return, and callers go on to read its parameters or texels.
static int level_width(GLenum target, GLuint texture, int level)
{
    glBindTexture(target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, texture);
    GLint width = -1;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

// Each test must start with just the window on the stack and must leave it that way, since the
// stack and the display settings are shared by all tests in the process.
class RenderTargets : public GlDeathTestSuite {
protected:
    void SetUp() override
    {
        GlDeathTestSuite::SetUp();
        ASSERT_EQ(rt_stack_depth(), 0);
    }
    // A test that stopped half way may leave targets pushed. They are popped before the base class
    // tears down, and the display size goes back to 1024 x 768 for the next test.
    void TearDown() override
    {
        while (rt_stack_depth() > 0) rt_pop();
        GlDeathTestSuite::TearDown();
        display_settings.width = 1024;
        display_settings.height = 768;
    }
};

// ---------------------------------------------------------------- creation
TEST_F(RenderTargets, InitLeavesTheWindowAtDepthZero)
{
    EXPECT_EQ(rt_stack_depth(), 0);
    // The window is an ordinary entry whose GL names are all 0, so popping back to it binds
    // framebuffer 0 with no special case in the tests.
    const RenderTarget* window = rt_stack_top();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->framebuffer, 0u);
    EXPECT_EQ(window->depth_buffer, 0u);
    EXPECT_EQ(window->colour_texture, 0u);
    EXPECT_EQ(window->width, 1024);
    EXPECT_EQ(window->height, 768);
}

TEST_F(RenderTargets, CreateMakesAColourTextureAndDepthBufferAndOneLoadingStep)
{
    struct Case {
        uint32_t flags;
        int level_1_width;   // 0 when no mip levels were allocated
    };
    // Without the no-mipmap flag, level 1 is allocated at half width, 640 / 2 = 320. RF_ADD has no
    // effect on creation.
    const Case cases[] = {{TF_NO_MIPMAP, 0}, {0, 320}, {TF_NO_MIPMAP | RF_ADD, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Reset for each case because the constructor is expected to draw a loading step, and the
        // count is read just after.
        loading_done = 0;
        int steps = loading_steps_drawn();
        RenderTarget* target = rt_create(640, 360, c.flags);
        EXPECT_EQ(loading_steps_drawn(), steps + 1);
        EXPECT_EQ(bound_framebuffer(), 0u) << "constructors end on the window";
        ASSERT_NE(target->framebuffer, 0u);
        EXPECT_EQ(target->width, 640);
        EXPECT_EQ(target->height, 360);
        EXPECT_EQ(level_width(GL_TEXTURE_2D, target->colour_texture, 0), 640);
        EXPECT_EQ(level_width(GL_TEXTURE_2D, target->colour_texture, 1), c.level_1_width);
        EXPECT_EQ(probe_int(GL_TEXTURE_BINDING_2D), (int)target->colour_texture);
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        // Nearest filtering is the resting state of a target's texture, although none of the three
        // flag sets asks for it.
        EXPECT_EQ(filter, GL_NEAREST);

        // The attachment queries below work on the bound framebuffer, and constructors leave the
        // window bound.
        rt_push(target);
        EXPECT_EQ(probe_viewport(), (Viewport{0, 0, 640, 360}));
        EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT),
                  (int)target->colour_texture);
        // Depth lives in a renderbuffer, so it cannot be sampled as a texture.
        EXPECT_EQ(attachment_parameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT),
                  GL_RENDERBUFFER_EXT);
        EXPECT_EQ(attachment_parameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT),
                  (int)target->depth_buffer);
        rt_pop();
    }
}

TEST_F(RenderTargets, CubeTargetAllocatesEveryFaceAndKeepsNegativeZAttached)
{
    RenderTarget* cube = rt_create_cube(32);
    EXPECT_EQ(cube->width, 32);
    EXPECT_EQ(cube->height, 32);
    const GLenum faces[] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                            GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                            GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
    for (GLenum face : faces) EXPECT_EQ(level_width(face, cube->colour_texture, 0), 32) << face;
    EXPECT_EQ(level_width(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, cube->colour_texture, 1), 0) << "no mip levels";
    rt_push(cube);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT),
              GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
    // Clearing and reading back the far corner shows that the attached face has storage and can be
    // drawn to, not just that it is attached.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(probe_pixel(31, 31).g, 255);
    rt_pop();
}

TEST_F(RenderTargets, CreateWithImageUploadsThePixelsStraightOrWithTheMipChain)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    pixels[0] = 10;   // one marked texel shows the image went in unchanged
    // With TF_NO_MIPMAP the pixels go up as they are, and level 1 stays unallocated.
    RenderTarget* plain = rt_create_with_image(16, 16, TF_NO_MIPMAP, pixels.data());
    rt_push(plain);
    EXPECT_EQ(probe_pixel(0, 0).r, 10);
    EXPECT_EQ(probe_pixel(15, 15).r, 255);
    rt_pop();
    EXPECT_EQ(level_width(GL_TEXTURE_2D, plain->colour_texture, 1), 0);
    EXPECT_EQ(pixels[0], 10) << "the caller's buffer is left alone without mipmaps";

    // The marked texel has to go, or it would disturb the filtered values expected below.
    std::fill(pixels.begin(), pixels.end(), 255);
    RenderTarget* mipped = rt_create_with_image(16, 16, 0, pixels.data());
    // The chain halves from 16 through 8, 4 and 2 to 1, so level 4 is the last one.
    EXPECT_EQ(level_width(GL_TEXTURE_2D, mipped->colour_texture, 4), 1);
    unsigned char level_1[8 * 8 * 4];
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level_1);
    // Even plain white does not stay 255 through the filter. These exact values pin its
    // arithmetic, so a change to the filter shows up here.
    EXPECT_EQ(level_1[0], 233);
    EXPECT_EQ(level_1[3], 213);
    // The filter works in place: the buffer now starts with the 1 x 1 level.
    EXPECT_EQ(pixels[0], 192);
    EXPECT_EQ(pixels[3], 143);
    rt_push(mipped);
    // Level 0 is still white although the buffer it came from has been overwritten by the filter.
    // A caller that needs its pixels afterwards must keep a copy.
    EXPECT_EQ(probe_pixel(8, 8).r, 255);
    rt_pop();
}

// ---------------------------------------------------------------- the stack
TEST_F(RenderTargets, PushAndPopBindTargetsAndRestoreTheirViewports)
{
    // The two sizes differ so that the viewport alone tells which target is current.
    RenderTarget* a = rt_create(64, 32, TF_NO_MIPMAP);
    RenderTarget* b = rt_create(16, 8, TF_NO_MIPMAP);
    rt_push(a);
    EXPECT_EQ(rt_stack_depth(), 1);
    EXPECT_EQ(rt_stack_top(), a);
    EXPECT_EQ(bound_framebuffer(), a->framebuffer);
    EXPECT_EQ(probe_viewport(), (Viewport{0, 0, 64, 32}));
    rt_push(b);
    EXPECT_EQ(bound_framebuffer(), b->framebuffer);
    EXPECT_EQ(probe_viewport(), (Viewport{0, 0, 16, 8}));
    rt_pop();
    EXPECT_EQ(bound_framebuffer(), a->framebuffer);
    EXPECT_EQ(probe_viewport(), (Viewport{0, 0, 64, 32}));
    rt_pop();
    EXPECT_EQ(rt_stack_depth(), 0);
    EXPECT_EQ(bound_framebuffer(), 0u);
    // The window's viewport is a 16:9 band: 1024 * 9 / 16 = 576 rows, centred in 768 with (768 -
    // 576) / 2 = 96 rows below it.
    EXPECT_EQ(probe_viewport(), (Viewport{0, 96, 1024, 576}));

    // The same target twice: each push needs its own pop.
    rt_push(b);
    rt_push(b);
    rt_pop();
    EXPECT_EQ(rt_stack_depth(), 1);
    EXPECT_EQ(bound_framebuffer(), b->framebuffer);
    rt_pop();
    EXPECT_EQ(bound_framebuffer(), 0u);
}

TEST_F(RenderTargets, TwoHundredFiftyFivePushesFit)
{
    RenderTarget* target = rt_create(8, 8, TF_NO_MIPMAP);
    // The window takes slot 0, so 255 pushes are the most that fit beside it. Popping down again
    // shows that filling the top slots did not write over slot 0.
    for (int i = 0; i < 255; i++) rt_push(target);
    EXPECT_EQ(rt_stack_depth(), 255);
    for (int i = 0; i < 255; i++) rt_pop();
    EXPECT_EQ(rt_stack_depth(), 0);
    EXPECT_EQ(rt_stack_top()->framebuffer, 0u) << "slot 0 still holds the window";
}

TEST_F(RenderTargets, OverflowAndUnderflowAreFatal)
{
    RenderTarget* target = rt_create(8, 8, TF_NO_MIPMAP);
    // The pushes run in the death test's child process, so the stack here stays at depth 0. The
    // underflow case below depends on that: its first pop is already one too many.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 256; i++) rt_push(target);
        },
        ::testing::ExitedWithCode(1), "fbo stack overflow");
    EXPECT_EXIT(rt_pop(), ::testing::ExitedWithCode(1), "fbo stack underflow");
}

TEST_F(RenderTargets, OverrideRefusesAnOverflowingPushAndAnUnderflowingPop)
{
    RenderTarget* low = rt_create(8, 8, TF_NO_MIPMAP);
    RenderTarget* high = rt_create(4, 4, TF_NO_MIPMAP);
    // While this object lives, an error that would end the program is reported and execution
    // carries on. The refused call must then leave stack, binding and viewport as they were.
    OverrideScope scope;
    // 254 small targets and one different target on top fill the stack. Because the top differs in
    // framebuffer and size, a refused push that still changed the binding or the viewport would be
    // noticed.
    for (int i = 0; i < 254; i++) rt_push(low);
    rt_push(high);
    ::testing::internal::CaptureStderr();
    rt_push(low);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("fbo stack overflow"), std::string::npos);
    EXPECT_EQ(rt_stack_depth(), 255);
    EXPECT_EQ(rt_stack_top(), high);
    EXPECT_EQ(bound_framebuffer(), high->framebuffer);
    EXPECT_EQ(probe_viewport(), (Viewport{0, 0, 4, 4}));
    // Exactly 255 pops return to the window, so the refused push was not counted.
    for (int i = 0; i < 255; i++) rt_pop();
    EXPECT_EQ(rt_stack_depth(), 0);

    ::testing::internal::CaptureStderr();
    // A pop at depth 0 is refused too, and the window keeps its framebuffer and its 16:9 viewport.
    rt_pop();
    report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("fbo stack underflow"), std::string::npos);
    EXPECT_EQ(rt_stack_depth(), 0);
    EXPECT_EQ(rt_stack_top()->framebuffer, 0u);
    EXPECT_EQ(bound_framebuffer(), 0u);
    EXPECT_EQ(probe_viewport(), (Viewport{0, 96, 1024, 576}));
}

TEST_F(RenderTargets, IncompleteFramebuffersAreFatalWithTheirStatus)
{
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    // The check looks at the bound framebuffer, which has nothing attached yet. The newline in the
    // pattern makes sure the status name ends there.
    EXPECT_EXIT(rt_check_status(), ::testing::ExitedWithCode(1), "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n");
    // A renderbuffer without storage is an incomplete attachment.
    GLuint renderbuffer = 0;
    glGenRenderbuffersEXT(1, &renderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    // Attaching it changes the status from a missing attachment to an incomplete one, so the
    // second message can be told from the first.
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
    EXPECT_EXIT(rt_check_status(), ::testing::ExitedWithCode(1), "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n");
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    rt_check_status();   // the window is complete: quiet
}

// ---------------------------------------------------------------- drawing with targets
TEST_F(RenderTargets, BindTargetTextureSetsUpTheUnit)
{
    RenderTarget* target = rt_create(8, 8, TF_NO_MIPMAP);
    // Set to another matrix mode first, so that finding GL_MODELVIEW afterwards proves the call
    // switched it.
    glMatrixMode(GL_PROJECTION);
    bind_target_texture(target, GL_TEXTURE1_ARB, TF_NEAREST | TF_CLAMP | TF_NO_MIPMAP | RF_ADD);
    EXPECT_EQ(probe_int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(probe_int(GL_TEXTURE_BINDING_2D), (int)target->colour_texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_MODULATE);
    float colour[4];
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    // Four components of 1 add up to 4: the environment colour is opaque white.
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
    EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // Texturing is switched off while unit 1 is still active, and then unit 0 is selected again.
    // In the other order, unit 1 would stay enabled for later tests.
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(RenderTargets, DrawTargetBlendsByTheFlags)
{
    // Source (0.8, 0.4, 0.2, 0.6) drawn at alpha 0.5 over (0.2, 0.2, 0.2, 1.0).
    struct Case {
        uint32_t flags;
        Pixel expected;
        const char* what;
    };
    // Replacing gives 0.8 * 0.5 * 255 = 102 for red. Adding gives (0.2 + 0.4) * 255 = 153, with
    // alpha held at 255. Blending uses alpha 0.6 * 0.5 = 0.3, so red is 0.8 * 0.3 + 0.2 * 0.7 =
    // 0.38, or 97; the colour itself is not halved there. Alpha follows the same rule: 0.3 * 0.3 +
    // 0.7 = 0.79, or 201.
    const Case cases[] = {
        {0, {102, 51, 26, 77}, "replaced at half brightness"},
        {RF_ADD, {153, 102, 77, 255}, "half the colour added"},
        {RF_ALPHA, {97, 66, 51, 201}, "blended with half the source alpha"},
        {RF_ALPHA | TF_NEAREST, {97, 66, 51, 201}, "nearest sampling, same blend"},
    };
    RenderTarget* source = rt_create(4, 4, TF_NO_MIPMAP);
    RenderTarget* destination = rt_create(8, 8, TF_NO_MIPMAP);
    fill_target(source, 0.8f, 0.4f, 0.2f, 0.6f);
    for (const Case& c : cases) {
        // Filled again for each case, because the added and blended results depend on what is
        // already there.
        fill_target(destination, 0.2f, 0.2f, 0.2f, 1.0f);
        rt_push(destination);
        reset_pass_state();
        // Drains errors left by earlier calls, so that an error found after the draw comes from
        // the draw.
        while (glGetError() != GL_NO_ERROR) {
        }
        draw_target(source, 0.5f, c.flags);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.what;
        expect_pixel_near(probe_pixel(3, 4), c.expected, 2, c.what);
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "state is restored after the draw";
        rt_pop();
        glBindTexture(GL_TEXTURE_2D, source->colour_texture);
        GLint filter = 0;
        // Whatever filter the flags select for the draw, the texture must be back at nearest
        // afterwards, since its sampling state belongs to the texture and would carry over to the
        // next use.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST) << c.what;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST) << c.what;
    }
    // Alpha blending skips texels whose blended alpha is 0.
    fill_target(source, 1.0f, 1.0f, 1.0f, 0.0f);
    fill_target(destination, 0.2f, 0.2f, 0.2f, 1.0f);
    rt_push(destination);
    // Ordinary blending would already keep the colour, but alpha would be 0 * 0 + 1 * (1 - 0) = 1
    // as well; the expected pixel is therefore the untouched background, 0.2 * 255 = 51.
    draw_target(source, 1.0f, RF_ALPHA);
    expect_pixel_near(probe_pixel(3, 4), {51, 51, 51, 255}, 1, "transparent texels leave the image alone");
    rt_pop();
}

TEST_F(RenderTargets, DrawTargetRotatedTurnsTheImageAboutTheCentre)
{
    // Texel (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white; rows bottom first.
    uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    RenderTarget* image = rt_create_with_image(2, 2, TF_NO_MIPMAP, texels);
    // Each of the 2 x 2 texels covers 4 x 4 pixels of the canvas, so the corner pixels read below
    // lie clear of the edges between texels.
    RenderTarget* canvas = rt_create(8, 8, TF_NO_MIPMAP);
    struct Case {
        float angle;
        Pixel bottom_left, bottom_right, top_left;
    };
    // Positive angles turn anticlockwise. At 90 degrees the blue top left moves to the bottom
    // left, the red bottom left to the bottom right, and the white top right to the top left.
    const Case cases[] = {
        {0.0f, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
        {90.0f, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}},
        {180.0f, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        fill_target(canvas, 0.0f, 0.0f, 0.0f, 0.0f);
        rt_push(canvas);
        reset_pass_state();
        // Angle 0 goes through the plain draw and fixes the unrotated layout against which the
        // turned cases are read.
        if (c.angle == 0.0f) draw_target(image, 1.0f, 0);
        else draw_target_rotated(image, c.angle, 1.0f, 0);
        expect_pixel_near(probe_pixel(0, 0), c.bottom_left, 1, "bottom left");
        expect_pixel_near(probe_pixel(7, 0), c.bottom_right, 1, "bottom right");
        expect_pixel_near(probe_pixel(0, 7), c.top_left, 1, "top left");
        float modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // In GL's column order element 1 holds the sine of a rotation about z. After the 90 degree
        // case it would be 1 if the matrix had not been restored.
        EXPECT_EQ(modelview[1], 0.0f) << "the rotation ends with the pop";
        rt_pop();
    }
}
