// The Windows program as a Windows viewer meets it, under Wine on a private Xvfb:
// its icon, version and scaling declared; opened as Explorer opens it, its
// settings dialog and no console window; at a console, its text there; the dialog
// read back through Windows' own calls and answered with keys, the choice
// reaching the run; a live run ended by its close box, Alt+F4 and the console's
// Ctrl+C with status 0; and a Ctrl+C that ends a run while its error box is up.
#include "support/files.h"
#include "support/process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- constants
const std::filesystem::path WINDOWS_DIR = DRIFTGLOW_WINDOWS_DIR;     // driftglow.exe with its DLLs, data/ and glsl/
const std::filesystem::path PROBE = DRIFTGLOW_WINDOWS_PROBE;          // win_probe.exe
// A prefix of these tests' own: they show windows on the screen, which the
// comparisons' prefix must not share (tests/CMakeLists.txt).
const std::filesystem::path WINE_PREFIX = std::string(DRIFTGLOW_BUILD_DIR) + "/wine-viewer-prefix";
constexpr double WINE_LIMIT_SECONDS = 600.0;   // only ends a run that hangs

// ---------------------------------------------------------------- helpers
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();   // a Windows program's text-mode line ends
        lines.push_back(line);
    }
    return lines;
}

// A line that is `wanted`, or begins with it and a blank.
int has_line(const std::vector<std::string>& lines, const std::string& wanted)
{
    for (const std::string& line : lines)
        if (line == wanted || line.rfind(wanted + " ", 0) == 0) return 1;
    return 0;
}

// A program run on a thread of its own. Every wait for one of its windows ends
// when the window shows or when the run has ended, never by a clock of the
// test's: a loaded machine only makes the run slower. Join before reading result.
struct ProgramRun {
    ProcessResult result;
    std::atomic<int> ended{0};
    std::atomic<int> ctrl_c{0};   // set: Ctrl+C is typed at its console (a run started at one)
    std::thread thread;
};

class WindowsViewer : public FolderTest {
protected:
    XvfbServer server;
    std::vector<std::string> env;

