// The display-settings record: its values at load and the aspect choices with
// the share of the height that the letterboxed picture fills.
#include "platform/display_settings.h"

#include <gtest/gtest.h>

TEST(DisplaySettings, ValuesAtLoad)
{
    display_settings_reset();
    EXPECT_EQ(display_settings.width, 1024);
    EXPECT_EQ(display_settings.height, 768);
    EXPECT_EQ(display_settings.fullscreen, 1);
    EXPECT_EQ(display_settings.loop, 0);
    EXPECT_EQ(display_settings.antialias, 0);
    EXPECT_EQ(display_settings.mode_number, -1);
    EXPECT_EQ(display_settings.adaptive_scale, 1);
    EXPECT_EQ(display_settings.aspect_ratio, 1.2f);
    EXPECT_EQ(display_settings.aspect_factor, 0.75f);
}

struct AspectCase {
    int index;
    float ratio;
    float factor;
};

TEST(DisplaySettings, AspectChoicesGiveExactFactors)
{
    const AspectCase cases[] = {
        {0, 1.3333334f, 0.75f},
        {1, 1.6f, 0.90000004f},   // 1.6f divided in double: the float just above 0.9
        {2, 1.7777778f, 1.0f},   // exactly the whole height
        {7, 1.2f, 0.675f},       // not a choice: the ratio stays, the factor follows it
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.index);
        display_settings_reset();
        display_settings_set_aspect(c.index);
        EXPECT_EQ(display_settings.aspect_ratio, c.ratio);
        EXPECT_EQ(display_settings.aspect_factor, c.factor);
    }
    display_settings_reset();
}

// A size's shape picks the aspect nearest it, by ratio.
TEST(DisplaySettings, NearestAspectOfASize)
{
    const struct { int width, height, aspect; } cases[] = {
        {640, 480, 0}, {1024, 768, 0}, {16, 16, 0}, {16, 240, 0},      // square and taller: 4:3
        {1280, 800, 1}, {1440, 900, 1}, {700, 432, 1},                  // 16:10
        {640, 360, 2}, {1920, 1080, 2}, {320, 32, 2}, {160, 90, 2},     // 16:9 and wider
        {1460, 1000, 0}, {1470, 1000, 1},                               // either side of the middle of 4:3 and 16:10
    };
    for (const auto& c : cases) EXPECT_EQ(display_aspect_nearest(c.width, c.height), c.aspect) << c.width << "x" << c.height;
}
