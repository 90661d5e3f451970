// The Windows program's paths and words, as its download holds it, run under Wine
// on a private Xvfb: paths written whole (\\?\) and paths past 260 characters for
// every option that names a file or a folder; messages in Windows' words (its
// variables, its own places for the data, a folder by its whole path, a file that
// another program holds); names in any script at a console and in a redirected
// stream; the manifest's long-path declaration; and the manual in the download.
#include "core/options.h"
#include "support/files.h"
#include "support/held_files.h"
#include "support/process.h"
#include "support/wine_test.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
const fs::path WINDOWS_DIR = DRIFTGLOW_WINDOWS_DIR;   // driftglow.exe with its DLLs, data/ and glsl/
const fs::path PROBE = DRIFTGLOW_WINDOWS_PROBE;       // win_probe.exe: reads resources, holds files open
// The comparisons' prefix: these runs keep to hidden windows as theirs do.
const fs::path WINE_PREFIX = std::string(DRIFTGLOW_BUILD_DIR) + "/wine-prefix";
constexpr double WINE_LIMIT_SECONDS = 600.0;   // only ends a run that hangs
constexpr size_t WINDOWS_PATH_LIMIT = 260;     // MAX_PATH: where Windows' paths stop without \\?\ or the long-path setting

// ---------------------------------------------------------------- helpers
// A Unix path as the Windows program names it on Wine's drive Z:.
std::string windows_path(const fs::path& path)
{
    std::string text = "Z:" + path.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The same, written whole: Windows hands it to the file system as it is, past
// 260 characters too, and takes no '/' in it.
std::string whole_path(const fs::path& path) { return "\\\\?\\" + windows_path(path); }

std::string file_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A data root of the download's own data, copied.
void copy_data_root(const fs::path& root)
{
    fs::create_directories(root);
    for (const char* folder : {"data", "glsl"}) fs::copy(WINDOWS_DIR / folder, root / folder, fs::copy_options::recursive);
}

class WindowsPaths : public WineTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        start_wine(WINDOWS_DIR.string(), WINE_PREFIX.string(), PROBE.string());
    }

    std::vector<std::string> wine_argv(const std::vector<std::string>& args, const fs::path& program = WINDOWS_DIR / "driftglow.exe") const
    {
        std::vector<std::string> argv = {"wine", program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // The Windows program with these arguments and variables more, started in `working`.
    ProcessResult windows_run(const std::vector<std::string>& args, const std::vector<std::string>& more_env = {},
                              const fs::path& working = WINDOWS_DIR, const fs::path& program = WINDOWS_DIR / "driftglow.exe") const
    {
        std::vector<std::string> run_env = env;
        run_env.insert(run_env.end(), more_env.begin(), more_env.end());
        return run_process(wine_argv(args, program), run_env, WINE_LIMIT_SECONDS, working.string());
    }

    // `file` held open for reading by another program that shares nothing with anyone.
    int hold(FileHolder* holder, const fs::path& file) const { return file_hold(holder, PROBE.string(), env, file, "none", WINE_LIMIT_SECONDS); }
};

// ---------------------------------------------------------------- paths written whole, and long ones
// One run that names files, and what the folder it writes holds afterwards.
struct PathRun {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;   // variables more
    fs::path folder;                // where it writes
    std::vector<std::string> names; // exactly what that folder holds afterwards, sorted
};

// Every option that names a file or a folder takes a \\?\ path, joining its own
// names to it with backslashes, and so reaches past 260 characters.
TEST_F(WindowsPaths, PathsWrittenWholeAndLongPathsServeEveryOption)
{
    // Pieces to join and probe, made by this build.
    fs::path pieces = dir / "pieces";
    fs::create_directories(pieces);
    std::vector<std::string> piece_paths;
    for (int i = 0; i < 2; i++) {
        piece_paths.push_back((pieces / ("piece" + std::to_string(i) + ".mkv")).string());
        std::string range = std::to_string(5 * i) + ":" + std::to_string(5 * (i + 1));
        ProcessResult made = run_driftglow({"--video", piece_paths.back(), "--codec", "ffv1", "--frames", range, "--size", "160x90", "--no-audio"},
                                           headless_env());
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }
    ProcessResult probed_here = run_driftglow({"--probe", piece_paths[0], piece_paths[1]});
    ASSERT_EQ(probed_here.exit_status, 0) << probed_here.err;

    // Four names of 70 characters: every path below is past Windows' 260.
    fs::path deep = dir / "long";
    for (char c : {'a', 'b', 'c', 'd'}) deep /= std::string(70, c);
    ASSERT_GT(windows_path(deep / "at_5.000.png").size(), WINDOWS_PATH_LIMIT);

    const std::vector<std::string> shot = {"--at", "5", "--size", "160x90"};
    auto shots_into = [&shot](std::vector<std::string> args) {
        args.insert(args.end(), shot.begin(), shot.end());
        return args;
    };
    for (const fs::path& base : {dir / "short", deep}) {
        SCOPED_TRACE(base.string().size() > WINDOWS_PATH_LIMIT ? "long paths" : "short paths");
        copy_data_root(base / "root");
        fs::create_directories(base / "video");
        fs::create_directories(base / "joined");
        std::vector<PathRun> runs = {
            {"--shots", shots_into({"--shots", whole_path(base / "shots")}), {}, base / "shots", {"at_5.000.png"}},
            {"--capture", {"--headless", "--capture", whole_path(base / "capture"), "--frames", "0:2", "--size", "160x90"}, {},
             base / "capture", {"kro00000.bmp", "kro00001.bmp"}},
            {"--data", shots_into({"--data", whole_path(base / "root"), "--shots", whole_path(base / "by-option")}), {}, base / "by-option",
             {"at_5.000.png"}},
            {"DRIFTGLOW_DATA", shots_into({"--shots", whole_path(base / "by-variable")}), {"DRIFTGLOW_DATA=" + whole_path(base / "root")},
             base / "by-variable", {"at_5.000.png"}},
            {"--video", {"--video", whole_path(base / "video" / "out.mkv"), "--codec", "ffv1", "--frames", "0:5", "--size", "160x90"}, {},
             base / "video", {"out.mkv"}},
        };
        if (base == deep) {
            // Pieces far down: joined from there and probed there.
            fs::path far = base / "pieces";
            fs::create_directories(far);
            for (const std::string& piece : piece_paths) fs::copy_file(piece, far / fs::path(piece).filename());
            runs.push_back({"--join", {"--join", whole_path(base / "joined" / "whole.mkv"), whole_path(far / "piece0.mkv"), whole_path(far / "piece1.mkv")},
                            {}, base / "joined", {"whole.mkv"}});
        }
        for (const PathRun& run : runs) {
            SCOPED_TRACE(run.what);
            ProcessResult result = windows_run(run.args, run.env);
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(files_in(run.folder), run.names) << run.folder;
            for (const std::string& name : run.names) {
                fs::path file = run.folder / name;
                if (name.ends_with(".png")) EXPECT_EQ(png_decode_file(file).width, 160) << file;
                else if (name.ends_with(".bmp")) EXPECT_EQ(bmp_decode(read_file_bytes(file)).width, 160) << file;
                else EXPECT_GT(fs::file_size(file), 0u) << file;
            }
        }
        if (base == deep) {
            ProcessResult probed = windows_run({"--probe", whole_path(base / "pieces" / "piece0.mkv"), whole_path(base / "pieces" / "piece1.mkv")});
            EXPECT_EQ(probed.exit_status, 0) << probed.err;
            std::istringstream here(probed_here.out), there(probed.out);
            std::string line_here, line_there;
            while (std::getline(here, line_here)) {
                ASSERT_TRUE(std::getline(there, line_there)) << probed.out;
                if (!line_there.empty() && line_there.back() == '\r') line_there.pop_back();
                EXPECT_EQ(line_there, line_here);
            }
            ProcessResult joined = run_driftglow({"--probe", (base / "joined" / "whole.mkv").string(), "--frames", "0:10"});
            EXPECT_EQ(joined.exit_status, 0) << joined.out << joined.err;
        }
    }
}

// ---------------------------------------------------------------- messages in Windows' words
// What a run that cannot go on says on Windows: its variable as %NAME%, only the
// places Windows keeps the data in, a folder by its whole path where "." was
// given, and a file another program holds as in use rather than "Permission denied".
TEST_F(WindowsPaths, MessagesSpeakWindowsWords)
{
    // The program alone, in a folder without its data: links to it and its DLLs.
    fs::path bin = dir / "bin", work = dir / "work", root = dir / "root";
    fs::create_directories(bin);
    fs::create_directories(work);
    for (const fs::directory_entry& entry : fs::directory_iterator(WINDOWS_DIR))
        if (entry.path().extension() == ".exe" || entry.path().extension() == ".dll")
            fs::create_symlink(entry.path(), bin / entry.path().filename());
    copy_data_root(root);
    fs::path shader = root / "glsl" / "blur.vs";
    fs::path picture;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "data"))
        if (entry.path().extension() == ".jpg" && picture.empty()) picture = entry.path();
    ASSERT_FALSE(picture.empty()) << "no picture in " << root / "data";
    std::ofstream(work / "at_5.000.png") << "an earlier shot";
    std::ofstream(work / "kro00000.bmp") << "an earlier frame";
    const std::vector<std::string> shot = {"--at", "5", "--size", "64x36"};

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        fs::path program;
        fs::path held;                    // a file another program holds meanwhile; empty: none
        std::vector<std::string> says;    // each in the message
        std::vector<std::string> never;   // none of these in it
    };
    const std::string missing = windows_path(dir / "missing");
    const Case cases[] = {
        {"no data anywhere", {"--shots", "out", "--at", "5"}, {}, bin / "driftglow.exe", {},
         {"Cannot find the production's data (data\\driftglow_v09.mp3 and glsl\\) in " + windows_path(work) + " (the working folder), " +
          windows_path(bin) + "\\ (the program's folder); name its folder with --data DIR or %DRIFTGLOW_DATA%"},
         {"share", "/usr", "install prefix"}},
        {"a variable naming no folder", {"--shots", "out", "--at", "5"}, {"DRIFTGLOW_DATA=" + missing}, WINDOWS_DIR / "driftglow.exe", {},
         {"Cannot use the data folder " + missing + " (%DRIFTGLOW_DATA%): no such folder"}, {}},
        {"a held shader", {"--data", windows_path(root), "--shots", "out", "--at", "5", "--size", "64x36"}, {}, WINDOWS_DIR / "driftglow.exe",
         shader, {windows_path(shader) + ": in use by another program"}, {"Permission denied"}},
        {"a held picture", {"--data", windows_path(root), "--shots", "out", "--at", "5", "--size", "64x36"}, {}, WINDOWS_DIR / "driftglow.exe",
         picture, {windows_path(picture) + ": in use by another program"}, {"Permission denied"}},
        {"a held shot in the working folder", {"--shots", ".", "--at", "5", "--size", "64x36"}, {}, WINDOWS_DIR / "driftglow.exe",
         work / "at_5.000.png", {"Cannot write the shot " + windows_path(work / "at_5.000.png") + ": in use by another program"},
         {"Permission denied", ".\\at_5", "./at_5"}},
        {"a held frame in the working folder", {"--headless", "--capture", ".", "--frames", "0:1", "--size", "64x36"}, {},
         WINDOWS_DIR / "driftglow.exe", work / "kro00000.bmp",
         {"Cannot write the capture file " + windows_path(work / "kro00000.bmp") + ": in use by another program"},
         {"Permission denied", ".\\kro", "./kro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileHolder holder;
        if (!c.held.empty()) {
            ASSERT_TRUE(hold(&holder, c.held)) << holder.result.err;
        }
        ProcessResult run = windows_run(c.args, c.env, work, c.program);
        if (!c.held.empty()) file_let_go(&holder);
        EXPECT_EQ(run.exit_status, 1) << run.err;
        for (const std::string& text : c.says) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\nis not in:\n" << run.err;
        for (const std::string& text : c.never) EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\nis in:\n" << run.err;
    }
    EXPECT_EQ(file_text(work / "at_5.000.png"), "an earlier shot");
}

// ---------------------------------------------------------------- names at the console
// A line that names a folder in any script: at the console the run was started
// from (stopped there by Ctrl+C) it shows as those characters, and in standard
// error redirected to a pipe (stopped by closing its window) it is their UTF-8.
TEST_F(WindowsPaths, NamesInAnyScriptShowAtTheConsoleAndStayUtf8WhenRedirected)
{
    // Characters of the Basic Multilingual Plane: Wine's console keeps a character
    // per cell and shows one outside it (two UTF-16 units) as two unknown ones.
    const fs::path folder = dir / "кадры ✓ 動画 Ωμέγα";
    const std::string wanted = "; " + folder.string() + " holds kro00000.bmp to kro";
    const std::vector<std::string> capture = {"--capture", folder.string(), "--frames", "0:5000", "--size", "64x36"};
    std::vector<std::string> headless = capture;
    headless.insert(headless.begin(), "--headless");
    SignalPoint point;
    point.grown_file = (folder / "kro00002.bmp").string();
    point.grown_bytes = 54 + 64 * 36 * 3;
    ProcessResult at_console = run_process_at_console(wine_argv(headless), env, WINE_LIMIT_SECONDS, WINDOWS_DIR.string(), point);
    ASSERT_TRUE(at_console.signalled) << at_console.out;
    EXPECT_EQ(at_console.exit_status, 130) << at_console.out;
    EXPECT_NE(at_console.out.find(wanted), std::string::npos) << wanted << "\nis not on the console:\n" << at_console.out;
    // A failure's report names its file alike.
    const fs::path missing = dir / "нет папки" / "видео.mkv";
    ProcessResult failed = run_process_at_console(wine_argv({"--video", missing.string(), "--size", "64x36", "--frames", "0:2"}), env,
                                                  WINE_LIMIT_SECONDS, WINDOWS_DIR.string(), SignalPoint{});
    EXPECT_EQ(failed.exit_status, 1) << failed.out;
    EXPECT_NE(failed.out.find("Cannot write the video file " + missing.string()), std::string::npos) << failed.out;

    fs::remove_all(folder);
    std::vector<std::string> windowed = capture;
    windowed.insert(windowed.begin(), {"--no-dialog", "--windowed"});
    std::atomic<int> ended{0};
    ProcessResult redirected;
    std::thread running([&] {
        redirected = windows_run(windowed);
        ended.store(1);
    });
    unsigned long window = xvfb_wait_for_window(&server, "kro - driftglow", WINE_LIMIT_SECONDS, &ended);
    int written = window && wait_for_file(folder / "kro00002.bmp", ended);
    if (written) {
        EXPECT_EQ(xvfb_close_window(&server, window), 1);
    }
    running.join();
    ASSERT_TRUE(written) << redirected.err;
    EXPECT_EQ(redirected.exit_status, 130) << redirected.err;
    EXPECT_NE(redirected.err.find(wanted), std::string::npos) << wanted << "\nis not in standard error:\n" << redirected.err;
}

// ---------------------------------------------------------------- the program file
// Paths past 260 characters without \\?\ need the program to say it takes them.
TEST_F(WindowsPaths, TheProgramDeclaresThatItTakesLongPaths)
{
    ProcessResult resources = run_process({"wine", PROBE.string(), "resources", (WINDOWS_DIR / "driftglow.exe").string()}, env, WINE_LIMIT_SECONDS);
    ASSERT_EQ(resources.exit_status, 0) << resources.err;
    std::string manifest = resources.out.substr(std::min(resources.out.find("manifest "), resources.out.size()));
    manifest = manifest.substr(0, manifest.find('\n'));
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
              std::string::npos) << manifest;
    // Inside the application's Windows settings, where Windows reads it.
    size_t settings = manifest.find("<asmv3:windowsSettings>"), declared = manifest.find("<longPathAware"),
           settings_end = manifest.find("</asmv3:windowsSettings>");
    EXPECT_TRUE(settings < declared && declared < settings_end) << manifest;
}

