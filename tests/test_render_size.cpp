// Render sizes on a real llvmpipe context with every resource loaded: full
// detail gives the ray casts targets of the picture's own size, and the live
// scale gives the frame's targets new storage in place, so every frame still
// draws through them and scale 1 draws today's pixels again.
#include "core/run_state.h"
#include "core/timeline.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/precalc.h"
#include "support/files.h"
#include "support/gl_context.h"
#include "support/gl_probe.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The production loaded at a picture size, with or without full detail.
void load_production(int width, int height, int full_detail)
{
    ASSERT_TRUE(gl_test_context_open(width, height));
    display_settings_set_aspect(2);
    rt_init();
    texture_setup();
    precalc_set_full_detail(full_detail);
    precalculate();
    loading_done = 1;
}

// Pixels of the ray-cast target that the pass drew (alpha above zero) outside
// its lower-left 640 x 360.
int drawn_beyond_default(const RenderTarget* target)
{
    rt_push(const_cast<RenderTarget*>(target));
    std::vector<uint8_t> rgba = probe_pixels(target->width, target->height, GL_RGBA);
    rt_pop();
    int drawn = 0;
    for (int y = 0; y < target->height; y++)
        for (int x = 0; x < target->width; x++)
            drawn += (x >= 640 || y >= 360) && rgba[(size_t(y) * target->width + x) * 4 + 3] > 0;
    return drawn;
}

double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); i++) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

class RenderSizeFiles : public FolderTest {};

}  // namespace

TEST(RenderSize, FullDetailDrawsTheRayCastsAtThePictureSize)
{
    load_production(1920, 1080, 1);
    for (const RenderTarget* target : {scene_res.rt_wide_a, scene_res.rt_wide_b}) {
        EXPECT_EQ(target->width, 1920);
        EXPECT_EQ(target->height, 1080);
    }
    EXPECT_EQ(scene_res.rt_screen_a->width, 1920);
    timeline_render(5.0f);   // the ray-cast quads: the object fills the middle of the target
    EXPECT_GT(drawn_beyond_default(scene_res.rt_wide_a), 100000)
        << "the pass covers the whole target, not 640 x 360 of it";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RenderSize, ByDefaultTheRayCastsStayAt640x360)
{
    load_production(1920, 1080, 0);
    for (const RenderTarget* target : {scene_res.rt_wide_a, scene_res.rt_wide_b}) {
        EXPECT_EQ(target->width, 640);
        EXPECT_EQ(target->height, 360);
    }
    timeline_render(5.0f);
    EXPECT_EQ(drawn_beyond_default(scene_res.rt_wide_a), 0);
}

TEST(RenderSize, ScaleGivesThePictureTargetsNewStorageInPlace)
{
    const int width = 640, height = 360;
    load_production(width, height, 0);
    RenderTarget* frame = scene_res.rt_screen_a;
    uint32_t texture = frame->colour_texture, framebuffer = frame->framebuffer;
    timeline_render(22.0f);
    std::vector<uint8_t> full = probe_pixels(width, height, GL_RGB);

    picture_targets_scale(0.5f);
    EXPECT_EQ(scene_res.rt_screen_a, frame);
    EXPECT_EQ(frame->colour_texture, texture);
    EXPECT_EQ(frame->framebuffer, framebuffer);
    const struct {
        const RenderTarget* target;
        int width, height;
    } sizes[] = {
        {scene_res.rt_screen_a, 320, 180}, {scene_res.rt_screen_b, 320, 180}, {scene_res.rt_screen_c, 320, 180},
        {scene_res.rt_down_a[1], 160, 90}, {scene_res.rt_down_b[1], 160, 90}, {scene_res.rt_down_a[6], 5, 2},
        {scene_res.rt_down_b[6], 5, 2},    {scene_res.rt_wide_a, 320, 180},   {scene_res.rt_wide_b, 320, 180},
        {scene_res.rt_small, 128, 128},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(s.target->width, s.width);
        EXPECT_EQ(s.target->height, s.height);
    }
    timeline_render(22.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> half = probe_pixels(width, height, GL_RGB);
    EXPECT_NE(half, full) << "drawn smaller and enlarged";
    EXPECT_LT(mean_difference(half, full), 12.0) << "still the same picture";

    // The volume feed copies a 128 x 128 corner of the frame: no side goes below it.
    picture_targets_scale(0.25f);
    EXPECT_EQ(scene_res.rt_screen_a->width, 160);
    EXPECT_EQ(scene_res.rt_screen_a->height, 128);

    picture_targets_scale(1.0f);
    EXPECT_EQ(scene_res.rt_screen_a->width, width);
    EXPECT_EQ(scene_res.rt_wide_a->width, 640);
    EXPECT_EQ(scene_res.rt_wide_b->height, 360);
    EXPECT_EQ(scene_res.rt_down_b[6]->height, height >> 6);
    timeline_render(22.0f);
    EXPECT_EQ(probe_pixels(width, height, GL_RGB), full) << "back at scale 1, today's pixels";
}

// At a picture of the default ray-cast size, full detail changes no pixel.
TEST_F(RenderSizeFiles, FullDetailAtTheDefaultSizeChangesNothing)
{
    const std::string at = "5,12,30";
    for (const char* run : {"default", "full"}) {
        std::vector<std::string> args = {"--headless", "--size", "640x360", "--aspect", "16:9",
                                         "--shots", (dir / run).string(), "--at", at};
        if (std::string(run) == "full") args.push_back("--full-detail");
        ProcessResult result = run_driftglow(args, {}, 300.0);
        ASSERT_EQ(result.exit_status, 0) << run << "\n" << result.err;
    }
    for (const char* file : {"at_5.000.png", "at_12.000.png", "at_30.000.png"}) {
        std::vector<uint8_t> plain = read_file_bytes(dir / "default" / file);
        ASSERT_FALSE(plain.empty()) << file;
        EXPECT_EQ(read_file_bytes(dir / "full" / file), plain) << file;
    }
}
