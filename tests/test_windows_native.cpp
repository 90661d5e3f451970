// The Windows program as a Windows viewer meets it, under Wine on a private Xvfb:
// its icon, version and scaling declared; opened as Explorer opens it, its
// settings dialog and no console window; at a console, its text there; the dialog
// read back through Windows' own calls and answered with keys, the choice
// reaching the run; a live run ended by its close box, Alt+F4 and the console's
// Ctrl+C with status 0; a Ctrl+C that ends a run while its error box is up; an
// error box above a full-screen run, closed by Return or Escape; and a run without
// a console whose failure comes as a box (none with --no-boxes, nor at a console).
#include "support/files.h"
#include "support/process.h"
#include "support/wine_test.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
constexpr int BOX_HEIGHT_MAX = 399;            // pixels: a message box is lower than any display mode (400 and more)
constexpr unsigned long EXSTYLE_TOPMOST = 0x8;  // WS_EX_TOPMOST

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

// A control as win_probe's dialog command prints it: its place and size in pixels
// of the dialog's client area.
struct ShownControl {
    int x = 0, y = 0, width = 0, height = 0;
};

std::map<int, ShownControl> controls_of(const std::vector<std::string>& lines)
{
    std::map<int, ShownControl> controls;
    for (const std::string& line : lines) {
        int id = 0;
        ShownControl c;
        size_t at = line.find(" at=");
        if (line.rfind("control ", 0) != 0 || at == std::string::npos) continue;
        if (std::sscanf(line.c_str(), "control %d", &id) == 1 &&
            std::sscanf(line.c_str() + at, " at=%d,%d size=%dx%d", &c.x, &c.y, &c.width, &c.height) == 4)
            controls[id] = c;
    }
    return controls;
}

// A number after `name=` in the text, -1 when there is none.
long number_after(const std::string& text, const std::string& name, int base = 10)
{
    size_t at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + name.size() + 1, nullptr, base);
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

class WindowsViewer : public WineTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        start_wine(WINDOWS_DIR.string(), WINE_PREFIX.string(), PROBE.string());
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

    int window_height(unsigned long window) const
    {
        ProcessResult geometry = xvfb_xdotool(&server, {"getwindowgeometry", std::to_string(window)});
        size_t at = geometry.out.find("Geometry: ");
        int width = 0, height = 0;
        if (at != std::string::npos) std::sscanf(geometry.out.c_str() + at, "Geometry: %dx%d", &width, &height);
        return height;
    }

    // The run's error box, once it shows; 0 once the run has ended without one. It
    // shares the production window's title: the first window of that title is the
    // box when it is box-sized, else the production window the box comes after
    // (given back before the box, or beside it).
    unsigned long error_box_of(const ProgramRun& run) const
    {
        unsigned long first = window_of(run, "kro - driftglow");
        if (!first || window_height(first) <= BOX_HEIGHT_MAX) return first;
        return window_of(run, "kro - driftglow", first);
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
            // Each group box frames its controls clear of its edges: the top edge runs
            // through the middle of the font's line, an eighth of which is a dialog
            // unit down (the check boxes are 11 units high).
            std::map<int, ShownControl> at = controls_of(lines);
            const int line_height = (at[1003].height * 8 + 5) / 11;
            const struct {
                int group;
                std::vector<int> framed;
            } groups[] = {{103, {1003, 1004, 102}}, {1009, {1007, 1008}}};
            for (const auto& g : groups)
                for (int id : g.framed) {
                    EXPECT_GT(at[id].y, at[g.group].y + line_height / 2) << id << " crosses the top edge of " << g.group << ":\n" << shown.out;
                    EXPECT_LE(at[id].y + at[id].height, at[g.group].y + at[g.group].height - 2) << id << " crosses the bottom edge of " << g.group;
                }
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
    // The box comes once the window has given the screen back, or beside it.
    unsigned long box = !production ? 0 : window_height(production) <= BOX_HEIGHT_MAX ? production : window_of(run, "kro - driftglow", production);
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

// Started as the Start menu starts it, full screen (the dialog's default), with a
// broken data file: the error box is what the viewer sees at the screen's centre,
// topmost, and the full-screen window has given the screen back before it; Return
// and Escape close it, and the run ends with status 1.
TEST_F(WindowsViewer, ErrorBoxOfAFullScreenRunComesAboveItAndReturnOrEscapeClosesIt)
{
    std::filesystem::path root = dir / "broken";
    link_data_root(WINDOWS_DIR, root);
    std::vector<uint8_t> picture = read_file_bytes(WINDOWS_DIR / "data/sky2.jpg");
    ASSERT_GT(picture.size(), 2000u);
    std::filesystem::remove(root / "data/sky2.jpg");
    std::ofstream(root / "data/sky2.jpg", std::ios::binary).write((const char*)picture.data(), 2000);   // cut short
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        ProgramRun run;
        start_program(&run, {"--data", root.string()});
        unsigned long dialog = window_of(run, "MORX");
        if (dialog) type_keys(dialog, {"Return"});   // Fullscreen is ticked: Run
        unsigned long box = dialog ? error_box_of(run) : 0;
        std::string at_centre, windows, shown;
        if (box) {
            at_centre = probe({"at", "centre"}).out;
            windows = probe({"windows"}).out;
            shown = probe({"dialog", "kro - driftglow"}).out;
            type_keys(box, {key});
        }
        run.thread.join();
        ASSERT_NE(dialog, 0u) << run.result.err;
        ASSERT_NE(box, 0u) << "no box was shown: " << run.result.err;
        EXPECT_NE(at_centre.find("window #32770 \"kro - driftglow\" program=driftglow.exe"), std::string::npos) << at_centre;
        EXPECT_EQ(windows.find("SDL_app"), std::string::npos) << "the full-screen window outlived its run's failure:\n" << windows;
        EXPECT_EQ(number_after(shown, "exstyle", 16) & EXSTYLE_TOPMOST, EXSTYLE_TOPMOST) << shown;
        EXPECT_NE(shown.find("sky2.jpg"), std::string::npos) << shown;
        EXPECT_EQ(run.result.timed_out, 0) << key << " left the box up";
        EXPECT_EQ(run.result.exit_status, 1) << run.result.err;
        EXPECT_NE(run.result.err.find("sky2.jpg"), std::string::npos) << run.result.err;
    }
}

