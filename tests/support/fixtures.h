// Shared set-up for tests: a GL context brought to the state a group of tests
// starts from, a scope in which fatal reports return, and a list that keeps
// objects made for the whole process reachable for the leak checker.
#pragma once

#include <gtest/gtest.h>

// ---------------------------------------------------------------- records
// Sets FUCK_MORX for one scope, so that a fatal report returns instead of exiting.
struct OverrideScope {
    OverrideScope();    // sets FUCK_MORX=1
    ~OverrideScope();   // removes FUCK_MORX again
};

// A suite of GL tests, death tests among them, on the shared 1024 x 768 context
// with render targets ready: each test starts at 4:3 with loading over, and the
// display settings are back at their values at load after it.
class GlDeathTestSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();   // fixture_gl_death_tests(1024, 768)
    void SetUp() override;          // 4:3, loading over
    void TearDown() override;       // display_settings_reset
};

// ---------------------------------------------------------------- GL set-up (each returns 1 once the context is open)
int fixture_gl_targets(int width, int height);      // context, then rt_init
int fixture_gl_death_tests(int width, int height);  // the same for a suite with death tests, fatal reports ending the process
int fixture_gl_textures(int width, int height);     // context, rt_init, texture_setup
int fixture_gl_production(int width, int height);   // 16:9, rt_init, texture_setup, precalculate, loading over
