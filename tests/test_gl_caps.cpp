// Capability checks: the extension-word test, the checks on a real llvmpipe
// context, and the production refusing (or carrying on without) a feature that
// Mesa is told to hide.
#include "platform/gl_caps.h"
#include "platform/gl_entry.h"

#include "support/gl_context.h"
#include "support/process.h"

#include <gtest/gtest.h>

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

// ---------------------------------------------------------------- the real binary
struct HiddenFeatureCase {
    const char* override_list;     // MESA_EXTENSION_OVERRIDE
    std::vector<std::string> extra_args;
    int exit_status;
    const char* message;           // on standard error
};

TEST(GlCaps, MissingFeatureEndsTheRunWithItsMessage)
{
    const HiddenFeatureCase cases[] = {
        {"-GL_ARB_multitexture", {}, 1, "Your display adapter does not support the required extension GL_ARB_multitexture!"},
        {"-GL_ARB_texture_env_combine", {}, 1,
         "Your display adapter does not support the required extension  GL_ARB_texture_env_combine!"},
        {"-GL_EXT_framebuffer_object", {}, 1, "GL_EXT_framebuffer_object"},
    };
    for (const HiddenFeatureCase& c : cases) {
        SCOPED_TRACE(c.override_list);
        std::vector<std::string> argv = {DRIFTGLOW_BINARY, "--headless", "--no-dialog", "--size", "320x200"};
        argv.insert(argv.end(), c.extra_args.begin(), c.extra_args.end());
        ProcessResult r = run_process(argv, {std::string("MESA_EXTENSION_OVERRIDE=") + c.override_list, "FUCK_MORX="},
                                      60.0, DRIFTGLOW_BUILD_DIR);
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(GlCaps, AntiAliasWithoutMultisampleWarnsAndGoesOn)
{
    ProcessResult r = run_process({DRIFTGLOW_BINARY, "--headless", "--no-dialog", "--size", "320x200", "--aa", "--mute"},
                                  {"MESA_EXTENSION_OVERRIDE=-GL_ARB_multisample", "FUCK_MORX="}, 60.0,
                                  DRIFTGLOW_BUILD_DIR, 8.0, 15);
    EXPECT_EQ(r.timed_out, 0);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("Your display adapter does not support GL_ARB_multisample, FSAA is disabled"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Multisample init failed!"), std::string::npos) << r.err;
}

TEST(GlCaps, OverrideLetsTheRunContinuePastAFatalReport)
{
    // The missing extension is reported, then the run goes on as if it were there.
    ProcessResult r = run_process({DRIFTGLOW_BINARY, "--headless", "--no-dialog", "--size", "320x200", "--mute"},
                                  {"MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_env_combine", "FUCK_MORX=1"}, 60.0,
                                  DRIFTGLOW_BUILD_DIR, 8.0, 15);
    EXPECT_EQ(r.timed_out, 0);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("GL_ARB_texture_env_combine!"), std::string::npos) << r.err;
}
