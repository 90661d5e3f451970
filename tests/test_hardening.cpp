// Bad input and quit signals as a user meets them: the real binary, headless, run
// over tables of cases. Each case states the exit status, what standard error must
// say (the file and the reason), exactly which files the output folder holds
// afterwards, and for a signal the state the run was brought to before it. Cases
// that were always answered well stay in the tables, so a regression shows. How
// soon a run answers a signal is measured by bench/quit_latency.sh.
#include "music/song_clock.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
constexpr double RUN_LIMIT_S = 300.0;        // a hang fails the case instead of the suite
constexpr const char* SOUNDTRACK = "data/driftglow_v09.mp3";

// ---------------------------------------------------------------- records
enum SignalWhen {
    NO_SIGNAL,
    SIGNAL_WHEN_CAUGHT,      // as soon as the process has a handler for it
    SIGNAL_ON_FIRST_FILE,    // once the output folder holds a file
    SIGNAL_WHEN_HELD,        // once the run waits on the held data file, which it then reads
};

struct Case {
    const char* name;
    std::vector<std::string> args;        // "{out}" is the case's output folder, "{long}" a folder of 4,090 characters
    void (*damage)(const fs::path& root); // damages a private copy of data/ and glsl/; null runs on the build's own
    int status;                           // expected exit status
    std::vector<std::string> err_has;     // fragments standard error must hold
    std::vector<std::string> files;       // exactly these files in {out} afterwards (none when empty)
    SignalWhen when;
    int signal_number;
    const char* held;                     // SIGNAL_WHEN_HELD: the data file the run waits on ("data/plasma.jpg")
};

struct RunResult {
    int status;             // exit code, or 128 + signal
    int timed_out;
    std::string err;
    int signalled;          // 1 once the signal was sent
};

// ---------------------------------------------------------------- helpers
fs::path scratch_root()
{
    static fs::path root = fs::temp_directory_path() / ("driftglow_hardening_" + std::to_string(getpid()));
    return root;
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int catches_signal(pid_t pid, int signal_number)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal_number - 1)) & 1;
    }
    return 0;
}

int folder_has_file(const fs::path& dir)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) return 1;
    return 0;
}

// Every file under dir, by its path relative to dir.
std::set<std::string> files_under(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (!it->is_directory()) names.insert(fs::relative(it->path(), dir).string());
    return names;
}

RunResult run_binary(const std::vector<std::string>& args, const fs::path& working_dir, const fs::path& err_file,
               const fs::path& out_dir, SignalWhen when, int signal_number, const fs::path& held,
               const std::vector<uint8_t>& held_bytes)
{
    RunResult run{-1, 0, "", 0};
    pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        unsetenv("FUCK_MORX");
        if (chdir(working_dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        std::string binary = DRIFTGLOW_BINARY;
        argv.push_back(binary.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    std::thread releaser;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (when != NO_SIGNAL && !run.signalled) {
            int held_fd = when == SIGNAL_WHEN_HELD ? wait_for_held_reader(held.string(), 0.0) : -1;
            int now = (when == SIGNAL_WHEN_CAUGHT && catches_signal(pid, signal_number)) ||
                      (when == SIGNAL_ON_FIRST_FILE && folder_has_file(out_dir)) || held_fd >= 0;
            if (now) {
                kill(pid, signal_number);
                run.signalled = 1;
                // The signal is pending before the run reads a byte of the held file.
                if (held_fd >= 0) releaser = std::thread([held_fd, &held_bytes] { release_held_file(held_fd, held_bytes); });
            }
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > RUN_LIMIT_S) {
            kill(pid, SIGKILL);
            run.timed_out = 1;
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (releaser.joinable()) releaser.join();
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
    run.err = read_text(err_file);
    return run;
}

// A private data folder: every entry links to the build's own, so a case damages
// one file without touching anything else.
fs::path linked_data_root(const std::string& name)
{
    fs::path root = scratch_root() / ("data_" + name);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    return root;
}

void replace_with_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::remove(path);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> soundtrack_bytes() { return read_file_bytes(fs::path(DRIFTGLOW_BUILD_DIR) / SOUNDTRACK); }

std::string expand(const std::string& arg, const fs::path& out, const fs::path& long_dir)
{
    if (arg == "{out}") return out.string();
    if (arg == "{long}") return long_dir.string();
    return arg;
}

// A folder whose path is exactly 4,090 characters: the folder can be made, but
// no file name fits after it.
fs::path long_folder(const fs::path& base)
{
    std::string path = base.string();
    while (path.size() < 4090) {
        size_t part = std::min<size_t>(200, 4090 - path.size() - 1);
        if (part == 0) { path += "x"; continue; }
        path += "/" + std::string(part, 'd');
    }
    return path;
}

void check_cases(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::path out = scratch_root() / ("out_" + std::to_string(i) + "_" + std::to_string(getpid()));
        fs::remove_all(out);
        fs::path long_dir = long_folder(scratch_root() / "long");
        fs::path working = DRIFTGLOW_BUILD_DIR;
        if (c.damage || c.held) working = linked_data_root(c.name);
        if (c.damage) c.damage(working);
        std::vector<uint8_t> held_bytes;
        if (c.held) held_bytes = hold_data_file(working, c.held);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a, out, long_dir));
        RunResult run = run_binary(args, working, scratch_root() / "stderr.txt", out, c.when, c.signal_number,
                                   c.held ? working / c.held : fs::path(), held_bytes);
        EXPECT_EQ(run.timed_out, 0);
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& fragment : c.err_has) EXPECT_NE(run.err.find(fragment), std::string::npos) << fragment << "\n" << run.err;
        std::set<std::string> expected(c.files.begin(), c.files.end());
        EXPECT_EQ(files_under(out), expected);
        std::error_code ignored;
        EXPECT_FALSE(fs::exists(long_dir / "kro0", ignored)) << "a file under a cut name";
        if (c.when != NO_SIGNAL) {
            EXPECT_EQ(run.signalled, 1) << "the run ended before the signal";
        }
        if (c.damage || c.held) fs::remove_all(working);
        fs::remove_all(out);
    }
}