// A run opened without a console and without redirected streams (a shortcut with
// arguments, Explorer, the Start menu) has nobody reading its standard error: a
// failure, a refused command line too, comes as a box with the message, which
// Return closes, and the run ends with its status. --no-boxes keeps the box away;
// a run at a console or with its streams redirected shows none (its text is read).
TEST_F(WindowsViewer, WithoutAConsoleAFailureComesAsABoxUnlessNoBoxesIsGiven)
{
    const std::string exe = (WINDOWS_DIR / "driftglow.exe").string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    } failures[] = {
        {"an output folder that does not exist", {"--video", (dir / "missing" / "out.mp4").string()}, 1, "missing"},
        {"a codec it does not know", {"--video", (dir / "out.mp4").string(), "--codec", "mpeg9"}, 2, "mpeg9"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        const std::string exit_line = "exit " + std::to_string(failure.status);
        std::vector<std::string> open = {"open", exe};
        open.insert(open.end(), failure.args.begin(), failure.args.end());

        ProgramRun opened;
        start(&opened, [this, open] { return probe(open); });
        unsigned long box = window_of(opened, "kro - driftglow");
        std::string shown;
        if (box) {
            shown = probe({"dialog", "kro - driftglow"}).out;
            type_keys(box, {"Return"});
        }
        opened.thread.join();
        ASSERT_NE(box, 0u) << "no box: " << opened.result.out << opened.result.err;
        std::string message;
        for (const std::string& line : lines_of(shown))
            if (line.rfind("control ", 0) == 0 && line.find(" Static \"") != std::string::npos && line.find("\"\"") == std::string::npos)
                message = line;
        EXPECT_NE(message.find(failure.says), std::string::npos) << "the box's text is not the failure's:\n" << shown;
        EXPECT_EQ(lines_of(opened.result.out), std::vector<std::string>{exit_line}) << opened.result.err;

        std::vector<std::string> quiet = open;
        quiet.push_back("--no-boxes");
        ProgramRun without;
        start(&without, [this, quiet] { return probe(quiet); });
        unsigned long unwanted = window_of(without, "kro - driftglow");
        if (unwanted) type_keys(unwanted, {"Return"});
        without.thread.join();
        EXPECT_EQ(unwanted, 0u) << "a box with --no-boxes";
        EXPECT_EQ(lines_of(without.result.out), std::vector<std::string>{exit_line}) << without.result.err;

        for (int at_console : {0, 1}) {
            SCOPED_TRACE(at_console ? "at a console" : "redirected");
            ProgramRun read;
            if (at_console) start_program_at_console(&read, failure.args);
            else start_program(&read, failure.args);
            unsigned long needless = window_of(read, "kro - driftglow");
            if (needless) type_keys(needless, {"Return"});
            read.thread.join();
            EXPECT_EQ(needless, 0u) << "a box where the text is read";
            EXPECT_EQ(read.result.exit_status, failure.status) << read.result.out << read.result.err;
            EXPECT_NE((read.result.out + read.result.err).find(failure.says), std::string::npos) << read.result.out << read.result.err;
        }
    }
}

}  // namespace
