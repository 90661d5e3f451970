// Failure reporting: every text on standard error, fatal reports ending the run
// with status 1 unless FUCK_MORX is set, and a shutdown before any window exists.
#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        report_enable_boxes(0);
        unsetenv("FUCK_MORX");
        display_settings_reset();
    }
    void TearDown() override { unsetenv("FUCK_MORX"); }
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
    setenv("FUCK_MORX", "", 1);   // only its presence counts, not its value
    ::testing::internal::CaptureStderr();
    fatal_error("first");
    fatal_errorf("second %s", "report");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kro - driftglow: first\nkro - driftglow: second report\n");

    // Looked up anew at every report: without it the next one ends the run.
    unsetenv("FUCK_MORX");
    EXPECT_EXIT(fatal_error("third"), ::testing::ExitedWithCode(1), "third");
}

TEST_F(Report, WarningsReturnAndLongTextIsCut)
{
    ::testing::internal::CaptureStderr();
    warning_message("Error fetching address for wglChoosePixelFormatARB");
    std::string long_text(REPORT_BUFFER_SIZE + 500, 'x');
    warning_messagef("%s", long_text.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string first = "kro - driftglow: warning: Error fetching address for wglChoosePixelFormatARB\n";
    ASSERT_EQ(err.substr(0, first.size()), first);
    std::string second = err.substr(first.size());
    EXPECT_EQ(second, "kro - driftglow: warning: " + std::string(REPORT_BUFFER_SIZE - 1, 'x') + "\n");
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
