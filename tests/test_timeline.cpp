// The timeline: segment choice with its mixed-precision thresholds, the common
// fades, the grey-texture choice, and whole frames on a real llvmpipe context
// with every resource of the production loaded.
#include "core/run_state.h"
#include "core/timeline.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/precalc.h"
#include "scenes/segment_formulas.h"
#include "scenes/volume_feed.h"
#include "support/fixtures.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

std::vector<uint8_t> read_window() { return probe_pixels(WIDTH, HEIGHT, GL_RGB); }

int max_in_rows(const std::vector<uint8_t>& pixels, int first_row, int end_row)
{
    int most = 0;
    for (int row = first_row; row < end_row; row++)
        for (int i = 0; i < WIDTH * 3; i++) most = std::max<int>(most, pixels[size_t(row) * WIDTH * 3 + i]);
    return most;
}

// ---------------------------------------------------------------- pure rules
TEST(TimelineRules, SegmentChoiceWithDoubleAndFloatThresholds)
{
    const struct {
        float t;
        int segment;
    } cases[] = {
        {0.0f, 1},
        {std::nextafter(3.2f, 0.0f), 1},
        {3.2f, 2},   // the float nearest 3.2 lies above the double 3.2
        {6.7f, 2},   // the float nearest 6.7 lies below the double 6.7
        {std::nextafter(6.7f, 7.0f), 3},
        {26.0f, 3},
        {std::nextafter(36.5f, 0.0f), 3},
        {36.5f, 4},
        {65.0f, 4},
        {1000.0f, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(segment_for_position(c.t), c.segment) << "t " << c.t;
}

TEST(TimelineRules, CommonFades)
{
    const struct {
        float t, fade;
    } cases[] = {
        {0.0f, 1.0f},
        {3.15f, 0.9999981f},      // the float 3.15 is just above the double threshold
        {3.175f, 0.5f},
        {3.2f, 9.5367432e-07f},   // segment 2 has begun: almost black
        {3.225f, 0.4999981f},
        {3.25f, 1.0f},
        {36.0f, 1.0f},            // no rule yet: continuous with the frames before
        {36.25f, 0.5f},
        {36.5f, 0.0f},
        {36.625f, 0.5f},
        {36.75f, 1.0f},
        {50.0f, 1.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(common_fade(c.t, 1.0f), c.fade, 2e-6) << "t " << c.t;
}

TEST(TimelineRules, GrayTextureByTruncatedRemainder)
{
    Texture grays[6] = {};
    Texture** slots[6] = {&scene_res.tex_gray[0], &scene_res.tex_gray[1], &scene_res.tex_gray[2],
                          &scene_res.tex_gray[3], &scene_res.tex_gray[4], &scene_res.tex_gray[5]};
    Texture* saved[6];
    for (int i = 0; i < 6; i++) {
        saved[i] = *slots[i];
        *slots[i] = &grays[i];
    }
    const struct {
        double x;
        int gray;
    } cases[] = {{0.0, 1}, {5.99, 6}, {6.0, 1}, {56.12, 3}, {57.345, 4}, {76.175, 5}, {77.175, 6},
                 {-1.0, 1},   {-5.5, 1},  {-6.0, 1}, {1e12, 1}};
    for (const auto& c : cases) EXPECT_EQ(gray_texture(c.x), &grays[c.gray - 1]) << "x " << c.x;
    for (int i = 0; i < 6; i++) *slots[i] = saved[i];
}

// ---------------------------------------------------------------- whole frames
class TimelineFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fixture_gl_production(WIDTH, HEIGHT), 1);
    }

    void SetUp() override
    {
        display_settings_set_aspect(2);
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    FrameParams render(float t)
    {
        FrameParams params = timeline_render(t);
        EXPECT_EQ(rt_stack_depth(), 0) << "t " << t;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "t " << t;
        return params;
    }
};

TEST_F(TimelineFrames, EveryKindOfFrameEndsAtDepthZeroWithoutErrors)
{
    const float positions[] = {0.0f, 3.16f, 3.2f, 5.0f, 6.7f, std::nextafter(6.7f, 7.0f), 12.0f, 21.0f, 25.0f,
                               26.5f, 36.2f, 36.5f, 40.0f, 45.6f, 45.7f, 61.5f, 64.0f, 66.0f, 0.5f};
    for (float t : positions) render(t);
}

TEST_F(TimelineFrames, FinishingParametersReachThePrograms)
{
    render(29.4f);   // segment 3 with the volume: both ramps, contrast 1 + 8k
    EXPECT_NEAR(probe_uniform_f(shader_programs.distort1, "metallic"), 98.0f, 1e-4);
    EXPECT_NEAR(probe_uniform_f(shader_programs.distort1, "power"), 39.0f, 1e-4);
    EXPECT_NEAR(probe_uniform_f(shader_programs.achromatopsia, "contrast"), 3.72f, 1e-5);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.achromatopsia, "intensity"), 0.5f);
    EXPECT_NEAR(probe_uniform_f(shader_programs.raycastq3, "f"), 4.7505f, 2e-5);
    EXPECT_NEAR(probe_uniform_f(shader_programs.raycastq3, "c0", 1), -1.0869117f, 1e-6);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "steps"), 256.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "mult"), 1.0f);   // the last up step, into rt_screen_a
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.dither, "xres"), float(scene_res.rt_screen_b->width));
    EXPECT_NEAR(probe_uniform_f(shader_programs.raycastobu, "t"), 3.4f, 1e-5);

    render(61.9f);   // segment 4 graded again after 60.9
    EXPECT_NEAR(probe_uniform_f(shader_programs.distort1, "power"), 12.0f, 1e-4);
    EXPECT_NEAR(probe_uniform_f(shader_programs.distort1, "metallic"), 78.0f, 1e-4);
    EXPECT_NEAR(probe_uniform_f(shader_programs.achromatopsia, "intensity"), 0.15f, 1e-5);
    EXPECT_NEAR(probe_uniform_f(shader_programs.achromatopsia, "ofade"), 11.0f, 1e-4);
    EXPECT_NEAR(probe_uniform_f(shader_programs.dither, "steps"), float(std::pow(double(61.9f) - 36.5, 4.0)), 1.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq2, "f"), 8.0f);

    render(38.5f);   // segment 4 early: steps from the fourth power
    EXPECT_NEAR(probe_uniform_f(shader_programs.dither, "steps"), 16.0f, 1e-4);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.distort1, "metallic"), 80.0f);
}

