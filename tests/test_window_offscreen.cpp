// Display modes, the two window stages and shutdown on SDL's offscreen driver:
// a real llvmpipe context, no X server.
#include "platform/display_settings.h"
#include "platform/gl_caps.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "platform/window.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// ---------------------------------------------------------------- helpers
// A windowed start at the given size with anti-aliasing asked for.
static int open_antialiased_window(int width, int height)
{
    display_settings_reset();
    display_settings.fullscreen = 0;
    display_settings.mode_number = -1;
    display_settings.antialias = 1;
    platform_override_mode(width, height);
    return create_window(0, 16, "kro - driftglow", 0, 0);
}

class OffscreenWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report_enable_boxes(0);
        unsetenv("FUCK_MORX");
        ASSERT_EQ(platform_video_init(1), 1);
    }
};

struct QualifyCase {
    DisplayMode mode;
    int any_size;
    int qualifies;
};

TEST_F(OffscreenWindow, ModeQualifiesBySizeAndBits)
{
    const QualifyCase cases[] = {
        {{640, 400, 32, 60, ""}, 0, 1},
        {{639, 480, 32, 60, ""}, 0, 0},
        {{800, 399, 32, 60, ""}, 0, 0},
        {{8000, 8000, 32, 0, ""}, 0, 1},
        {{8001, 600, 32, 0, ""}, 0, 0},
        {{1024, 768, 24, 60, ""}, 0, 0},
        {{320, 200, 32, 60, ""}, 1, 1},   // any size, but still 32 bits
        {{320, 200, 16, 60, ""}, 1, 0},
        {{0, 0, 0, 0, ""}, 1, 0},         // the offscreen driver's placeholder
    };
    for (const QualifyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode.width << "x" << c.mode.height << "x" << c.mode.bits_per_pixel);
        EXPECT_EQ(display_mode_qualifies(&c.mode, c.any_size), c.qualifies);
    }
}

TEST_F(OffscreenWindow, EnumerationGivesTheDesktopForMinusOne)
{
    DisplayMode mode;
    ASSERT_EQ(enumerate_display_mode(-1, &mode), 1);
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(mode.height, 768);
    EXPECT_EQ(mode.bits_per_pixel, 32);
    EXPECT_EQ(enumerate_display_mode(-2, &mode), 0);
    EXPECT_EQ(enumerate_display_mode(1000, &mode), 0);
    // The driver lists only a 0 x 0 placeholder: nothing qualifies.
    EXPECT_EQ(first_qualifying_mode(), -1);
    EXPECT_EQ(find_mode_of_size(1024, 768), -1);
    // Nor can a window be opened in it: the start-up reports instead of a 0 x 0 window.
    display_settings_reset();
    display_settings.mode_number = 0;
    EXPECT_EQ(create_window(0, 16, "kro - driftglow", 0, 0), 0);
    display_settings_reset();
}

TEST_F(OffscreenWindow, TwoStagesEndInAMultisampledFinalWindow)
{
    present_frame();   // no final window yet: nothing to swap, nothing to crash
    EXPECT_EQ(final_window_id(), 0);

    ASSERT_EQ(open_antialiased_window(320, 200), 1);
    EXPECT_EQ(display_settings.width, 320);
    EXPECT_EQ(display_settings.height, 200);
    EXPECT_EQ(format_chooser_available(), 1);
    EXPECT_EQ(final_window_id(), 0);   // only the preliminary window so far

    check_gl_capabilities();
    EXPECT_NE(final_window_id(), 0);
    EXPECT_EQ(display_settings.antialias, 1);
    EXPECT_NE(gl_entry_glActiveTextureARB, nullptr);
    EXPECT_NE(gl_entry_glCopyTexSubImage3D, nullptr);

    EXPECT_EQ(probe_int(GL_SAMPLES), 4);
    EXPECT_EQ(probe_int(GL_ALPHA_BITS), 8);
    EXPECT_GE(probe_int(GL_DEPTH_BITS), 16);
    EXPECT_EQ(probe_int(GL_STENCIL_BITS), 0);
    Viewport viewport = probe_viewport();
    EXPECT_EQ(viewport.width, 320);   // the drawable is exactly the chosen size
    EXPECT_EQ(viewport.height, 200);
    check_framebuffer_alpha();

    // A cleared, presented frame reads back as drawn.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(probe_pixel(10, 10).g, 255);
    present_frame();

    shutdown_display();
    EXPECT_EQ(final_window_id(), 0);
    present_frame();     // after shutdown as well
    shutdown_display();  // a second shutdown finds nothing left to release
    platform_override_mode(0, 0);
}

static const char* extensions_without_multisample()
{
    return "GL_ARB_multitexture GL_ARB_texture_env_combine GL_EXT_framebuffer_object GL_ARB_multisample_x";
}

TEST_F(OffscreenWindow, AntiAliasWithoutMultisampleWarnsAndUsesThePlainFormat)
{
    ASSERT_EQ(open_antialiased_window(256, 128), 1);

    GlExtensionSource real_source = gl_extension_source;
    gl_extension_source = extensions_without_multisample;
    ::testing::internal::CaptureStderr();
    check_gl_capabilities();
    std::string err = ::testing::internal::GetCapturedStderr();
    gl_extension_source = real_source;

    EXPECT_EQ(err, "kro - driftglow: warning: Your display adapter does not support GL_ARB_multisample, FSAA is disabled\n");
    EXPECT_EQ(display_settings.antialias, 0);
    ASSERT_NE(final_window_id(), 0);
    GLint sample_buffers = -1, alpha = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sample_buffers);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    EXPECT_EQ(sample_buffers, 0);
    EXPECT_EQ(alpha, 8);
    shutdown_display();
    platform_override_mode(0, 0);
}
