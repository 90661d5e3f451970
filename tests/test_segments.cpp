// The parameter formulas of the four segments, as pure functions of the song
// position: the joins, the clamps and the values at the moments that matter.
#include "scenes/segment_formulas.h"
#include "scenes/volume_feed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SegmentFormulas, OpeningSceneTime)
{
    const struct {
        float t, scene_time;
    } cases[] = {{0.0f, 35.0f}, {3.0f, 39.1025f}, {1.0f, 36.1225f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(segment_1_scene_time(c.t), c.scene_time) << "t " << c.t;
}

TEST(SegmentFormulas, RaycastQuadC0SharesOneSineBetweenFirstAndLast)
{
    float c0[4];
    raycast_q2_c0(56.12f, c0);
    EXPECT_FLOAT_EQ(c0[3], c0[0] - 0.5f);
    for (float c : c0) EXPECT_LE(std::fabs(c), 1.3f);
    raycast_q2_c0(0.0f, c0);
    EXPECT_FLOAT_EQ(c0[0], 0.0f);
    EXPECT_FLOAT_EQ(c0[1], 0.0f);
    EXPECT_FLOAT_EQ(c0[3], -0.5f);
}

// The three pieces of z and r join at 20 and 24.4; c2 starts to swing at 24.4.
TEST(SegmentFormulas, Segment3FlightPieces)
{
    const struct {
        float t, z, r, c2;
    } cases[] = {
        {6.7f, 5.5f, 0.0f, -0.3369117f},         {20.0f, 11.9505f, 0.0f, -0.3369117f},
        {22.0f, 10.9505f, 40.0f, -0.3369117f},   {24.4f, 9.7505f, 88.0f, -0.3369117f},
        {29.4f, 4.7505f, 88.0f, -1.0869117f},    {36.4999f, -2.3494008f, 88.0f, NAN},
    };
    for (const auto& c : cases) {
        Segment3Params p = segment_3_params(c.t);
        EXPECT_NEAR(p.z, c.z, 2e-5) << "t " << c.t;
        EXPECT_NEAR(p.r, c.r, 2e-4) << "t " << c.t;
        if (!std::isnan(c.c2)) {
            EXPECT_NEAR(p.c[1], c.c2, 1e-6) << "t " << c.t;
        }
    }
    // Just past each join the next piece takes over without a jump.
    EXPECT_NEAR(segment_3_params(std::nextafter(20.0f, 30.0f)).z, 11.9505f, 1e-5);
    EXPECT_NEAR(segment_3_params(std::nextafter(24.4f, 30.0f)).z, 9.7505f, 1e-5);
    Segment3Params start = segment_3_params(6.7f);
    EXPECT_NEAR(start.c[0], -0.0801075f, 1e-6);
    EXPECT_NEAR(start.c[2], -0.0079723f, 1e-6);
    EXPECT_NEAR(start.c[3], -0.7502071f, 1e-6);
}

// The jitter's depth g falls to 0 at 16.7; from there the distortion is steady
// until the ramps of 20 and 24.4 start.
TEST(SegmentFormulas, Segment3JitterAndRamps)
{
    const struct {
        float t, g, metallic, power;
    } cases[] = {
        {10.0f, 0.67f, 2.9247291f, 3.281183f},  // inside the jitter
        {16.7f, 0.0f, 4.0f, 14.0f},             // depth spent
        {18.0f, 0.0f, 4.0f, 14.0f},
        {22.0f, 0.0f, 24.0f, 14.0f},            // metallic ramp only
        {29.4f, 0.0f, 98.0f, 39.0f},            // both ramps
    };
    for (const auto& c : cases) {
        Segment3Params p = segment_3_params(c.t);
        EXPECT_NEAR(p.g, c.g, 1e-6) << "t " << c.t;
        EXPECT_NEAR(p.distort_metallic, c.metallic, 1e-4) << "t " << c.t;
        EXPECT_NEAR(p.distort_power, c.power, 1e-4) << "t " << c.t;
    }
}

TEST(SegmentFormulas, Segment3VolumeShareAndContrast)
{
    const struct {
        float t, k, contrast;
    } cases[] = {{26.0f, 0.0f, 1.0f}, {26.5f, 0.05f, 1.4f}, {31.0f, 0.5f, 5.0f}, {36.0f, 1.0f, 9.0f},
                 {36.4f, 1.0f, 9.0f}};
    for (const auto& c : cases) {
        Segment3Params p = segment_3_params(c.t);
        EXPECT_NEAR(p.k, c.k, 1e-6) << "t " << c.t;
        EXPECT_NEAR(p.achro_contrast, c.contrast, 1e-5) << "t " << c.t;
    }
}

// The dip to black around 45.6 and the fade-out over 63..65, clamped at 0.
TEST(SegmentFormulas, Segment4Fades)
{
    const struct {
        float t, fade_in, fade;
        int second_draw;
    } cases[] = {
        {40.0f, 1.0f, 1.0f, 0},        {45.5f, 1.0f, 0.8f, 0},       {45.6f, 1.0f, 1.2207031e-05f, 0},
        {45.65f, 1.0f, 0.4f, 1},       {45.725f, 1.0f, 1.0f, 1},     {36.6f, 0.4f, 0.4f, 0},
        {64.0f, 1.0f, 0.5f, 1},        {65.0f, 1.0f, 0.0f, 1},       {70.0f, 1.0f, 0.0f, 1},
    };
    for (const auto& c : cases) {
        Segment4Params p = segment_4_params(c.t, phase_for_position(c.t), c.fade_in);
        EXPECT_NEAR(p.fade, c.fade, 2e-5) << "t " << c.t;
        EXPECT_EQ(p.second_draw, c.second_draw) << "t " << c.t;
    }
}

TEST(SegmentFormulas, Segment4LayersHoldAfter60_5WhileTheZoomMoves)
{
    Segment4Params before = segment_4_params(60.0f, phase_for_position(60.0f), 1.0f);
    EXPECT_FLOAT_EQ(before.L, phase_for_position(60.0f));
    Segment4Params a = segment_4_params(61.0f, phase_for_position(61.0f), 1.0f);
    Segment4Params b = segment_4_params(62.0f, phase_for_position(62.0f), 1.0f);
    EXPECT_FLOAT_EQ(a.L, 76.175f);
    EXPECT_FLOAT_EQ(b.L, 76.175f);
    EXPECT_NE(a.b, b.b);
    EXPECT_NEAR(b.b, 12.428648f, 1e-4);
    EXPECT_NEAR(std::pow(1.0 - std::fmod(double(b.L), 1.0), 2.5), 0.618, 1e-3);
}

TEST(SegmentFormulas, Segment4GradingAfter60_9)
{
    Segment4Params early = segment_4_params(60.0f, 76.0f, 1.0f);
    EXPECT_EQ(early.achromatopsia_on, 0);
    EXPECT_FLOAT_EQ(early.distort_power, 14.0f);
    EXPECT_FLOAT_EQ(early.distort_metallic, 80.0f);
    Segment4Params late = segment_4_params(61.9f, 76.665f, 1.0f);
    EXPECT_EQ(late.achromatopsia_on, 1);
    EXPECT_NEAR(late.distort_power, 12.0f, 1e-4);
    EXPECT_NEAR(late.distort_metallic, 78.0f, 1e-4);
    EXPECT_NEAR(late.achro_intensity, 0.15f, 1e-5);
    EXPECT_NEAR(late.achro_ofade, 11.0f, 1e-4);
}

// q falls with the fourth power from 61, is held at 0.015, and rises again once
// its base turns negative after 65 (hidden by the zero fade).
TEST(SegmentFormulas, Segment4LayerAlpha)
{
    const struct {
        float t, q, la;
    } cases[] = {
        {60.0f, 1.0f, 1.0f},
        {61.5f, 0.58618164f, 0.5861755f},
        {64.9f, 0.015f, NAN},
        {66.0f, 0.015f, NAN},
        {70.0f, 2.4414062f, NAN},
    };
    for (const auto& c : cases) {
        Segment4Params p = segment_4_params(c.t, phase_for_position(c.t), 1.0f);
        EXPECT_NEAR(p.q, c.q, 1e-6) << "t " << c.t;
        if (!std::isnan(c.la)) EXPECT_NEAR(p.la, c.la, 1e-6) << "t " << c.t;
        else EXPECT_NEAR(p.la, c.q, 0.0101) << "t " << c.t;
    }
}

TEST(SegmentFormulas, Segment4PyramidSteps)
{
    const struct {
        float t, steps;
    } cases[] = {{36.5f, 0.75f}, {37.4f, 0.75f}, {37.5f, 1.0f}, {38.5f, 16.0f}, {39.5f, 81.0f}};
    for (const auto& c : cases) {
        Segment4Params p = segment_4_params(c.t, phase_for_position(c.t), 1.0f);
        EXPECT_NEAR(p.steps, c.steps, 1e-4) << "t " << c.t;
    }
}

TEST(SegmentFormulas, VolumeFeedAlphaStaysNearOne)
{
    for (float t = 26.0f; t < 36.5f; t += 0.37f) {
        float a = volume_feed_alpha(t);
        EXPECT_GE(a, 0.95f);
        EXPECT_LE(a, 1.05f);
    }
    EXPECT_NE(volume_feed_alpha(27.0f), volume_feed_alpha(28.0f));
}

}  // namespace
