// Render flags, default states, viewports, projections, the screen quad and the
// loading bar, read back from a real llvmpipe context.
#include "core/run_state.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/render_target.h"
#include "support/fixtures.h"
#include "support/gl_context.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <cmath>

// ---------------------------------------------------------------- helpers
// Column-major product a * b.
static void multiply(const float* a, const float* b, float* out)
{
    // The product is built column by column, with out[c * 4 + r] holding row r of column c. Both
    // inputs are read until the last element is written, so out must be a different array from a
    // and b.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float sum = 0.0f;
            // Row r of a meets column c of b. For example out[12] (c = 3, r = 0) is a[0]*b[12] +
            // a[4]*b[13] + a[8]*b[14] + a[12]*b[15], which is how a translation in the last column
            // is carried over.
            for (int k = 0; k < 4; k++) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

// Takes the query name, such as GL_PROJECTION_MATRIX, not the matrix mode, so reading does not
// disturb the mode a test may want to check next. The expected values must be column-major, as
// glGetFloatv returns them, and the tolerance is absolute.
static void expect_matrix(GLenum which, const float* expected)
{
    float m[16];
    glGetFloatv(which, m);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], expected[i], 1e-5f) << "element " << i;
}

static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives each test the same 1024 x 768 window settings, aspect 0, no antialiasing, loading not yet
// done and the window's own framebuffer. SetUp does not itself reset enables, matrices or masks,
// so a test puts those it depends on into a known state first.
class GlState : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fixture_gl_targets(1024, 768), 1);
    }
    void SetUp() override
    {
        gl_test_context_open(1024, 768);
        // Aspect 0 gives the band that the fixed pixel positions below count on: 1024 x 576, with
        // its lowest row at 96.
        display_settings_set_aspect(0);
        display_settings.antialias = 0;
        // The loading-bar test leaves this at 1, and loading_step draws nothing while it is set.
        // Clearing it here lets a later test exercise the real drawing path.
        loading_done = 0;
        // Framebuffer 0 is the window. A render target left bound would take the clears and
        // drawing that the tests expect to read back from the window.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    // Tests change the size, aspect and antialias settings, which are global and would otherwise
    // reach whatever test runs next.
    void TearDown() override { display_settings_reset(); }
};

// ---------------------------------------------------------------- render flags
struct FlagCase {
    uint32_t flags;
    bool cull;
    GLenum cull_face;   // checked only while culling is on
    bool depth_test;
    bool depth_write;
    // In the table this is GL_LESS for words without a blend bit and GL_LEQUAL for words with one.
    // It is expected even where the depth test is off, because the function is set independently
    // of the enable.
    GLenum depth_func;
    bool blend;
    GLenum source, destination;   // checked only while blending
    // True just in the rows where RF_ALPHA is the blend that gets chosen. RF_ADD | RF_ALPHA has
    // the bit but blends additively, so it expects false.
    bool alpha_test;
};