// Which segment draws shows in the programs it sets: the float nearest 6.7 still
// draws segment 2's quad, the next float up starts segment 3's flight.
TEST_F(TimelineFrames, SegmentChangeAtTheFloatNearest6_7)
{
    glUseProgramObjectARB(shader_programs.raycastq3);
    glUniform1fARB(glGetUniformLocationARB(shader_programs.raycastq3, "f"), -1.0f);
    glUseProgramObjectARB(shader_programs.raycastq2);
    glUniform1fARB(glGetUniformLocationARB(shader_programs.raycastq2, "f"), -1.0f);
    glUseProgramObjectARB(0);
    render(6.7f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq3, "f"), -1.0f);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastq2, "f"), 8.0f);
    EXPECT_NEAR(probe_uniform_f(shader_programs.raycastq2, "c0", 0), 0.8 * std::sin(57.345 * 3.141582653589793 * 0.25), 1e-5);
    render(std::nextafter(6.7f, 7.0f));
    EXPECT_NEAR(probe_uniform_f(shader_programs.raycastq3, "f"), 5.5f, 1e-6);
}

TEST_F(TimelineFrames, NothingCarriesOverFromOneFrameToTheNext)
{
    FrameParams frame_params = render(50.0f);
    EXPECT_EQ(frame_params.second_draw, 1);
    EXPECT_EQ(frame_params.achromatopsia_on, 0);
    frame_params = render(1.0f);
    FrameParams expected = frame_params_default();
    EXPECT_EQ(frame_params.second_draw, 0);
    EXPECT_EQ(frame_params.achromatopsia_on, 1);
    EXPECT_EQ(frame_params.sharpen_on, 1);
    EXPECT_FLOAT_EQ(frame_params.distort_power, expected.distort_power);
    EXPECT_FLOAT_EQ(frame_params.distort_metallic, expected.distort_metallic);
    EXPECT_FLOAT_EQ(frame_params.fade, 1.0f);
    EXPECT_FLOAT_EQ(phase_for_position(1.0f), 55.35f);
}

// The slice counter advances only on frames that feed the volume, wraps from 127
// to 0, and the volume pass reads it after the increment.
TEST_F(TimelineFrames, VolumeFeedAdvancesAndWrapsTheSliceIndex)
{
    volume_clear(126);
    render(20.0f);   // segment 3 before 26: no feed
    EXPECT_EQ(volume_slice(), 126);
    render(27.0f);
    EXPECT_EQ(volume_slice(), 127);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastobu, "texinc"), 0.9921875f);
    render(27.04f);
    EXPECT_EQ(volume_slice(), 0);
    EXPECT_FLOAT_EQ(probe_uniform_f(shader_programs.raycastobu, "texinc"), 0.0f);
    render(40.0f);   // segment 4 leaves it alone
    EXPECT_EQ(volume_slice(), 0);
    EXPECT_EQ(scene_res.rt_down_a[0], scene_res.rt_screen_b);
    EXPECT_EQ(scene_res.rt_down_b[6], scene_res.rt_down_a[6]);
}

TEST_F(TimelineFrames, FadedFramesAreBlackOverTheWholeWindow)
{
    const float positions[] = {3.2f, 36.5f, 45.6f, 65.0f, 70.0f};   // fades of 1e-6, 0, 1e-5, 0, 0
    for (float t : positions) {
        render(t);
        std::vector<uint8_t> pixels = read_window();
        EXPECT_EQ(max_in_rows(pixels, 0, HEIGHT), 0) << "t " << t;
    }
}

// At 4:3 and 16:10 the picture fills a centred band; the bars above and below
// stay black while the band shows the picture.
TEST_F(TimelineFrames, LetterboxBarsAreBlack)
{
    const struct {
        int aspect_index, bar;   // rows of each bar, give or take the truncation
    } cases[] = {{0, 30}, {1, 12}};
    for (const auto& c : cases) {
        display_settings_set_aspect(c.aspect_index);
        double factor = display_settings.aspect_factor;
        int band_y = int((1.0 - factor) * HEIGHT * 0.5);
        int band_end = band_y + int(HEIGHT * factor);
        ASSERT_NEAR(band_y, c.bar, 1);
        render(12.0f);
        std::vector<uint8_t> pixels = read_window();
        EXPECT_EQ(max_in_rows(pixels, 0, band_y), 0) << "aspect " << c.aspect_index;
        EXPECT_EQ(max_in_rows(pixels, band_end, HEIGHT), 0) << "aspect " << c.aspect_index;
        EXPECT_GT(max_in_rows(pixels, band_y, band_end), 0) << "aspect " << c.aspect_index;
    }
}

TEST_F(TimelineFrames, WarmLeavesNoTrace)
{
    volume_clear(5);
    timeline_warm();
    EXPECT_EQ(volume_slice(), 5);
    EXPECT_EQ(rt_stack_depth(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
