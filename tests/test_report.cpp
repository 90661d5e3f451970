// Failure reporting: every text on standard error, fatal reports ending the run
// with status 1 unless FUCK_MORX is set, their clean-ups each run once, refusals
// of the command line, and a shutdown before any window exists.
#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/window.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        report_enable_boxes(0);
        test_unset_env("FUCK_MORX");
        display_settings_reset();
    }
    void TearDown() override { test_unset_env("FUCK_MORX"); }
};

TEST_F(Report, FatalEndsTheRunWithStatusOne)
{
    EXPECT_EXIT(fatal_error("Error occured while creating a window!"), ::testing::ExitedWithCode(1),
                "^kro - driftglow: Error occured while creating a window!\n$");
    EXPECT_EXIT(fatal_errorf("Your display adapter has only %i multitexturing units, and %i is needed", 3, 4),
                ::testing::ExitedWithCode(1), "has only 3 multitexturing units, and 4 is needed");
}

TEST_F(Report, OverrideMakesEveryFatalReportReturn)
{
    test_set_env("FUCK_MORX", "");   // only its presence counts, not its value
    ::testing::internal::CaptureStderr();
    fatal_error("first");
    fatal_errorf("second %s", "report");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kro - driftglow: first\nkro - driftglow: second report\n");

    // Looked up anew at every report: without it the next one ends the run.
    test_unset_env("FUCK_MORX");
    EXPECT_EXIT(fatal_error("third"), ::testing::ExitedWithCode(1), "third");
}

// A path far longer than a line keeps the reason after it, in warnings and in
// fatal reports alike.
TEST_F(Report, WarningsReturnAndLongTextsArriveWhole)
{
    ::testing::internal::CaptureStderr();
    warning_message("Error fetching address for wglChoosePixelFormatARB");
    std::string long_path = "/" + std::string(20000, 'x');
    warning_messagef("Cannot write %s: %s", long_path.c_str(), "No space left on device");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kro - driftglow: warning: Error fetching address for wglChoosePixelFormatARB\n"
                   "kro - driftglow: warning: Cannot write " + long_path + ": No space left on device\n");
    EXPECT_EXIT(fatal_errorf("Cannot read %s: %s", long_path.c_str(), "Permission denied"), ::testing::ExitedWithCode(1),
                "x: Permission denied\n$");
}

// A refused command line is one line in the program's name, and the caller goes
// on to end with its own status.
TEST_F(Report, RefusalIsOneLineAndReturns)
{
    ::testing::internal::CaptureStderr();
    refusal_message("--codec: 'mpeg9' is not h264, ffv1, av1 or vp9");
    refusal_message("--frames: '9:3' is not A:B with 0 <= A < B");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "driftglow: --codec: 'mpeg9' is not h264, ffv1, av1 or vp9\n"
                                                        "driftglow: --frames: '9:3' is not A:B with 0 <= A < B\n");
}

// Every clean-up handed to the report runs before a fatal report ends the run, in
// the order given, each once however often it was given.
TEST_F(Report, FatalReportRunsEveryCleanupOnceInOrder)
{
    void (*display)() = [] { std::fputs("display given back\n", stderr); };
    void (*unfinished)() = [] { std::fputs("unfinished file removed\n", stderr); };
    report_set_fatal_cleanup(display);
    report_set_fatal_cleanup(unfinished);
    report_set_fatal_cleanup(display);
    EXPECT_EXIT(fatal_error("Cannot load data/sky2.jpg"), ::testing::ExitedWithCode(1),
                "Cannot load data/sky2.jpg\ndisplay given back\nunfinished file removed\n$");
    // A clean-up that fails for good itself ends the run there: none runs twice.
    void (*failing)() = [] { fatal_error("Error restoring display mode"); };
    report_set_fatal_cleanup(failing);
    EXPECT_EXIT(fatal_error("Cannot load data/sky2.jpg"), ::testing::ExitedWithCode(1),
                "Cannot load data/sky2.jpg\ndisplay given back\nunfinished file removed\n"
                "kro - driftglow: Error restoring display mode\n$");
}

TEST_F(Report, ShutdownBeforeAnyWindowReleasesNothingAndWarnsNothing)
{
    for (int fullscreen : {1, 0}) {
        display_settings.fullscreen = fullscreen;
        ::testing::internal::CaptureStderr();
        shutdown_display();
        present_frame();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(final_window_id(), 0);
    }
}