TEST_F(GlState, ApplyRenderFlagsSetsCullingDepthAndBlendFromTheWord)
{
    // Each row gives the whole state that one flag word must produce. Zeros under the cull face or
    // the blend factors fill columns that are not compared in that row. RF_NO_DEPTH alone expects
    // both the depth test and depth writes off, while RF_NO_DEPTH_WRITE keeps the test on.
    const FlagCase cases[] = {
        {0, true, GL_BACK, true, true, GL_LESS, false, 0, 0, false},
        {RF_NO_CULL, false, 0, true, true, GL_LESS, false, 0, 0, false},
        {RF_CULL_FRONT, true, GL_FRONT, true, true, GL_LESS, false, 0, 0, false},
        {RF_NO_CULL | RF_CULL_FRONT, false, 0, true, true, GL_LESS, false, 0, 0, false},
        {RF_NO_DEPTH, true, GL_BACK, false, false, GL_LESS, false, 0, 0, false},
        {RF_NO_DEPTH_WRITE, true, GL_BACK, true, false, GL_LESS, false, 0, 0, false},
        {RF_NO_DEPTH | RF_NO_DEPTH_WRITE, true, GL_BACK, false, false, GL_LESS, false, 0, 0, false},
        {RF_ADD, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE, GL_ONE, false},
        {RF_INV_MUL, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, false},
        {RF_SRC_INV_DST, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE_MINUS_DST_COLOR, GL_ZERO, false},
        {RF_MUL, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ZERO, GL_SRC_COLOR, false},
        {RF_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
        {RF_INV_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, false},
        {RF_INV_DST_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, false},
        {RF_DST_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, false},
        {RF_SCREEN, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE, GL_ONE_MINUS_SRC_COLOR, false},
        {RF_EXCLUSION, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, false},
        // The first blend bit in table order wins: additive, and no alpha test.
        {RF_ADD | RF_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE, GL_ONE, false},
        {RF_MUL | RF_ALPHA | RF_EXCLUSION, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ZERO, GL_SRC_COLOR, false},
        {RF_ALPHA | RF_SCREEN | RF_NO_CULL | RF_NO_DEPTH, false, 0, false, false, GL_LEQUAL, true, GL_SRC_ALPHA,
         GL_ONE_MINUS_SRC_ALPHA, true},
        // Texture bits share the word and change nothing here.
        {0x1 | 0x2 | 0x20 | 0x4000000 | 0x8000000, true, GL_BACK, true, true, GL_LESS, false, 0, 0, false},
    };
    // Two opposite starting states: the result must not depend on what came before.
    const uint32_t before[] = {RF_ALPHA | RF_NO_CULL | RF_NO_DEPTH, RF_CULL_FRONT | RF_NO_DEPTH_WRITE | RF_EXCLUSION};
    // The whole table runs once after each starting word. The first leaves blending and alpha test
    // on with culling and depth off; the second leaves front culling on, depth writes off and
    // another blend. A flag that is only ever switched one way would fail after one of them.
    for (uint32_t previous : before) {
        for (const FlagCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << " after 0x" << previous);
            apply_render_flags(previous);
            // Flat shading is set between the two calls so that the GL_SMOOTH check at the end of
            // the loop can pass only if the second call sets it.
            glShadeModel(GL_FLAT);
            apply_render_flags(c.flags);
            EXPECT_EQ(probe_enabled(GL_CULL_FACE), c.cull);
            // With culling off the face mode may still hold the value of the previous word, so it
            // has no expected value then. The blend factors below are treated the same way.
            if (c.cull) {
                EXPECT_EQ(probe_int(GL_CULL_FACE_MODE), (int)c.cull_face);
            }
            EXPECT_EQ(probe_enabled(GL_DEPTH_TEST), c.depth_test);
            EXPECT_EQ(probe_int(GL_DEPTH_WRITEMASK), c.depth_write ? GL_TRUE : GL_FALSE);
            EXPECT_EQ(probe_int(GL_DEPTH_FUNC), (int)c.depth_func);
            EXPECT_EQ(probe_enabled(GL_BLEND), c.blend);
            if (c.blend) {
                EXPECT_EQ(probe_int(GL_BLEND_SRC), (int)c.source);
                EXPECT_EQ(probe_int(GL_BLEND_DST), (int)c.destination);
            }
            EXPECT_EQ(probe_enabled(GL_ALPHA_TEST), c.alpha_test);
            if (c.alpha_test) {
                EXPECT_EQ(probe_int(GL_ALPHA_TEST_FUNC), GL_GREATER);
                // GL clamps the alpha reference to 0..1, so -1 cannot come from the context, and a
                // query that writes nothing fails the comparison with 0.
                float reference = -1.0f;
                glGetFloatv(GL_ALPHA_TEST_REF, &reference);
                EXPECT_EQ(reference, 0.0f);
            }
            EXPECT_EQ(probe_int(GL_SHADE_MODEL), GL_SMOOTH);
        }
    }
}

TEST_F(GlState, StencilDecrementStaysOnUntilAReset)
{
    // A known start is needed, because apply_render_flags without RF_STENCIL_DECR leaves the
    // stencil enable as it finds it. The two calls with 0 in this test show both sides of that:
    // off stays off, on stays on.
    glDisable(GL_STENCIL_TEST);
    apply_render_flags(0);
    EXPECT_FALSE(probe_enabled(GL_STENCIL_TEST));
    apply_render_flags(RF_STENCIL_DECR | RF_ADD);
    EXPECT_TRUE(probe_enabled(GL_STENCIL_TEST));
    EXPECT_EQ(probe_int(GL_STENCIL_FUNC), GL_ALWAYS);
    // The reference reads back clamped to the stencil bits (none here), so only
    // the full mask is checked; as a float it rounds to 2^32.
    float mask = 0.0f;
    glGetFloatv(GL_STENCIL_VALUE_MASK, &mask);
    EXPECT_EQ(mask, 4294967296.0f);
    EXPECT_EQ(probe_int(GL_STENCIL_FAIL), GL_KEEP);
    EXPECT_EQ(probe_int(GL_STENCIL_PASS_DEPTH_FAIL), GL_KEEP);
    // Only fragments that pass the depth test lower the stencil value; the two failing outcomes
    // above keep it.
    EXPECT_EQ(probe_int(GL_STENCIL_PASS_DEPTH_PASS), GL_DECR);
    apply_render_flags(0);
    // A plain flag word does not end the stencil pass. Code that uses RF_STENCIL_DECR has to call
    // reset_gl_state before drawing that must not touch the stencil.
    EXPECT_TRUE(probe_enabled(GL_STENCIL_TEST));
    reset_gl_state();
    EXPECT_FALSE(probe_enabled(GL_STENCIL_TEST));
}

