// The production's window as a viewer meets it, on a private X server: its title
// and drawable size, and the ways to end the run (Escape, closing the window).
#include "support/files.h"
#include "support/process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Only ends a run that hangs: a wait for its window ends when the window shows or
// the run has ended, so a slow machine (a sanitizer build beside other tests) only
// makes it slower.
static constexpr double RUN_LIMIT_SECONDS = 300.0;

class XvfbWindow : public ::testing::Test {
protected:
    XvfbServer server{0, ""};
    std::atomic<int> ended{0};   // the run started last has ended

    void SetUp() override { ASSERT_EQ(xvfb_start(&server, 1280, 1024), 1) << "Xvfb did not start"; }
    void TearDown() override { xvfb_stop(&server); }

    // No sound card on test machines; no dialog and so no box in any test.
    std::vector<std::string> env() const { return xvfb_client_env(&server); }

    ProcessResult xdotool(const std::vector<std::string>& args) const { return xvfb_xdotool(&server, args); }

    // The visible window whose title is exactly the production's, or 0 once the run ended without one.
    unsigned long wait_for_window() const
    {
        return xvfb_wait_for_window(&server, "kro - driftglow", RUN_LIMIT_SECONDS, &ended);
    }

    std::thread start_binary(const std::vector<std::string>& args, ProcessResult* result)
    {
        return xvfb_start_driftglow(&server, args, RUN_LIMIT_SECONDS, result, &ended);
    }
};

TEST_F(XvfbWindow, WindowedRunHasTheTitleAndSizeAndEndsOnEscape)
{
    ProcessResult run;
    std::thread runner = start_binary({"--no-dialog", "--windowed", "--size", "640x360"}, &run);
    unsigned long window = wait_for_window();
    if (window) {
        ProcessResult geometry = xdotool({"getwindowgeometry", std::to_string(window)});
        EXPECT_NE(geometry.out.find("Geometry: 640x360"), std::string::npos) << geometry.out;
        ProcessResult name = xdotool({"getwindowname", std::to_string(window)});
        EXPECT_EQ(name.out, "kro - driftglow\n");
        // Exactly one visible window: the preliminary one is never shown.
        ProcessResult all = xdotool({"search", "--onlyvisible", "--name", "."});
        EXPECT_EQ(all.out, std::to_string(window) + "\n");
        xvfb_press_key(&server, window, "Escape");
    }
    runner.join();
    ASSERT_NE(window, 0u) << run.err;
    EXPECT_EQ(run.timed_out, 0);
    EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST_F(XvfbWindow, ClosingTheWindowEndsTheRun)
{
    ProcessResult run;
    std::thread runner = start_binary({"--no-dialog", "--windowed", "--size", "320x240"}, &run);
    unsigned long window = wait_for_window();
    if (window) {
        EXPECT_EQ(xvfb_close_window(&server, window), 1);
    }
    runner.join();
    ASSERT_NE(window, 0u) << run.err;
    EXPECT_EQ(run.timed_out, 0);
    EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST_F(XvfbWindow, FullScreenTakesTheModeAndRefusesOtherSizes)
{
    // The server's one mode is 1280 x 1024: full screen covers it exactly.
    ProcessResult run;
    std::thread runner = start_binary({"--no-dialog", "--fullscreen", "--size", "1280x1024"}, &run);
    unsigned long window = wait_for_window();
    if (window) {
        ProcessResult geometry = xdotool({"getwindowgeometry", std::to_string(window)});
        EXPECT_NE(geometry.out.find("Geometry: 1280x1024"), std::string::npos) << geometry.out;
        xvfb_press_key(&server, window, "Escape");
    }
    runner.join();
    ASSERT_NE(window, 0u) << run.err;
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err.find("Error restoring display mode"), std::string::npos) << run.err;

    // A size the display does not list cannot be had in full screen.
    ProcessResult refused = run_driftglow({"--no-dialog", "--fullscreen", "--size", "800x600"}, env(), RUN_LIMIT_SECONDS);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("No display mode of 800 x 600"), std::string::npos) << refused.err;
}

// A fatal error in a windowed run without the dialog ends it with the failure's
// status, names the file and leaves no window behind: such a run shows no box,
// so nothing waits for a viewer.
TEST_F(XvfbWindow, AFatalErrorEndsAWindowedRunWithoutABox)
{
    std::filesystem::path root = data_root_without_soundtrack("fatal");

    ProcessResult run = run_driftglow({"--no-dialog", "--windowed", "--size", "320x240", "--data", root.string()}, env(),
                                      RUN_LIMIT_SECONDS);
    std::filesystem::remove_all(root);
    EXPECT_EQ(run.timed_out, 0) << "the run waited for something after the failure";
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("driftglow_v09.mp3"), std::string::npos) << run.err;
    EXPECT_EQ(xdotool({"search", "--name", "^kro - driftglow$"}).out, "") << "a window outlived the run";
}

// A display without OpenGL: the window cannot be made, and the message keeps its
// own words with SDL's reason after them.
TEST(XvfbWithoutGl, AWindowThatCannotBeMadeSaysWhy)
{
    XvfbServer server{0, ""};
    ASSERT_EQ(xvfb_start(&server, 1280, 1024, 0), 1) << "Xvfb did not start";
    ProcessResult run = run_driftglow({"--no-dialog", "--windowed", "--size", "320x240"}, xvfb_client_env(&server), RUN_LIMIT_SECONDS);
    xvfb_stop(&server);
    EXPECT_EQ(run.timed_out, 0);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    size_t said = run.err.find("kro - driftglow: Error occured while creating a window! (SDL: ");
    if (said == std::string::npos) said = run.err.find("kro - driftglow: Did not find any suitable pixelformats");
    ASSERT_NE(said, std::string::npos) << run.err;
    size_t reason = run.err.find("(SDL: ", said);
    ASSERT_NE(reason, std::string::npos) << "no reason after the message: " << run.err;
    EXPECT_GT(run.err.find(")\n", reason), reason + 6) << "an empty reason: " << run.err;
}
