// The settings dialog as a viewer meets it: the real binary on a private X
// server, driven with xdotool. Return runs the production, Exit ends the process
// before any production window exists, a fatal box still gives way to a quit
// signal, and without a display the start fails with a clear message.
#include "platform/report.h"
#include "platform/settings_dialog.h"
#include "support/files.h"
#include "support/process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A wait for a window ends when it shows or when the run has ended; these limits
// only end a run that hangs, so a machine whose cores are busy with other work
// only makes the tests slower.
static constexpr double RUN_LIMIT_SECONDS = 300.0;
static constexpr double BOX_RUN_LIMIT_SECONDS = 400.0;   // loading in the sanitizer build, then the box
// The Exit button's centre in the dialog: (142 + 17, 103 + 7.5) dialog units, a
// unit being 1.5 x 1.625 pixels, plus the dialog's border.
static constexpr int EXIT_X = 243, EXIT_Y = 184;

class DialogOnXvfb : public ::testing::Test {
protected:
    XvfbServer server{0, ""};

    void SetUp() override { ASSERT_EQ(xvfb_start(&server, 1280, 1024), 1) << "Xvfb did not start"; }
    void TearDown() override { xvfb_stop(&server); }

    ProcessResult xdotool(const std::vector<std::string>& args) const { return xvfb_xdotool(&server, args); }

    std::atomic<int> ended{0};   // the run started last has ended

    unsigned long wait_for(const std::string& title) const
    {
        return xvfb_wait_for_window(&server, title, BOX_RUN_LIMIT_SECONDS, &ended);
    }

    std::thread start_binary(const std::vector<std::string>& args, ProcessResult* result,
                             double limit_seconds = RUN_LIMIT_SECONDS)
    {
        return xvfb_start_driftglow(&server, args, limit_seconds, result, &ended);
    }

    // Waits for the dialog (*dialog, 0 when it never showed), types `keys` into it
    // and returns the production window they lead to, or 0.
    unsigned long answer_dialog(const std::vector<std::string>& keys, unsigned long* dialog) const
    {
        *dialog = wait_for("MORX");
        if (!*dialog) return 0;
        std::string id = std::to_string(*dialog);
        // Typed as a keyboard types, to the window that has the focus: keys sent
        // to the dialog's window itself once left a run on a loaded machine
        // sitting in the dialog.
        xdotool({"windowfocus", "--sync", id});
        std::vector<std::string> typing = {"key"};
        typing.insert(typing.end(), keys.begin(), keys.end());
        xdotool(typing);
        return wait_for("kro - driftglow");
    }
};