TEST_F(GlState, ScreenPassForcesNoCullNoDepthAndAnOrthographicIdentity)
{
    // The second word asks for front culling with the depth test still on, so it shows that the
    // screen pass overrides what the caller's flags would give. RF_ADD shows that the blend bits
    // still get through.
    const uint32_t cases[] = {0, RF_CULL_FRONT | RF_NO_DEPTH_WRITE, RF_ADD};
    for (uint32_t flags : cases) {
        SCOPED_TRACE(flags);
        glEnable(GL_LIGHTING);
        glEnable(GL_FOG);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_Q);
        glEnable(GL_AUTO_NORMAL);
        // A scaled projection and GL_TEXTURE as the current mode are left behind on purpose. The
        // pass must load the projection afresh and select the matrix mode itself, or the identity
        // and GL_MODELVIEW checks fail.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(3.0f, 3.0f, 3.0f);
        glMatrixMode(GL_TEXTURE);
        begin_screen_pass(flags);
        EXPECT_FALSE(probe_enabled(GL_CULL_FACE));
        EXPECT_FALSE(probe_enabled(GL_DEPTH_TEST));
        EXPECT_EQ(probe_int(GL_DEPTH_WRITEMASK), GL_FALSE);
        EXPECT_EQ(probe_enabled(GL_BLEND), flags == RF_ADD);
        for (GLenum off : {GL_LIGHTING, GL_FOG, GL_TEXTURE_GEN_Q, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                           GL_AUTO_NORMAL})
            EXPECT_FALSE(probe_enabled(off)) << off;
        // Near 1 and far -1 make the -1..1 box the identity.
        expect_matrix(GL_PROJECTION_MATRIX, IDENTITY);
        expect_matrix(GL_MODELVIEW_MATRIX, IDENTITY);
        EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
        // The band is 576 rows of the 768, so (768 - 576) / 2 = 96 rows stay free below it.
        EXPECT_EQ(probe_viewport(), (Viewport{0, 96, 1024, 576}));
    }
}