    void SetUp() override
    {
        FolderTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(WINDOWS_DIR / "driftglow.exe")) << WINDOWS_DIR << " holds no driftglow.exe";
        ASSERT_TRUE(std::filesystem::exists(PROBE)) << PROBE << ": no win_probe.exe (scripts/windows.sh --with-tests builds it)";
        ASSERT_TRUE(xvfb_start(&server, 1280, 1024));
        std::string error;
        env = xvfb_wine_env(&server, WINE_PREFIX.string(), &error);
        ASSERT_EQ(error, "");
    }

    void TearDown() override
    {
        xvfb_stop(&server);
        FolderTest::TearDown();
    }

    ProcessResult windows_run(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"wine", (WINDOWS_DIR / "driftglow.exe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, env, WINE_LIMIT_SECONDS, WINDOWS_DIR.string());
    }

    // Started from a console (a terminal of its own); Ctrl+C is typed there once
    // *ctrl_c is set. Everything the console showed is in the result's out.
    ProcessResult windows_run_at_console(const std::vector<std::string>& args, const std::atomic<int>* ctrl_c) const
    {
        std::vector<std::string> argv = {"wine", (WINDOWS_DIR / "driftglow.exe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        SignalPoint point;
        point.released = ctrl_c;
        return run_process_at_console(argv, env, WINE_LIMIT_SECONDS, WINDOWS_DIR.string(), point);
    }

    // `what` on the run's thread.
    static void start(ProgramRun* run, std::function<ProcessResult()> what)
    {
        run->thread = std::thread([run, what] {
            run->result = what();
            run->ended.store(1);
        });
    }

    void start_program(ProgramRun* run, const std::vector<std::string>& args) const
    {
        start(run, [this, args] { return windows_run(args); });
    }

    void start_program_at_console(ProgramRun* run, const std::vector<std::string>& args) const
    {
        start(run, [this, args, run] { return windows_run_at_console(args, &run->ctrl_c); });
    }

    ProcessResult probe(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"wine", PROBE.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, env, WINE_LIMIT_SECONDS);
    }

    // A window of that title (other than `besides`) once one shows; 0 once the run
    // has ended without one.
    unsigned long window_of(const ProgramRun& run, const std::string& title, unsigned long besides = 0) const
    {
        return xvfb_wait_for_window(&server, title, WINE_LIMIT_SECONDS, &run.ended, besides);
    }

    // Typed as a keyboard does, to the window once it has the focus.
    void type_keys(unsigned long window, const std::vector<std::string>& keys) const
    {
        xvfb_xdotool(&server, {"windowfocus", "--sync", std::to_string(window)});
        std::vector<std::string> typing = {"key"};
        typing.insert(typing.end(), keys.begin(), keys.end());
        xvfb_xdotool(&server, typing);
    }
};

// ---------------------------------------------------------------- the program file
TEST_F(WindowsViewer, CarriesItsIconVersionAndScalingDeclared)
{
    const std::string exe = (WINDOWS_DIR / "driftglow.exe").string();

    // The version is the one this build prints, in the program's words and numbers.
    ProcessResult linux_version = run_driftglow({"--version"});
    ASSERT_EQ(linux_version.exit_status, 0);
    const std::string version = linux_version.out.substr(linux_version.out.rfind(' ') + 1, linux_version.out.size() - linux_version.out.rfind(' ') - 2);
    ProcessResult resources = probe({"resources", exe});
    ASSERT_EQ(resources.exit_status, 0) << resources.err;
    std::vector<std::string> lines = lines_of(resources.out);
    for (const std::string& wanted :
         {"version FileVersion=" + version, "version ProductVersion=" + version, std::string("version ProductName=kro - driftglow"),
          std::string("version OriginalFilename=driftglow.exe"), "version fixed=" + version + ".0",
          std::string("icon 16x16 bits=32"), std::string("icon 32x32 bits=32"), std::string("icon 48x48 bits=32"),
          std::string("icon 256x256 bits=32"), std::string("dialog 101"), std::string("bitmap 2001 320x100 bits=24")})
        EXPECT_TRUE(has_line(lines, wanted)) << wanted << " is not among:\n" << resources.out;
    std::string manifest;
    for (const std::string& line : lines)
        if (line.rfind("manifest ", 0) == 0) manifest = line;
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("true/pm"), std::string::npos) << manifest;

    // Started from a pipe, it prints there.
    ProcessResult printed = windows_run({"--version"});
    EXPECT_EQ(printed.exit_status, 0) << printed.err;
    EXPECT_EQ(lines_of(printed.out), lines_of(linux_version.out));
    ProcessResult wrong = windows_run({"--no-such-option"});
    EXPECT_NE(wrong.exit_status, 0);
    EXPECT_NE(wrong.err.find("--no-such-option"), std::string::npos) << wrong.err;
}

// A windows program: Explorer and the Start menu open it without a console window
// (a console program would get one from Windows, owned by its console host);
// started from a console it joins that one, where its text then shows.
TEST_F(WindowsViewer, OpenedAsExplorerDoesItShowsTheDialogAloneAndAtAConsoleItsText)
{
    ProgramRun opened;
    start(&opened, [this] { return probe({"open", (WINDOWS_DIR / "driftglow.exe").string()}); });
    unsigned long dialog = window_of(opened, "MORX");
    std::string shown;
    if (dialog) {
        shown = probe({"windows"}).out;
        type_keys(dialog, {"Escape"});
    }
    opened.thread.join();
    ASSERT_NE(dialog, 0u) << opened.result.err;
    std::vector<std::string> windows = lines_of(shown);
    EXPECT_TRUE(has_line(windows, "window #32770 \"MORX\" program=driftglow.exe")) << shown;
    for (const std::string& line : windows) EXPECT_EQ(line.find("program=conhost.exe"), std::string::npos) << line;
    EXPECT_EQ(lines_of(opened.result.out), std::vector<std::string>{"exit 0"}) << opened.result.err;

    std::atomic<int> never{0};
    const struct {
        std::vector<std::string> args;
        int status;
        std::string shows;
    } at_console[] = {
        {{"--version"}, 0, lines_of(run_driftglow({"--version"}).out).at(0)},
        {{"--help"}, 0, "--video"},
        {{"--no-such-option"}, 2, "--no-such-option"},
    };
    for (const auto& run : at_console) {
        SCOPED_TRACE(run.args[0]);
        ProcessResult result = windows_run_at_console(run.args, &never);
        EXPECT_EQ(result.exit_status, run.status) << result.out;
        EXPECT_NE(result.out.find(run.shows), std::string::npos) << result.out;
    }
}

