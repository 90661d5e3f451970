// Capability checks: the extension-word test, the checks on a real llvmpipe
// context, and the production refusing (or carrying on without) a feature that
// Mesa is told to hide.
#include "platform/gl_caps.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "platform/window.h"
#include "render/render_target.h"

#include "support/gl_context.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

struct ExtensionCase {
    const char* extensions;
    const char* name;
    int found;
};

TEST(ExtensionList, MatchesWholeWordsOnly)
{
    const ExtensionCase cases[] = {
        {"GL_ARB_multitexture GL_EXT_abgr", "GL_ARB_multitexture", 1},
        {"GL_EXT_abgr GL_ARB_multitexture", "GL_ARB_multitexture", 1},    // last word, no trailing blank
        {"GL_EXT_abgr GL_ARB_multitexture ", "GL_ARB_multitexture", 1},   // last word, trailing blank
        {"GL_ARB_multitexture_extra GL_EXT_abgr", "GL_ARB_multitexture", 0},   // a prefix of a longer word
        {"GL_EXT_abgr GL_ARB_multitexture_extra", "GL_ARB_multitexture", 0},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},               // a suffix of a longer word
        {"GL_ARB_multi", "GL_ARB_multitexture", 0},                         // a longer name than the word
        {"GL_EXT_abgr  GL_ARB_multisample", "GL_ARB_multisample", 1},      // double blank: an empty word between
        {"", "GL_ARB_multitexture", 0},
        {nullptr, "GL_ARB_multitexture", 0},
        {"GL_EXT_abgr", nullptr, 0},
        {"GL_EXT_abgr ", "", 0},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(std::string(c.extensions ? c.extensions : "(null)") + " / " + (c.name ? c.name : "(null)"));
        EXPECT_EQ(extension_list_has(c.extensions, c.name), c.found);
    }
}

TEST(GlCaps, RealContextHasWhatTheRendererNeeds)
{
    ASSERT_EQ(gl_test_context_open(), 1);
    EXPECT_EQ(has_gl_extension("GL_ARB_multitexture"), 1);
    EXPECT_EQ(has_gl_extension("GL_ARB_texture_env_combine"), 1);
    EXPECT_EQ(has_gl_extension("GL_ARB_multitexture_bogus"), 0);
    EXPECT_EQ(has_gl_extension(nullptr), 0);
    // Fetching a group fills every pointer of it; a name outside the table is refused.
    EXPECT_EQ(gl_entry_fetch_group(GL_ENTRY_MULTITEXTURE), 1);
    EXPECT_NE(gl_entry_glMultiTexCoord4fARB, nullptr);
    EXPECT_EQ(gl_entry_fetch("glTexImage3D"), 1);
    EXPECT_EQ(gl_entry_fetch("glNotAnEntryPointOfOurs"), 0);
    // An alpha channel is there: the check returns instead of ending the test.
    check_framebuffer_alpha();
    GLint alpha = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    EXPECT_EQ(alpha, 8);
}

// ---------------------------------------------------------------- a driver without a feature
// Mesa keeps most of these extensions switched on whatever it is told, so the
// checks read a string that lacks exactly one of them.
static const char* fake_extensions = "";
static const char* fake_extension_source() { return fake_extensions; }

static void start_checks(const char* extensions, int antialias)
{
    report_enable_boxes(0);
    unsetenv("FUCK_MORX");
    if (!platform_video_init(1)) std::_Exit(90);
    display_settings.fullscreen = 0;
    display_settings.mode_number = -1;
    display_settings.antialias = antialias;
    platform_override_mode(320, 200);
    if (!create_window(0, 16, "kro - driftglow", 0, 0)) std::_Exit(91);
    fake_extensions = extensions;
    gl_extension_source = fake_extension_source;
    check_gl_capabilities();
    rt_init();
}

struct MissingCase {
    const char* extensions;
    const char* message;   // a regular expression: these texts hold no special characters
};

TEST(GlCapsDeathTest, EachMissingFeatureEndsTheRunWithItsOwnMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MissingCase cases[] = {
        {"GL_EXT_abgr GL_ARB_texture_env_combine GL_EXT_framebuffer_object GL_ARB_multitexture_x",
         "Your display adapter does not support the required extension GL_ARB_multitexture!"},
        {"GL_ARB_multitexture GL_ARB_texture_env_combine_x GL_EXT_framebuffer_object",
         "Your display adapter does not support the required extension  GL_ARB_texture_env_combine!"},
        {"GL_ARB_multitexture GL_ARB_texture_env_combine", "GL_EXT_framebuffer_object not supported"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(start_checks(c.extensions, 0), ::testing::ExitedWithCode(1), c.message);
    }
    // With everything there the checks and the render-target layer pass.
    EXPECT_EXIT({ start_checks("GL_ARB_multitexture GL_ARB_texture_env_combine GL_EXT_framebuffer_object", 0); std::_Exit(0); },
                ::testing::ExitedWithCode(0), "^$");
}

// ---------------------------------------------------------------- the real binary
TEST(GlCaps, RealDriverWithoutMultitextureEndsTheRun)
{
    ProcessResult r = run_process({DRIFTGLOW_BINARY, "--headless", "--no-dialog", "--size", "320x200"},
                                  {"MESA_EXTENSION_OVERRIDE=-GL_ARB_multitexture", "FUCK_MORX="}, 60.0, DRIFTGLOW_BUILD_DIR);
    EXPECT_EQ(r.timed_out, 0);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("kro - driftglow: Your display adapter does not support the required extension GL_ARB_multitexture!\n"),
              std::string::npos) << r.err;
}

TEST(GlCaps, OverrideCarriesOnAndAntiAliasFallsBackWithAWarning)
{
    // Told to hide GL_ARB_multisample, this Mesa hides every extension it cannot
    // switch off: under the override each fatal report returns, the run warns
    // about FSAA, goes on without it and ends cleanly.
    // The warning comes as the context is made; the run is stopped once it has
    // said so, wherever it is by then.
    SignalPoint warned;
    warned.err_has = "FSAA is disabled";
    ProcessResult r = run_driftglow_signalled({"--headless", "--no-dialog", "--size", "320x200", "--aa", "--mute"},
                                              {"MESA_EXTENSION_OVERRIDE=-GL_ARB_multisample", "FUCK_MORX=1"}, 120.0, warned, SIGTERM);
    EXPECT_EQ(r.signalled, 1) << r.err;
    EXPECT_EQ(r.timed_out, 0);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: Your display adapter does not support GL_ARB_multisample, FSAA is disabled"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Multisample init failed!"), std::string::npos) << r.err;
}