// ---------------------------------------------------------------- default states
TEST_F(GlState, ResetGlStateRestoresTheFrameDefaultAndClearsEverything)
{
    // A visible colour in the whole window, so that the zero pixels read at the end must come from
    // the clear inside reset_gl_state.
    glClearColor(0.5f, 0.25f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // These must all be off after the reset. GL_SCISSOR_TEST matters for the clear too, since
    // glClear is limited to the scissor box while it is on.
    const GLenum turned_on[] = {GL_LIGHTING, GL_BLEND, GL_FOG, GL_TEXTURE_GEN_S, GL_TEXTURE_2D, GL_AUTO_NORMAL,
                                GL_COLOR_MATERIAL, GL_DITHER, GL_LINE_SMOOTH, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                                GL_LINE_STIPPLE, GL_CLIP_PLANE3, GL_CLIP_PLANE5, GL_POINT_SMOOTH};
    for (GLenum capability : turned_on) glEnable(capability);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_NORMALIZE);
    glFrontFace(GL_CW);
    glDepthMask(GL_FALSE);
    // glClear obeys the colour mask. With red, blue and alpha masked here, the reset has to open
    // the mask before it clears, or those channels keep 0.5, 1.0 and 1.0 from the clear above.
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
    // GL_COLOR_MATERIAL is on at this point, so with GL's default tracking this colour also
    // becomes the ambient and diffuse material. The material check below therefore tests more than
    // an untouched default.
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    // The reset enables GL_MULTISAMPLE when this setting is on; the next test covers the setting
    // being off.
    display_settings.antialias = 1;

    reset_gl_state();

    for (GLenum capability : turned_on) EXPECT_FALSE(probe_enabled(capability)) << capability;
    for (GLenum capability : {GL_CULL_FACE, GL_DEPTH_TEST, GL_NORMALIZE, GL_ALPHA_TEST, GL_MULTISAMPLE})
        EXPECT_TRUE(probe_enabled(capability)) << capability;
    EXPECT_EQ(probe_int(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(probe_int(GL_CULL_FACE_MODE), GL_BACK);
    // GL_LEQUAL is the frame default. reset_pass_state and a flag word without blending leave
    // GL_LESS instead, so the two resets are not interchangeable.
    EXPECT_EQ(probe_int(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(probe_int(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
    EXPECT_EQ(probe_int(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(probe_int(GL_PERSPECTIVE_CORRECTION_HINT), GL_NICEST);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean channel : mask) EXPECT_EQ(channel, GL_TRUE);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (float channel : colour) EXPECT_EQ(channel, 1.0f);
    float diffuse[4];
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
    // 0.8 with alpha 1 is GL's default diffuse material, back in place of the 0.1, 0.2, 0.3, 0.4
    // tracked from the current colour.
    EXPECT_NEAR(diffuse[0], 0.8f, 1e-6f);
    EXPECT_EQ(diffuse[3], 1.0f);
    // The clear covers the letterbox margins as well as the band.
    Pixel margin = probe_pixel(10, 10);
    Pixel centre = probe_pixel(512, 384);
    EXPECT_EQ(margin.r + margin.g + margin.b + margin.a, 0);
    EXPECT_EQ(centre.r + centre.g + centre.b + centre.a, 0);
}

TEST_F(GlState, ResetGlStateLeavesMultisamplingAloneWithoutAntialiasing)
{
    // Switched off by hand so that a reset which enabled it regardless of the setting would show.
    glDisable(GL_MULTISAMPLE);
    display_settings.antialias = 0;
    reset_gl_state();
    EXPECT_FALSE(probe_enabled(GL_MULTISAMPLE));
}

TEST_F(GlState, ResetPassStateUnblendsUntexturesAndKeepsTheImage)
{
    // The green image is what must survive: unlike reset_gl_state, this reset does not clear, so
    // it can be called between passes of one frame. The last check of the test reads the green
    // back.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    apply_render_flags(RF_ADD | RF_NO_CULL | RF_NO_DEPTH);
    // Texture enables belong to the active unit, so each of the four units has to be selected
    // before its own 2D and 3D enables are set.
    for (int unit = 0; unit < 4; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_3D);
    }
    glEnable(GL_LIGHTING);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    reset_pass_state();
    EXPECT_TRUE(probe_enabled(GL_CULL_FACE));
    EXPECT_TRUE(probe_enabled(GL_DEPTH_TEST));
    EXPECT_EQ(probe_int(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_FALSE(probe_enabled(GL_BLEND));
    EXPECT_FALSE(probe_enabled(GL_LIGHTING));
    // Counting down leaves unit 0 active when the loop ends, which is the unit other code expects
    // to be working on.
    for (int unit = 3; unit >= 0; unit--) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(probe_enabled(GL_TEXTURE_2D)) << unit;
        EXPECT_FALSE(probe_enabled(GL_TEXTURE_3D)) << unit;
    }
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
    EXPECT_EQ(probe_pixel(512, 384).g, 255);
}

TEST_F(GlState, DisableTextureUnitsLeavesUnitZeroActive)
{
    for (int unit = 0; unit < 4; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_3D);
    }
    // Unit 4 is left active, so finding unit 0 active afterwards must be the work of
    // disable_texture_units. Its enable also marks where that function's reach ends.
    glActiveTextureARB(GL_TEXTURE4_ARB);
    glEnable(GL_TEXTURE_2D);
    disable_texture_units();
    EXPECT_EQ(probe_int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
    for (int unit = 0; unit < 4; unit++) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(probe_enabled(GL_TEXTURE_2D));
        EXPECT_FALSE(probe_enabled(GL_TEXTURE_3D));
    }
    glActiveTextureARB(GL_TEXTURE4_ARB);
    EXPECT_TRUE(probe_enabled(GL_TEXTURE_2D)) << "units past 3 are not touched";
    // The function does not reach this unit, so the test has to switch it off and return to unit
    // 0, or both would carry over to later drawing.
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(GlState, PopRestoresEnablesAndMatricesButNotTheBlendFunction)
{
    apply_render_flags(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Four different small numbers, so that a viewport which is not restored, or comes back with
    // swapped values, cannot match by chance.
    glViewport(1, 2, 3, 4);
    push_gl_state();
    EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // Turns on blending and the alpha test and stops depth writes. After the pop the enables and
    // the depth mask are back, but the blend factors and the alpha function chosen here remain.
    // Code that enables blending after a pop must therefore set its own factors.
    apply_render_flags(RF_ALPHA | RF_NO_DEPTH_WRITE);
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glViewport(5, 6, 7, 8);
    glMatrixMode(GL_PROJECTION);
    glTranslatef(1.0f, 2.0f, 3.0f);
    // The projection, texture and modelview matrices are each changed between push and pop, so a
    // stack that was not saved shows up as a matrix that is not the identity.
    glMatrixMode(GL_TEXTURE);
    glScalef(2.0f, 2.0f, 2.0f);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(30.0f, 0.0f, 0.0f, 1.0f);
    pop_gl_state();

    EXPECT_FALSE(probe_enabled(GL_BLEND));
    EXPECT_FALSE(probe_enabled(GL_ALPHA_TEST));
    EXPECT_EQ(probe_int(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(probe_viewport(), (Viewport{1, 2, 3, 4}));
    // The colour-buffer group is not saved: blend and alpha functions and the
    // clear colour keep what was set in between.
    EXPECT_EQ(probe_int(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(probe_int(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(probe_int(GL_ALPHA_TEST_FUNC), GL_GREATER);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.5f);
    expect_matrix(GL_PROJECTION_MATRIX, IDENTITY);
    expect_matrix(GL_TEXTURE_MATRIX, IDENTITY);
    expect_matrix(GL_MODELVIEW_MATRIX, IDENTITY);
    EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // Depth 0 shows that push and pop are balanced. The attribute stack is small, so one entry
    // left over per call would soon overflow it.
    EXPECT_EQ(probe_int(GL_ATTRIB_STACK_DEPTH), 0);
}

TEST_F(GlState, PushSavesItsAttributeGroupsOnly)
{
    glLineWidth(1.0f);
    glPointSize(1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 10, 10);
    push_gl_state();
    glLineWidth(3.0f);   // line group: not saved
    glPointSize(4.0f);   // point group: saved
    glScissor(1, 1, 5, 5);   // scissor box: not saved, its enable is
    glDisable(GL_SCISSOR_TEST);
    pop_gl_state();
    float line = 0.0f, point = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &line);
    glGetFloatv(GL_POINT_SIZE, &point);
    EXPECT_EQ(line, 3.0f);
    EXPECT_EQ(point, 1.0f);
    EXPECT_TRUE(probe_enabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The width is the 5 set after the push, not the earlier 10, while the scissor enable did come
    // back on.
    EXPECT_EQ(box[2], 5);
    // The pop turned the scissor test back on and left the line width at 3. If the test stayed on,
    // later clears would reach only a 5 x 5 box.
    glDisable(GL_SCISSOR_TEST);
    glLineWidth(1.0f);
}

// ---------------------------------------------------------------- viewport and projections
TEST_F(GlState, WindowViewportIsTheLetterboxedBand)
{
    struct Case {
        int width, height, aspect;
        Viewport expected;
    };
    // The band spans the full width, and its height is the window height times a factor that goes
    // with the aspect setting: 0.75 for 0, 0.9 for 1 and 1 for 2. So 768 gives 576, 800 gives 720,
    // 480 gives 432, and setting 2 fills the window whatever its shape.
    const Case cases[] = {
        {1024, 768, 0, {0, 96, 1024, 576}},
        {1280, 800, 1, {0, 39, 1280, 720}},   // truncation leaves the band a pixel low
        {1280, 720, 2, {0, 0, 1280, 720}},
        {1024, 768, 2, {0, 0, 1024, 768}},
        {640, 480, 1, {0, 23, 640, 432}},     // 0.09999996 x 240 truncates to 23
    };
    // The expected rows describe the window itself, so the test stops here unless the stack of
    // render targets is empty.
    ASSERT_EQ(rt_stack_depth(), 0);
    for (const Case& c : cases) {
        display_settings.width = c.width;
        display_settings.height = c.height;
        display_settings_set_aspect(c.aspect);
        // A throwaway viewport, so that a call which sets nothing cannot pass on the result of the
        // previous row.
        glViewport(0, 0, 1, 1);
        restore_viewport();
        EXPECT_EQ(probe_viewport(), c.expected) << c.width << " x " << c.height << " aspect " << c.aspect;
    }
}

TEST_F(GlState, CameraDefaultLooksFromMinusZAtTheOrigin)
{
    Camera camera = camera_default(5.0f);
    const float expected_fields[] = {0, 0, -5, 0, 0, 0, 0, 1, 0, 0, 0, 0.1f, 1000.0f, 90.0f, 0};
    // The camera is read as one run of floats starting at eye[0], so the expected list follows the
    // order in which the struct declares its fields. Reordering the fields means reordering the
    // list.
    const float* fields = &camera.eye[0];
    // Fifteen floats make 60 bytes. A field added to Camera stops the build here until the list
    // above gets its value, and keeps the loop from reading past the struct.
    static_assert(sizeof(Camera) == sizeof(expected_fields));
    for (size_t i = 0; i < std::size(expected_fields); i++) EXPECT_EQ(fields[i], expected_fields[i]) << i;

    // The texture matrix is scaled and left as the current mode, so camera_apply has to reset that
    // matrix and finish in GL_MODELVIEW by itself.
    glMatrixMode(GL_TEXTURE);
    glScalef(2.0f, 2.0f, 2.0f);
    camera_apply(&camera);
    EXPECT_EQ(probe_int(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(probe_viewport(), (Viewport{0, 96, 1024, 576}));
    expect_matrix(GL_TEXTURE_MATRIX, IDENTITY);
    // 90 degrees vertical, aspect 16:9 (ratio 4:3 over factor 0.75), near 0.1, far 1000.
    const float aspect = (4.0f / 3.0f) / 0.75f;
    const float n = 0.1f, f = 1000.0f;
    // At 90 degrees the focal factor 1 / tan(45) is 1, so the y scale is 1 and the x scale is 1 /
    // 1.7778 = 0.5625. The depth terms come to about -1.0002 and -0.20002.
    const float projection[16] = {1.0f / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1,
                                  0, 0, 2 * f * n / (n - f), 0};
    expect_matrix(GL_PROJECTION_MATRIX, projection);
    // Looking down +z from z = -5 with +y up: x flips, the origin lies 5 ahead.
    const float view[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1};
    expect_matrix(GL_MODELVIEW_MATRIX, view);
}

TEST_F(GlState, PerspectiveIsOffsetTimesProjectionTimesRoll)
{
    // The arguments are a 60 degree vertical angle, the offset (0.5, -0.25), near 1, far 100 and a
    // roll of 90 degrees.
    set_perspective(60.0f, 0.5f, -0.25f, 1.0f, 100.0f, 90.0f);
    // The offset stands left of the projection, so it acts after it and is scaled by w. It moves
    // the finished image by 0.5 of the -1..1 range, a quarter of the band's width, whatever the
    // distance of what is drawn.
    float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.25f, 0, 1};
    const float aspect = (4.0f / 3.0f) / 0.75f;
    // 1 / tan(30) is about 1.732: half the vertical angle, in radians.
    const float focal = 1.0f / std::tan(30.0f * (float)M_PI / 180.0f);
    float perspective[16] = {focal / aspect, 0, 0, 0, 0, focal, 0, 0, 0, 0, 101.0f / -99.0f, -1,
                             0, 0, 200.0f / -99.0f, 0};
    // A quarter turn about z: cosine 0 and sine 1, so x goes to y and y to -x. It stands rightmost
    // and so acts first, on eye coordinates before they are projected.
    float roll[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float partial[16], expected[16];
    multiply(translate, perspective, partial);
    multiply(partial, roll, expected);
    expect_matrix(GL_PROJECTION_MATRIX, expected);
    // The roll is part of the projection, which leaves the modelview matrix at the identity for
    // the caller to fill.
    expect_matrix(GL_MODELVIEW_MATRIX, IDENTITY);
}

// ---------------------------------------------------------------- drawing
TEST_F(GlState, FillScreenFillsTheBandOnlyAndRestoresState)
{
    // The reset also clears the window to zero, which is what the margin checks below compare
    // against.
    reset_gl_state();
    apply_render_flags(0);
    const Colour colour = {0.2f, 0.4f, 0.6f, 1.0f};
    fill_screen(&colour, 0);
    Pixel inside = probe_pixel(512, 384);
    // The colour maps to bytes as 0.2 x 255 = 51, 0.4 x 255 = 102 and 0.6 x 255 = 153; one step of
    // rounding is allowed.
    EXPECT_NEAR(inside.r, 51, 1);
    EXPECT_NEAR(inside.g, 102, 1);
    EXPECT_NEAR(inside.b, 153, 1);
    EXPECT_EQ(inside.a, 255);
    EXPECT_EQ(probe_pixel(512, 95).b, 0) << "the margin below the band stays clear";
    // The band covers rows 96 to 671 (96 + 576 - 1). Its first and last rows are filled, and the
    // rows just outside, 95 and 672, are not.
    EXPECT_EQ(probe_pixel(512, 96).b, inside.b);
    EXPECT_EQ(probe_pixel(512, 671).b, inside.b);
    EXPECT_EQ(probe_pixel(512, 672).b, 0) << "the margin above the band stays clear";
    // An additive fill on top adds; the pop restores the enables of the caller.
    fill_screen(&colour, RF_ADD);
    // 153 + 153 = 306 saturates at 255, while red gives 51 + 51 = 102. The tolerance for red is
    // wider because the rounding of two fills adds up.
    EXPECT_NEAR(probe_pixel(512, 384).b, 255, 1);
    EXPECT_NEAR(probe_pixel(512, 384).r, 102, 2);
    EXPECT_TRUE(probe_enabled(GL_CULL_FACE));
    EXPECT_TRUE(probe_enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(probe_enabled(GL_BLEND));
}

TEST_F(GlState, ScreenQuadMapsTextureCornersOnBothUnits)
{
    // A 2 x 2 image with four different texels shows which corner goes where.
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint name = 0;
    glGenTextures(1, &name);
    reset_gl_state();
    begin_screen_pass(0);
    // This leaves unit 0 active with texturing off on units 0 to 3, so the enable and the binding
    // that follow belong to unit 0 and no other of those units colours the result.
    disable_texture_units();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The default minifying filter needs mipmaps, and this texture has just one level, so without
    // this line it would count as incomplete and not be applied. Nearest sampling also keeps each
    // texel's colour unmixed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Replacing ignores the current colour, so the pixels read back are the texels themselves.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    draw_screen_quad();
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &name);
    const struct {
        int x, y;
        Pixel expected;
    } corners[] = {
        {2, 98, {255, 0, 0, 255}}, {1021, 98, {0, 255, 0, 255}}, {2, 669, {0, 0, 255, 255}}, {1021, 669, {255, 255, 255, 255}},
    };
    // The points lie two pixels inside the band's corners (rows 96 and 671, columns 0 and 1023).
    // GL takes the first image row as the bottom one, so red and green are expected below, blue
    // and white above.
    for (const auto& corner : corners) {
        Pixel p = probe_pixel(corner.x, corner.y);
        EXPECT_EQ(p.r, corner.expected.r) << corner.x << ", " << corner.y;
        EXPECT_EQ(p.g, corner.expected.g) << corner.x << ", " << corner.y;
        EXPECT_EQ(p.b, corner.expected.b) << corner.x << ", " << corner.y;
    }
    // Unit 1 received the same coordinates; the last corner was (0, 1).
    glActiveTextureARB(GL_TEXTURE1_ARB);
    float coords[4];
    // This query answers for the active unit, hence the switch to unit 1 before it and back to
    // unit 0 after it.
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coords);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(coords[0], 0.0f);
    EXPECT_EQ(coords[1], 1.0f);
}

// ---------------------------------------------------------------- loading bar
static int bar_right_edge()
{
    // The bar is 0.1 of the band tall around the band's centre row (384).
    int right = -1;
    // The last full-red column wins, so the result is the bar's right edge, or -1 when no column
    // is red. It works because loading_step clears the rest of the row to a colour without red.
    for (int x = 0; x < 1024; x++)
        if (probe_pixel(x, 384).r == 255) right = x;
    return right;
}

// Steps until the next one is number n (counted from 0).
static void step_loading_to(int n)
{
    while (loading_steps_drawn() < n) loading_step();
}

TEST_F(GlState, LoadingBarGrowsFromZeroWidthAndStopsWhenLoadingIsDone)
{
    // The step counter is kept for the whole program and not reset by the fixture. The test of
    // valid GL calls also steps the bar, so it has to run after this one.
    ASSERT_EQ(loading_steps_drawn(), 0) << "no earlier test of this program steps the bar";
    // A red window looks like a full bar, so the results of -1 and 0 after the first step prove
    // that the step cleared the window itself.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    loading_step();
    EXPECT_EQ(loading_steps_drawn(), 1);
    EXPECT_EQ(bar_right_edge(), -1) << "the first bar has zero width";
    EXPECT_EQ(probe_pixel(5, 5).r, 0) << "the whole window is cleared";

    step_loading_to(46);
    loading_step();
    EXPECT_EQ(loading_steps_drawn(), 47);
    // The width is n / 92 of the band: 1024 x 46 / 92 = 512 columns, 0 to 511.
    EXPECT_EQ(bar_right_edge(), 511) << "n = 46 reaches the middle of the band";
    // 0.1 of the 576-pixel band: about 29 rows around the centre.
    EXPECT_EQ(probe_pixel(100, 384 + 12).r, 255);
    // Rows 12 away from the centre are inside the bar and rows 17 away are outside. Column 100 is
    // well left of the edge at 511, so only the height decides.
    EXPECT_EQ(probe_pixel(100, 384 - 12).r, 255);
    EXPECT_EQ(probe_pixel(100, 384 + 17).r, 0);
    EXPECT_EQ(probe_pixel(100, 384 - 17).r, 0);

    step_loading_to(91);
    loading_step();
    // 1024 x 91 / 92 is about 1012.9, so the edge may fall on either neighbouring column. Even the
    // 92nd bar stops short of the full width.
    EXPECT_NEAR(bar_right_edge(), 1024 * 91 / 92, 1);

    loading_done = 1;
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    loading_step();
    // The step is still counted although it draws nothing, so the count follows the calls and not
    // the bars shown.
    EXPECT_EQ(loading_steps_drawn(), 92);
    // Blue also shows that the finished step skips the clear, and so leaves alone whatever picture
    // is already in the window.
    EXPECT_EQ(probe_pixel(100, 384).b, 255) << "nothing is drawn after loading is done";
    EXPECT_EQ(probe_pixel(100, 384).r, 0);
}

// ---------------------------------------------------------------- validity
TEST_F(GlState, EveryOperationIssuesOnlyValidGlCalls)
{
    // An enum the context rejects would be skipped silently and leave its state
    // behind; the program never asks, so the test does.
    while (glGetError() != GL_NO_ERROR) {
    }
    const Colour grey = {0.5f, 0.5f, 0.5f, 1.0f};
    Camera camera = camera_default(3.0f);
    // The lambdas capture nothing and so convert to plain function pointers. Colour and camera are
    // passed in for that reason, and each step uses just the argument it needs.
    struct Step {
        const char* name;
        void (*run)(const Colour*, const Camera*);
    };
    const Step steps[] = {
        {"reset_gl_state", [](const Colour*, const Camera*) { reset_gl_state(); }},
        {"reset_pass_state", [](const Colour*, const Camera*) { reset_pass_state(); }},
        {"apply_render_flags", [](const Colour*, const Camera*) { apply_render_flags(0xFFFFFFFFu); }},
        {"begin_screen_pass", [](const Colour*, const Camera*) { begin_screen_pass(RF_STENCIL_DECR | RF_ALPHA); }},
        {"fill_screen", [](const Colour* c, const Camera*) { fill_screen(c, RF_SCREEN); }},
        {"camera_apply", [](const Colour*, const Camera* cam) { camera_apply(cam); }},
        {"push/pop", [](const Colour*, const Camera*) { push_gl_state(); pop_gl_state(); }},
        {"draw_screen_quad", [](const Colour*, const Camera*) { draw_screen_quad(); }},
        {"disable_texture_units", [](const Colour*, const Camera*) { disable_texture_units(); }},
        {"clear_target", [](const Colour*, const Camera*) { clear_target(); }},
        {"loading_step", [](const Colour*, const Camera*) { loading_step(); }},
    };
    for (const Step& step : steps) {
        step.run(&grey, &camera);
        // GL keeps an error until it is read. Reading after every step ties an error to the step
        // that raised it and leaves the next one a clean start.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << step.name;
    }
    // The steps leave blending, stencil testing and screen-pass matrices behind, and the stencil
    // test in particular stays on until this reset.
    reset_gl_state();
}