// ---------------------------------------------------------------- the dialog
TEST_F(WindowsViewer, DialogShowsItsControlsAndKeysDecideTheRun)
{
    struct Answer {
        const char* what;
        std::vector<std::string> keys;
        int runs;   // 1: a production window follows, of the chosen mode's size
    };
    // The focus starts on the mode list; Tab goes on to the aspect list,
    // Fullscreen, Loop, Exit, Anti-alias and Adaptive.
    const Answer answers[] = {
        {"Escape", {"Escape"}, 0},
        {"Exit from the keyboard", {"Tab", "Tab", "Tab", "Tab", "space"}, 0},
        {"16:9 in a window, then Return", {"Tab", "Down", "Down", "Tab", "space", "Return"}, 1},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        ProgramRun run;
        start_program(&run, {});
        unsigned long dialog = window_of(run, "MORX");
        unsigned long production = 0;
        std::string chosen_size;
        if (dialog) {
            ProcessResult shown = probe({"dialog", "MORX"});
            EXPECT_EQ(shown.exit_status, 0) << shown.err;
            std::vector<std::string> lines = lines_of(shown.out);
            for (const char* wanted : {"control 103 Button \"\" tabstop=0 checked=0",
                                              "control 1003 Button \"Fullscreen\" tabstop=1 checked=1",
                                              "control 1004 Button \"Loop\" tabstop=1 checked=0",
                                              "control 1002 Button \"Exit\" tabstop=1 checked=0",
                                              "control 1001 Button \"Run\" tabstop=0 checked=0",
                                              "control 102 Button \"Anti-alias\" tabstop=1 checked=0",
                                              "control 1007 Button \"Adaptive\" tabstop=1 checked=1",
                                              "control 1008 Button \"Full detail\" tabstop=0 checked=0",
                                              "control 1005 ListBox \"\" tabstop=1 checked=0", "control 1006 ListBox \"\" tabstop=1 checked=0",
                                              "  entry 0 \"4:3\" data=0", "  entry 1 \"16:10\" data=1", "  entry 2 \"16:9\" data=2"})
                EXPECT_TRUE(has_line(lines, wanted)) << wanted << " is not among:\n" << shown.out;
            EXPECT_NE(shown.out.find("dialog \"MORX\""), std::string::npos) << shown.out;
            EXPECT_NE(shown.out.find("focus=1005"), std::string::npos) << shown.out;
            // The selected mode's size, from its entry: "NAME: W x H, ...".
            for (size_t i = 0; i + 1 < lines.size(); i++)
                if (lines[i].rfind("control 1005 ", 0) == 0 && lines[i + 1].find("selected=0") != std::string::npos &&
                    i + 2 < lines.size()) {
                    std::string entry = lines[i + 2];
                    size_t colon = entry.find(": "), comma = entry.find(',', colon);
                    if (colon != std::string::npos && comma != std::string::npos) chosen_size = entry.substr(colon + 2, comma - colon - 2);
                }
            EXPECT_FALSE(chosen_size.empty()) << "no mode selected:\n" << shown.out;
            type_keys(dialog, answer.keys);
            if (answer.runs) production = window_of(run, "kro - driftglow");
        }
        if (production) {
            ProcessResult geometry = xvfb_xdotool(&server, {"getwindowgeometry", std::to_string(production)});
            int width = 0, height = 0;
            EXPECT_EQ(std::sscanf(chosen_size.c_str(), "%d x %d", &width, &height), 2) << chosen_size;
            std::string wanted = "Geometry: " + std::to_string(width) + "x" + std::to_string(height);
            EXPECT_NE(geometry.out.find(wanted), std::string::npos) << "chosen " << chosen_size << ", shown " << geometry.out;
            EXPECT_TRUE(xvfb_windows_titled(&server, "MORX").empty()) << "the dialog outlived Run";
            xvfb_close_window(&server, production);
        }
        run.thread.join();
        ASSERT_NE(dialog, 0u) << run.result.err;
        EXPECT_EQ(production != 0, answer.runs != 0) << run.result.err;
        EXPECT_EQ(run.result.timed_out, 0);
        EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    }
}

