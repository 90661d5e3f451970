// Shared set-up for tests.
#include "support/fixtures.h"

#include "core/run_state.h"
#include "platform/display_settings.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/precalc.h"
#include "support/env.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

// ---------------------------------------------------------------- public functions
OverrideScope::OverrideScope() { test_set_env("FUCK_MORX", "1"); }

OverrideScope::~OverrideScope() { test_unset_env("FUCK_MORX"); }

int fixture_gl_targets(int width, int height)
{
    if (!gl_test_context_open(width, height)) return 0;
    rt_init();
    return 1;
}

// Death tests re-run this binary, so the child opens its own context rather
// than sharing the parent's rasteriser threads across a fork. Without the
// override a fatal report ends the process, which is what those tests watch for.
int fixture_gl_death_tests(int width, int height)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_unset_env("FUCK_MORX");
    return fixture_gl_targets(width, height);
}

int fixture_gl_textures(int width, int height)
{
    if (!fixture_gl_targets(width, height)) return 0;
    texture_setup();
    return 1;
}

// Everything a frame of the production needs, made the way the start-up makes
// it: precalculation runs while the loading bar still shows, then loading ends.
int fixture_gl_production(int width, int height)
{
    if (!gl_test_context_open(width, height)) return 0;
    display_settings_set_aspect(2);
    rt_init();
    texture_setup();
    precalculate();
    loading_done = 1;
    return 1;
}

void GlDeathTestSuite::SetUpTestSuite() { ASSERT_EQ(fixture_gl_death_tests(1024, 768), 1); }

void GlDeathTestSuite::SetUp()
{
    display_settings_set_aspect(0);
    loading_done = 1;
}

void GlDeathTestSuite::TearDown() { display_settings_reset(); }
