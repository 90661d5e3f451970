// The real binary from the command line: information options, option errors,
// a machine without a display, and a headless run that starts, plays and ends
// cleanly on a quit signal.
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

static constexpr double RUN_LIMIT_SECONDS = 60.0;

static ProcessResult run_binary(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                                double signal_after = 0.0, int signal_number = SIGTERM)
{
    std::vector<std::string> e = {"FUCK_MORX="};
    e.insert(e.end(), env.begin(), env.end());
    return run_driftglow(args, e, RUN_LIMIT_SECONDS, signal_after, signal_number);
}

static int line_count(const std::string& text)
{
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(Startup, HelpAndVersionPrintAndEndWithZero)
{
    ProcessResult help = run_binary({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    EXPECT_EQ(help.err, "");

    ProcessResult version = run_binary({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("driftglow ") + DRIFTGLOW_VERSION + "\n");
}

TEST(Startup, OptionErrorsGiveOneLineAndStatusTwo)
{
    const std::vector<std::string> cases[] = {
        {"--bogus"},
        {"--size", "640"},
        {"--aspect", "5:4", "--headless"},
        {"DW"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        ProcessResult r = run_binary(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(line_count(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("driftglow: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Startup, NoDisplayWithoutHeadlessEndsWithStatusOne)
{
    // The dialog path and the no-dialog path both stop before any window or box.
    for (const char* dialog : {"--windowed", "--no-dialog"}) {
        SCOPED_TRACE(dialog);
        ProcessResult r = run_binary({dialog}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    }
}

struct SignalCase {
    int signal_number;
    double after_seconds;   // during loading, or once frames are running
    double at_least;        // the run cannot have ended sooner
};

TEST(Startup, HeadlessRunEndsCleanlyOnAQuitSignal)
{
    const SignalCase cases[] = {
        {SIGTERM, 5.0, 2.0},   // start-up, the pause and some frames are behind it: the pause was held
        {SIGINT, 1.0, 1.0},    // still loading: the run ends at the next loading step
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.signal_number);
        auto start = std::chrono::steady_clock::now();
        ProcessResult r = run_binary({"--headless", "--no-dialog", "--size", "640x360"}, {}, c.after_seconds, c.signal_number);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");   // no warning and no failure on the way
        // It ran until the signal; a run that got past loading held the 2 s black pause.
        EXPECT_GE(seconds, c.after_seconds);
        EXPECT_GE(seconds, c.at_least);
    }
}