// Return runs the production with what the dialog shows; seven presses of Tab
// reach Full detail, Space picks it and Return runs with it. Either way the
// dialog is gone once the production shows, and Escape ends the run. (That the
// pick reaches the settings is the dialog's own test, which reads the buttons.)
TEST_F(DialogOnXvfb, KeysRunTheProductionAndEscapeEndsIt)
{
    struct Answer {
        const char* what;
        std::vector<std::string> keys;
    };
    const Answer answers[] = {
        {"Return", {"Return"}},
        {"Full detail, then Return", {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Return"}},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        // Each answer meets a fresh server: where the focus went after a run ended
        // would otherwise decide where the next dialog's Tab presses start.
        if (&answer != answers) {
            xvfb_stop(&server);
            ASSERT_EQ(xvfb_start(&server, 1280, 1024), 1) << "Xvfb did not start";
        }
        ProcessResult run;
        std::thread runner = start_binary({}, &run);
        unsigned long dialog = 0;
        unsigned long production = answer_dialog(answer.keys, &dialog);
        if (production) {
            EXPECT_TRUE(xvfb_windows_titled(&server, "MORX").empty()) << "the dialog outlived Return";
            xvfb_press_key(&server, production, "Escape");
        }
        runner.join();
        ASSERT_NE(dialog, 0u) << run.err;
        EXPECT_NE(production, 0u) << run.err;
        EXPECT_EQ(run.timed_out, 0);
        EXPECT_EQ(run.exit_status, 0) << run.err;
    }
}

TEST_F(DialogOnXvfb, ExitOrClosingEndsTheProcessWithoutASecondWindow)
{
    struct Way {
        const char* what;
        int click;   // 1: the mouse, 0: the keyboard, -1: the window manager closes it
    };
    for (Way way : {Way{"click", 1}, Way{"keyboard", 0}, Way{"closed", -1}}) {
        SCOPED_TRACE(way.what);
        ProcessResult run;
        std::thread runner = start_binary({}, &run);
        unsigned long dialog = wait_for("MORX");
        if (dialog) {
            std::string id = std::to_string(dialog);
            if (way.click < 0) {
                EXPECT_EQ(xvfb_close_window(&server, dialog), 1);
            } else if (way.click) {
                xdotool({"mousemove", "--window", id, std::to_string(EXIT_X), std::to_string(EXIT_Y), "click", "1"});
            } else {
                // From the mode list: aspect list, Fullscreen, Loop, then Exit; Space presses it.
                xdotool({"windowfocus", "--sync", id});
                xdotool({"key", "Tab", "Tab", "Tab", "Tab", "space"});
            }
        }
        runner.join();
        ASSERT_NE(dialog, 0u) << run.err;
        EXPECT_EQ(run.timed_out, 0);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        // No production window was ever made: nothing else is left on the server.
        EXPECT_EQ(xdotool({"search", "--name", "^kro - driftglow$"}).out, "");
        EXPECT_EQ(run.err, "");
    }
}

// A run through the dialog shows its fatal error in a box, and the box waits for
// the viewer; a quit signal must still end the run, and take the box with it.
// The X server going away while the dialog is up ends the run with status 1, and
// the run says so, naming the display.
TEST_F(DialogOnXvfb, LosingTheDisplayWhileTheDialogIsUpSaysSo)
{
    ProcessResult run;
    std::thread runner = start_binary({}, &run);
    unsigned long dialog = wait_for("MORX");
    const std::string display = server.display;
    xvfb_stop(&server);
    runner.join();
    ASSERT_NE(dialog, 0u) << run.err;
    EXPECT_EQ(run.timed_out, 0);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("kro - driftglow: The settings dialog lost its display " + display + ": "), std::string::npos) << run.err;
}

TEST_F(DialogOnXvfb, AQuitSignalEndsTheRunWhileTheFatalBoxIsUp)
{
    std::filesystem::path root = data_root_without_soundtrack("box");

    // Long enough for a sanitizer build's loading: a box that held the run would
    // keep it to this limit.
    ProcessResult run;
    std::thread runner = start_binary({"--data", root.string()}, &run, BOX_RUN_LIMIT_SECONDS);
    unsigned long dialog = 0;
    unsigned long production = answer_dialog({"Return"}, &dialog);
    unsigned long box = 0;
    pid_t pid = 0;
    if (production) {
        pid = pid_t(std::atol(xdotool({"getwindowpid", std::to_string(production)}).out.c_str()));
        // The box carries the production's title on a window of its own.
        box = xvfb_wait_for_window(&server, "kro - driftglow", BOX_RUN_LIMIT_SECONDS, &ended, production);
        if (box && pid > 0) kill(pid, SIGTERM);
    }
    if (!box && pid > 0) kill(pid, SIGKILL);   // no box to wait for: do not hold the suite to its limit
    runner.join();
    std::filesystem::remove_all(root);
    ASSERT_NE(production, 0u) << run.err;
    ASSERT_GT(pid, 0) << "the production window names no process";
    ASSERT_NE(box, 0u) << "no box was shown: " << run.err;
    EXPECT_EQ(run.timed_out, 0) << "the box held the run past the signal";
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("driftglow_v09.mp3"), std::string::npos) << run.err;
    EXPECT_TRUE(xvfb_windows_titled(&server, "kro - driftglow").empty()) << "a box outlived the run";
}

// Without a display GTK cannot start: the dialog's start reports it and leaves
// the process in the C locale for numbers, even with a locale in the environment.
TEST(DialogWithoutDisplay, GtkStartFailsCleanlyInTheCLocale)
{
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("LC_ALL", "C.UTF-8", 1);
            int started = settings_dialog_toolkit_start();
            std::exit(started == 0 && std::string(std::setlocale(LC_NUMERIC, nullptr)) == "C" ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            report_enable_boxes(0);
            run_settings_dialog();
        },
        ::testing::ExitedWithCode(1), "settings dialog needs a display");
}

// Through the binary the start stops before the dialog: status 1 and a message.
TEST(DialogWithoutDisplay, BinaryEndsWithAMessage)
{
    ProcessResult run =
        run_driftglow({}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy", "FUCK_MORX="}, RUN_LIMIT_SECONDS);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(run.err.empty());
}