std::string song_length_text()
{
    char text[96];
    std::snprintf(text, sizeof text, "66 patterns, %lld frames at 25 fps", (long long)song_frame_count(40.0));
    return text;
}

class Hardening : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fs::create_directories(scratch_root()); }
    static void TearDownTestSuite() { fs::remove_all(scratch_root()); }
};

// ---------------------------------------------------------------- the tables
TEST_F(Hardening, PositionsAndNamesOutsideTheSongAreRefusedBeforeLoading)
{
    const std::string length = song_length_text();
    std::string many;
    for (int i = 0; i < 300; i++) many += (i ? "," : "") + std::to_string(i / 10.0);
    const Case cases[] = {
        {"more positions than are taken", {"--shots", "{out}", "--at", many}, nullptr, 2, {"--at: 300 positions; at most 256"}, {}, NO_SIGNAL, 0, nullptr},
        {"start past the end", {"--headless", "--start", "70"}, nullptr, 2, {"--start 70", length}, {}, NO_SIGNAL, 0, nullptr},
        {"start far past the end", {"--headless", "--start", "1000"}, nullptr, 2, {"--start 1000", length}, {}, NO_SIGNAL, 0, nullptr},
        {"until before start", {"--headless", "--start", "10", "--until", "5"}, nullptr, 2, {"--until 5", "10"}, {}, NO_SIGNAL, 0, nullptr},
        {"frames past the end", {"--headless", "--capture", "{out}", "--frames", "20000:20002"}, nullptr, 2, {"--frames 20000:20002", length}, {}, NO_SIGNAL, 0, nullptr},
        {"frames near the int limit", {"--headless", "--capture", "{out}", "--frames", "53687092:53687094"}, nullptr, 2, {"past the song's end"}, {}, NO_SIGNAL, 0, nullptr},
        {"shots past the end", {"--shots", "{out}", "--at", "100,1000"}, nullptr, 2, {"--at 100", length}, {}, NO_SIGNAL, 0, nullptr},
        {"shot names that collide", {"--shots", "{out}", "--at", "10.0001,10.0004,40"}, nullptr, 2, {"at_10.000.png"}, {}, NO_SIGNAL, 0, nullptr},
        {"a position given twice", {"--shots", "{out}", "--at", "3,3"}, nullptr, 2, {"at_3.000.png"}, {}, NO_SIGNAL, 0, nullptr},
        {"unknown option", {"--headless", "--bogus"}, nullptr, 2, {"--bogus"}, {}, NO_SIGNAL, 0, nullptr},
        {"size below the range", {"--headless", "--size", "15x100"}, nullptr, 2, {"--size"}, {}, NO_SIGNAL, 0, nullptr},
    };
    check_cases(cases, std::size(cases));
}

void remove_first_picture(const fs::path& root) { fs::remove(root / "data/plasma.jpg"); }