// ---------------------------------------------------------------- ending a run
TEST_F(WindowsViewer, LiveRunEndsWithStatusZeroByItsCloseBoxAltF4AndCtrlC)
{
    enum Way { CLOSE_BOX, ALT_F4, CTRL_C };
    const struct {
        const char* what;
        Way way;
    } ways[] = {{"close box", CLOSE_BOX}, {"Alt+F4", ALT_F4}, {"Ctrl+C", CTRL_C}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        ProgramRun run;
        start_program_at_console(&run, {"--no-dialog", "--windowed", "--size", "640x360"});
        unsigned long window = window_of(run, "kro - driftglow");
        if (window && w.way == CLOSE_BOX) {
            EXPECT_EQ(xvfb_close_window(&server, window), 1);
        } else if (window && w.way == ALT_F4) {
            EXPECT_EQ(xvfb_press_key(&server, window, "alt+F4"), 1);
        } else if (window) {
            run.ctrl_c.store(1);
        }
        run.thread.join();
        ASSERT_NE(window, 0u) << run.result.out;
        EXPECT_EQ(run.result.signalled, w.way == CTRL_C ? 1 : 0);
        EXPECT_EQ(run.result.timed_out, 0);
        EXPECT_EQ(run.result.exit_status, 0) << run.result.out;
    }
}

// Boxes belong to runs started through the dialog (a run with its settings on the
// command line reports on standard error alone, as a script would want).
TEST_F(WindowsViewer, CtrlCEndsTheRunWhileItsErrorBoxIsUp)
{
    std::filesystem::path root = data_root_without_soundtrack("windows-box");
    ProgramRun run;
    start_program_at_console(&run, {"--data", root.string()});
    unsigned long dialog = window_of(run, "MORX");
    unsigned long production = 0;
    if (dialog) {
        // Fullscreen off, then Run: a window on the screen Xvfb has.
        type_keys(dialog, {"Tab", "Tab", "space", "Return"});
        production = window_of(run, "kro - driftglow");
    }
    unsigned long box = production ? window_of(run, "kro - driftglow", production) : 0;
    run.ctrl_c.store(1);   // with no box up, it ends a run that would otherwise wait in its dialog
    run.thread.join();
    std::filesystem::remove_all(root);
    ASSERT_NE(dialog, 0u) << run.result.out;
    ASSERT_NE(production, 0u) << run.result.out;
    ASSERT_NE(box, 0u) << "no box was shown: " << run.result.out;
    EXPECT_EQ(run.result.timed_out, 0) << "the box held the run past Ctrl+C";
    EXPECT_EQ(run.result.exit_status, 1) << run.result.out;
    EXPECT_NE(run.result.out.find("driftglow_v09.mp3"), std::string::npos) << run.result.out;
}

}  // namespace