// ---------------------------------------------------------------- the manual
// The download carries the manual, written from the option table: every option
// with its text, and the rest in Windows' words, with Windows' line ends.
TEST_F(WindowsPaths, TheDownloadCarriesTheManualInWindowsWords)
{
    std::string manual = file_text(WINDOWS_DIR / "MANUAL.txt");
    ASSERT_FALSE(manual.empty()) << WINDOWS_DIR / "MANUAL.txt";
    std::string text;   // with the line ends as the manual's lines end, and every line end a CRLF
    for (size_t i = 0; i < manual.size(); i++) {
        if (manual[i] == '\n') {
            EXPECT_TRUE(i > 0 && manual[i - 1] == '\r') << "a line end without CR at byte " << i;
        }
        if (manual[i] != '\r') text += manual[i];
    }
    // Lines joined again, so that an option's wrapped text reads as one.
    std::string flowing;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) flowing += " " + line.substr(std::min(line.find_first_not_of(' '), line.size()));
    const char* name = nullptr;
    const char* value_name = nullptr;
    const char* help = nullptr;
    for (int i = 0; options_describe(i, &name, &value_name, &help); i++) {
        SCOPED_TRACE(name);
        std::string entry = "\n  " + std::string(name) + (value_name ? " " + std::string(value_name) : "") + "\n";
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
        EXPECT_NE(flowing.find(help), std::string::npos) << help;
    }
    for (const char* words : {"driftglow.exe [options]", "%DRIFTGLOW_DATA%", "the working folder, the program's folder", "Ctrl+C",
                              "Ctrl+Break", "console window closed", "\\\\?\\", "in use by another program", "EXIT STATUS"})
        EXPECT_NE(flowing.find(words), std::string::npos) << words;
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  130 ", "\n  143 "})
        EXPECT_NE(text.find(status), std::string::npos) << "no exit status line" << status;
    EXPECT_EQ(text.find("\n  129 "), std::string::npos) << "SIGHUP's status does not happen on Windows";
}

}  // namespace