// The data root lacks the first picture that loading reads: a folder that was not
// checked before loading would end the run with that file's message instead.
TEST_F(Hardening, OutputFoldersAreCheckedBeforeLoading)
{
    const Case cases[] = {
        {"capture folder too long for a file", {"--headless", "--capture", "{long}", "--frames", "0:3"}, remove_first_picture, 1, {"File name too long", "dddd"}, {}, NO_SIGNAL, 0, nullptr},
        {"shots folder too long for a file", {"--shots", "{long}", "--at", "1,2"}, remove_first_picture, 1, {"File name too long", "dddd"}, {}, NO_SIGNAL, 0, nullptr},
        {"shots folder is a file", {"--shots", "/dev/null", "--at", "1"}, remove_first_picture, 1, {"/dev/null"}, {}, NO_SIGNAL, 0, nullptr},
        {"capture folder is a file", {"--headless", "--capture", "/dev/null", "--frames", "0:1"}, remove_first_picture, 1, {"/dev/null"}, {}, NO_SIGNAL, 0, nullptr},
    };
    check_cases(cases, std::size(cases));
}

void cut_soundtrack_in_half(const fs::path& root)
{
    std::vector<uint8_t> bytes = soundtrack_bytes();
    bytes.resize(bytes.size() / 2);
    replace_with_bytes(root / SOUNDTRACK, bytes);
}

void cut_soundtrack_to_5000_bytes(const fs::path& root)
{
    std::vector<uint8_t> bytes = soundtrack_bytes();
    bytes.resize(5000);
    replace_with_bytes(root / SOUNDTRACK, bytes);
}

void empty_soundtrack(const fs::path& root) { replace_with_bytes(root / SOUNDTRACK, {}); }

void break_blur_shader(const fs::path& root)
{
    const char* text = "void main() { gl_Position = undeclared_thing; }\n";
    replace_with_bytes(root / "glsl/blur.vs", std::vector<uint8_t>(text, text + std::strlen(text)));
}

