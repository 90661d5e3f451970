// The real binary from the command line: information options, option errors,
// a machine without a display, and a headless run that starts, plays and ends
// cleanly on a quit signal.
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

static constexpr double RUN_LIMIT_SECONDS = 60.0;

static ProcessResult run_binary(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    std::vector<std::string> e = {"FUCK_MORX="};
    e.insert(e.end(), env.begin(), env.end());
    return run_driftglow(args, e, RUN_LIMIT_SECONDS);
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

// The run waits on a data file the test holds: its first picture (still loading),
// or the soundtrack, which it reads once loading and the 2 s pause are over.
TEST(Startup, HeadlessRunEndsCleanlyOnAQuitSignal)
{
    struct SignalCase {
        int signal_number;
        const char* held;
    };
    const SignalCase cases[] = {
        {SIGTERM, "data/driftglow_v09.mp3"},
        {SIGINT, "data/plasma.jpg"},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.held);
        std::filesystem::path root = std::filesystem::temp_directory_path() / ("driftglow_startup_" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        link_data_root(DRIFTGLOW_BUILD_DIR, root);
        SignalPoint point;
        point.held_file = (root / c.held).string();
        point.held_bytes = hold_data_file(root, c.held);
        ProcessResult r = run_driftglow_signalled({"--headless", "--no-dialog", "--size", "640x360", "--data", root.string()},
                                                  {"FUCK_MORX="}, RUN_LIMIT_SECONDS, point, c.signal_number);
        std::filesystem::remove_all(root);
        EXPECT_EQ(r.signalled, 1) << r.err;
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");   // no warning and no failure on the way
    }
}