void damage_sky_picture(const fs::path& root) { replace_with_bytes(root / "data/sky2.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'}); }

void remove_sky_picture(const fs::path& root) { fs::remove(root / "data/sky2.jpg"); }

void folder_for_sky_picture(const fs::path& root)
{
    fs::remove(root / "data/sky2.jpg");
    fs::create_directory(root / "data/sky2.jpg");
}

void folder_for_blur_shader(const fs::path& root)
{
    fs::remove(root / "glsl/blur.vs");
    fs::create_directory(root / "glsl/blur.vs");
}

void blur_shader_in_a_loop_of_links(const fs::path& root)
{
    fs::remove(root / "glsl/blur.vs");
    fs::create_symlink(root / "glsl/blur_loop.vs", root / "glsl/blur.vs");
    fs::create_symlink(root / "glsl/blur.vs", root / "glsl/blur_loop.vs");
}

TEST_F(Hardening, DamagedDataIsReportedByFileAndReason)
{
    const Case cases[] = {
        {"soundtrack cut in half", {"--headless", "--mute", "--size", "64x48", "--start", "32.5"}, cut_soundtrack_in_half, 1, {SOUNDTRACK, "truncated"}, {}, NO_SIGNAL, 0, nullptr},
        {"soundtrack of 5000 bytes", {"--headless", "--mute", "--size", "64x48"}, cut_soundtrack_to_5000_bytes, 1, {SOUNDTRACK, "truncated"}, {}, NO_SIGNAL, 0, nullptr},
        {"empty soundtrack", {"--headless", "--mute", "--size", "64x48"}, empty_soundtrack, 1, {SOUNDTRACK}, {}, NO_SIGNAL, 0, nullptr},
        {"shader that does not compile", {"--size", "64x48", "--shots", "{out}", "--at", "1"}, break_blur_shader, 1, {"distort1 [VS] glsl/blur.vs", "undeclared_thing"}, {}, NO_SIGNAL, 0, nullptr},
        {"damaged picture", {"--size", "64x48", "--shots", "{out}", "--at", "1"}, damage_sky_picture, 1, {"data/sky2.jpg"}, {}, NO_SIGNAL, 0, nullptr},
        {"missing picture", {"--size", "64x48", "--shots", "{out}", "--at", "1"}, remove_sky_picture, 1, {"data/sky2.jpg: No such file or directory"}, {}, NO_SIGNAL, 0, nullptr},
        {"a folder in place of a picture", {"--size", "64x48", "--shots", "{out}", "--at", "1"}, folder_for_sky_picture, 1, {"data/sky2.jpg: a folder, not a file"}, {}, NO_SIGNAL, 0, nullptr},
        {"a folder in place of a shader", {"--size", "64x48", "--shots", "{out}", "--at", "1"}, folder_for_blur_shader, 1, {"Couldn't find file glsl/blur.vs: a folder, not a file"}, {}, NO_SIGNAL, 0, nullptr},
        {"a shader in a loop of links", {"--size", "64x48", "--shots", "{out}", "--at", "1"}, blur_shader_in_a_loop_of_links, 1, {"Couldn't find file glsl/blur.vs: Too many levels of symbolic links"}, {}, NO_SIGNAL, 0, nullptr},
    };
    check_cases(cases, std::size(cases));
}

TEST_F(Hardening, SmallSizesRenderAndHugeOnesAreRefusedInWords)
{
    const Case cases[] = {
        {"16 x 16", {"--size", "16x16", "--shots", "{out}", "--at", "1"}, nullptr, 0, {}, {"at_1.000.png"}, NO_SIGNAL, 0, nullptr},
        {"wide and low", {"--size", "320x32", "--shots", "{out}", "--at", "30"}, nullptr, 0, {}, {"at_30.000.png"}, NO_SIGNAL, 0, nullptr},
        {"narrow and tall", {"--size", "16x240", "--shots", "{out}", "--at", "50"}, nullptr, 0, {}, {"at_50.000.png"}, NO_SIGNAL, 0, nullptr},
        {"beyond the driver", {"--size", "16384x16384", "--shots", "{out}", "--at", "1"}, nullptr, 1, {"16384 x 16384", "too large"}, {}, NO_SIGNAL, 0, nullptr},
    };
    check_cases(cases, std::size(cases));
}

TEST_F(Hardening, RangesRunningPastTheEndAreCutAtTheLastFrame)
{
    const int64_t last = song_frame_count(40.0) - 1;
    char range[64], first[64], second[64];
    std::snprintf(range, sizeof range, "%lld:%lld", (long long)(last - 1), (long long)(last + 5));
    std::snprintf(first, sizeof first, "kro%05lld.bmp", (long long)(last - 1));
    std::snprintf(second, sizeof second, "kro%05lld.bmp", (long long)last);
    const Case cases[] = {
        {"frames past the end", {"--headless", "--size", "32x24", "--capture", "{out}", "--frames", range}, nullptr, 0, {"the run stops there"}, {first, second}, NO_SIGNAL, 0, nullptr},
        {"until past the end", {"--headless", "--mute", "--size", "64x48", "--start", "65.9", "--until", "80"}, nullptr, 0, {"--until 80"}, {}, NO_SIGNAL, 0, nullptr},
    };
    check_cases(cases, std::size(cases));
}

// Each stage is reached by what the test holds: the handler is in place, the run
// waits on its first picture or on its last (loading), or on the soundtrack, which
// it reads once loading and the pause are over and the music starts.
TEST_F(Hardening, QuitSignalsEndEveryStageWithZero)
{
    std::vector<std::string> forty;
    std::string at;
    for (int i = 1; i <= 40; i++) {
        at += (i > 1 ? "," : "") + std::to_string(i);
        forty.push_back("at_" + std::to_string(i) + ".000.png");
    }
    const std::vector<std::string> live = {"--headless", "--mute", "--size", "160x90"};
    const Case cases[] = {
        {"SIGTERM once it is caught", live, nullptr, 0, {}, {}, SIGNAL_WHEN_CAUGHT, SIGTERM, nullptr},
        {"SIGINT once it is caught", live, nullptr, 0, {}, {}, SIGNAL_WHEN_CAUGHT, SIGINT, nullptr},
        {"SIGTERM at the first picture", live, nullptr, 0, {}, {}, SIGNAL_WHEN_HELD, SIGTERM, "data/plasma.jpg"},
        {"SIGTERM at the last picture", live, nullptr, 0, {}, {}, SIGNAL_WHEN_HELD, SIGTERM, "data/sky2.jpg"},
        {"SIGINT as the music starts", live, nullptr, 0, {}, {}, SIGNAL_WHEN_HELD, SIGINT, SOUNDTRACK},
    };
    check_cases(cases, std::size(cases));

    // Shots stop after the one being written: fewer than asked, each one whole.
    fs::path out = scratch_root() / "shots_signal";
    RunResult run = run_binary({"--size", "64x36", "--shots", out.string(), "--at", at}, DRIFTGLOW_BUILD_DIR,
                         scratch_root() / "stderr.txt", out, SIGNAL_ON_FIRST_FILE, SIGTERM, fs::path(), {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
    std::set<std::string> written = files_under(out);
    EXPECT_GE(written.size(), 1u);
    EXPECT_LT(written.size(), 40u);
    for (size_t i = 0; i < written.size(); i++) {
        // The first shots in order, every one a whole picture.
        ASSERT_TRUE(written.count(forty[i])) << forty[i];
        RgbImage image = png_decode_file(out / forty[i]);
        EXPECT_EQ(image.width, 64) << forty[i];
        EXPECT_EQ(image.height, 36) << forty[i];
    }
}

}  // namespace
