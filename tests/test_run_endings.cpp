// How runs end when they cannot finish, as a user meets it with the real binary: a
// fatal report after an export has claimed its output, SIGHUP in every kind of
// run, a capture stopped part way, output names at the file system's limit,
// standard output that cannot be written, file names that begin with '-', and the
// media libraries' own lines kept off the terminal. Every signal goes once the run
// is in the state the case is about, brought there by something the test holds.
#include "support/files.h"
#include "support/process.h"
#include "support/video_probe.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
static constexpr double RUN_LIMIT_SECONDS = 300.0;
static constexpr int NAME_BYTES_MAX = 255;   // the longest name of one file (NAME_MAX)

// ---------------------------------------------------------------- helpers
static ProcessResult run_binary(const std::vector<std::string>& args)
{
    return run_driftglow(args, headless_env(), RUN_LIMIT_SECONDS);
}

// The binary run from `folder`, so that names without a folder are read there.
static ProcessResult run_in(const fs::path& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {DRIFTGLOW_BINARY, "--data", DRIFTGLOW_BUILD_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, headless_env(), RUN_LIMIT_SECONDS, folder.string());
}

// A short lossless piece of an export: frames `range`, no audio, 64 x 36.
static ProcessResult make_piece(const fs::path& path, const std::string& range)
{
    return run_binary({"--video", path.string(), "--codec", "ffv1", "--size", "64x36", "--frames", range, "--no-audio"});
}

// The lines that start with '[': the form in which FFmpeg's libraries print their own.
static std::vector<std::string> library_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[') lines.push_back(line);
    return lines;
}

static void replace_with_text(const fs::path& path, const std::string& text)
{
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
}

static std::string bmp_name(int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "kro%05d.bmp", frame);
    return name;
}

class RunEndings : public FolderTest {
protected:
    fs::path root;   // a data root of links to the build's data, for a case to damage or hold
    void make_root()
    {
        root = dir.string() + "_data";
        fs::remove_all(root);
        link_data_root(DRIFTGLOW_BUILD_DIR, root);
    }
    void TearDown() override
    {
        if (!root.empty()) fs::remove_all(root);
        FolderTest::TearDown();
    }
};

// ---------------------------------------------------------------- a fatal report after the claim
// Loading fails after the export has claimed FILE.part: the report names the
// cause, and neither the final name nor the unfinished one is left behind.
TEST_F(RunEndings, AFatalReportAfterTheClaimLeavesNoUnfinishedFile)
{
    struct Case {
        const char* what;
        void (*damage)(const fs::path& root);
        const char* size;
        const char* said;
    };
    const Case cases[] = {
        {"a damaged picture", [](const fs::path& r) { replace_with_text(r / "data/sky2.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JF", 8)); },
         "64x36", "data/sky2.jpg"},
        {"a shader that does not compile", [](const fs::path& r) { replace_with_text(r / "glsl/blur.vs", "void main() { gl_Position = undeclared_thing; }\n"); },
         "64x36", "glsl/blur.vs"},
        {"render targets beyond the driver", nullptr, "16384x16384", "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_root();
        if (c.damage) c.damage(root);
        fs::path file = dir / "claimed.mkv";
        ProcessResult r = run_binary({"--video", file.string(), "--size", c.size, "--frames", "0:3", "--data", root.string()});
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(files_in(dir), std::vector<std::string>{}) << r.err;
    }
}

// ---------------------------------------------------------------- SIGHUP
// A closed terminal stops a run as SIGTERM does: a join leaves nothing and says
// so with 129; live playback and shots end with 0. The join is held at its second
// read of the soundtrack (after it has claimed its output), live playback at its
// first, shots once the first shot is written.
TEST_F(RunEndings, SighupStopsJoinLiveAndShotsAsSigtermDoes)
{
    fs::path a = dir / "a.mkv", b = dir / "b.mkv", out = dir / "joined.mkv";
    ASSERT_EQ(make_piece(a, "0:3").exit_status, 0);
    ASSERT_EQ(make_piece(b, "3:6").exit_status, 0);
    make_root();
    SignalPoint soundtrack;
    soundtrack.held_file = (root / "data/driftglow_v09.mp3").string();
    soundtrack.held_bytes = hold_data_file(root, "data/driftglow_v09.mp3");
    soundtrack.held_reads_before = 1;
    ProcessResult joined = run_driftglow_signalled({"--data", root.string(), "--join", out.string(), a.string(), b.string()},
                                                   headless_env(), RUN_LIMIT_SECONDS, soundtrack, SIGHUP);
    EXPECT_EQ(joined.signalled, 1) << joined.err;
    EXPECT_EQ(joined.exit_status, 129) << joined.err;
    EXPECT_NE(joined.err.find(out.string() + ": stopped by SIGHUP; nothing written"), std::string::npos) << joined.err;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.mkv", "b.mkv"}));

    soundtrack.held_reads_before = 0;
    ProcessResult live = run_driftglow_signalled({"--headless", "--mute", "--size", "64x36", "--data", root.string()}, headless_env(),
                                                 RUN_LIMIT_SECONDS, soundtrack, SIGHUP);
    EXPECT_EQ(live.signalled, 1) << live.err;
    EXPECT_EQ(live.exit_status, 0) << live.err;
    EXPECT_EQ(live.err, "");

    fs::path shots = dir / "shots";
    SignalPoint first_shot;
    first_shot.grown_file = (shots / "at_1.000.png").string();
    first_shot.grown_bytes = 1;
    std::string at;
    for (int i = 1; i <= 40; i++) at += (i > 1 ? "," : "") + std::to_string(i);
    ProcessResult shot = run_driftglow_signalled({"--size", "64x36", "--shots", shots.string(), "--at", at}, headless_env(),
                                                 RUN_LIMIT_SECONDS, first_shot, SIGHUP);
    EXPECT_EQ(shot.signalled, 1) << shot.err;
    EXPECT_EQ(shot.exit_status, 0) << shot.err;
    EXPECT_NE(shot.err.find("stopped"), std::string::npos) << shot.err;
    EXPECT_LT(files_in(shots).size(), 40u);
}

// ---------------------------------------------------------------- an interrupted capture
// A capture stopped part way says after which frame and which files the folder
// holds, and its status tells a script that the range is incomplete; stopped
// while loading, it says that nothing was written. The signal goes once frame
// 1000 is on disk whole.
TEST_F(RunEndings, AnInterruptedCaptureSaysWhatTheFolderHoldsAndTellsByItsStatus)
{
    struct Case {
        int number;
        int status;
        const char* name;
    };
    const std::string whole = std::to_string(54 + 64 * 36 * 3);
    for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / c.name;
        SignalPoint first;
        first.grown_file = (out / "kro01000.bmp").string();
        first.grown_bytes = std::stoll(whole);
        ProcessResult r = run_driftglow_signalled({"--headless", "--size", "64x36", "--capture", out.string(), "--frames", "1000:6000"},
                                                  headless_env(), RUN_LIMIT_SECONDS, first, c.number);
        EXPECT_EQ(r.signalled, 1) << r.err;
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        std::vector<std::string> files = files_in(out);
        ASSERT_FALSE(files.empty());
        ASSERT_LT(files.size(), 5000u);
        EXPECT_EQ(files.front(), "kro01000.bmp");
        EXPECT_EQ(files.back(), bmp_name(1000 + int(files.size()) - 1)) << "the files follow each other";
        for (const std::string& name : files) EXPECT_EQ(std::to_string(fs::file_size(out / name)), whole) << name;
        const std::string last = std::to_string(1000 + files.size() - 1);
        for (const std::string& part : {std::string("stopped by ") + c.name + " after frame " + last,
                                        out.string() + " holds kro01000.bmp to " + files.back(),
                                        "(" + std::to_string(files.size()) + " of the 5000 frames of 1000:6000)"})
            EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    }

    make_root();
    fs::path early = dir / "early";
    SignalPoint loading;
    loading.held_file = (root / "data/plasma.jpg").string();
    loading.held_bytes = hold_data_file(root, "data/plasma.jpg");
    ProcessResult r = run_driftglow_signalled({"--headless", "--size", "64x36", "--capture", early.string(), "--frames", "0:300", "--data", root.string()},
                                              headless_env(), RUN_LIMIT_SECONDS, loading, SIGTERM);
    EXPECT_EQ(r.signalled, 1) << r.err;
    EXPECT_EQ(r.exit_status, 143) << r.err;
    EXPECT_NE(r.err.find("stopped by SIGTERM before the first frame; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(early), std::vector<std::string>{});
}

// ---------------------------------------------------------------- names at the limit
// A legal name too long for the ".part" suffix is written under a shorter working
// name in the same folder, locked as any other: a second export of the name is
// refused while the first runs, and a join refuses a piece that is the working
// file of its output. The first export waits at its first picture, output claimed.
TEST_F(RunEndings, ANameTooLongForTheSuffixIsWrittenUnderAShorterLockedName)
{
    for (size_t bytes : {size_t(NAME_BYTES_MAX - 4), size_t(NAME_BYTES_MAX)}) {
        SCOPED_TRACE(bytes);
        const std::string name = std::string(bytes - 4, 'n') + ".mkv";
        ProcessResult r = make_piece(dir / name, "0:3");
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(files_in(dir), std::vector<std::string>{name});
        fs::remove(dir / name);
    }

    const std::string name = std::string(NAME_BYTES_MAX - 4, 'l') + ".mkv";
    fs::path file = dir / name;
    make_root();
    const std::vector<uint8_t> picture = hold_data_file(root, "data/plasma.jpg");
    ProcessResult first;
    std::thread running([&] {
        first = run_binary({"--video", file.string(), "--codec", "ffv1", "--size", "64x36", "--frames", "0:3", "--no-audio",
                            "--data", root.string()});
    });
    int held = wait_for_held_reader((root / "data/plasma.jpg").string(), RUN_LIMIT_SECONDS);
    EXPECT_GE(held, 0) << "the first export never read its first picture";
    std::vector<std::string> working = files_in(dir);
    ProcessResult second = make_piece(file, "3:6");
    if (held >= 0) release_held_file(held, picture);
    running.join();
    ASSERT_EQ(working.size(), 1u);
    const std::string part = working[0];
    EXPECT_LE(part.size(), size_t(NAME_BYTES_MAX));
    EXPECT_EQ(part.substr(0, 200), name.substr(0, 200)) << part;
    EXPECT_EQ(part.substr(part.size() - 5), ".part") << part;
    EXPECT_EQ(second.exit_status, 1) << second.err;
    EXPECT_NE(second.err.find("another run is writing " + file.string()), std::string::npos) << second.err;
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{name});

    fs::path piece = dir / "a.mkv";
    fs::copy_file(file, piece);
    ASSERT_EQ(make_piece(dir / "b.mkv", "3:6").exit_status, 0);
    fs::rename(dir / "b.mkv", dir / part);
    ProcessResult joined = run_binary({"--join", file.string(), piece.string(), (dir / part).string()});
    EXPECT_EQ(joined.exit_status, 1) << joined.err;
    EXPECT_NE(joined.err.find((dir / part).string() + " is the same file as the piece"), std::string::npos) << joined.err;
}

// ---------------------------------------------------------------- standard output
// An answer that cannot be written (a full disk) is a failure with a message, not
// a silent success.
TEST_F(RunEndings, StandardOutputThatCannotBeWrittenEndsWithAMessageAndAStatus)
{
    fs::path piece = dir / "piece.mkv";
    ASSERT_EQ(make_piece(piece, "0:3").exit_status, 0);
    const std::vector<std::string> cases[] = {
        {"--help"},
        {"--version"},
        {"--video", (dir / "never.mp4").string(), "--print-range"},
        {"--probe", piece.string()},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", DRIFTGLOW_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessResult r = run_process(argv, headless_env(), RUN_LIMIT_SECONDS, DRIFTGLOW_BUILD_DIR);
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"piece.mkv"});
}

// ---------------------------------------------------------------- names that begin with '-'
// A value after an option that takes a file is that file; in the lists of --join
// and --probe a name with one leading '-' is a file, and after "--" every word is.
TEST_F(RunEndings, NamesThatBeginWithADashAreFilesEverywhere)
{
    for (const auto& [name, range] : {std::pair<const char*, const char*>{"-a.mkv", "0:3"}, {"--b.mkv", "3:6"}}) {
        ProcessResult r = run_in(dir, {"--video", name, "--codec", "ffv1", "--size", "64x36", "--frames", range, "--no-audio"});
        ASSERT_EQ(r.exit_status, 0) << name << ": " << r.err;
    }
    ProcessResult joined = run_in(dir, {"--join", "-j.mkv", "-a.mkv", "--", "--b.mkv"});
    EXPECT_EQ(joined.exit_status, 0) << joined.err;
    ProcessResult probed = run_in(dir, {"--probe", "-j.mkv", "-a.mkv", "--", "--b.mkv"});
    EXPECT_EQ(probed.exit_status, 0) << probed.err;
    EXPECT_EQ(probed.out, "0:6@25 6\n0:3@25 3\n3:6@25 3\n");
}

// ---------------------------------------------------------------- the libraries' own lines
// An export and a join into .mp4 with AAC audio, and a probe stopped while it
// reads, print nothing in FFmpeg's own form ("[aac @ 0x...] Qavg ..."). The probe's
// answers fill a pipe the test leaves unread, so the signal finds it between files.
TEST_F(RunEndings, FfmpegsOwnLinesStayOffTheTerminal)
{
    fs::path file = dir / "with_audio.mp4";
    ProcessResult exported = run_binary({"--video", file.string(), "--size", "160x90", "--frames", "1500:1525"});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    EXPECT_EQ(library_lines(exported.err), std::vector<std::string>{}) << exported.err;
    EXPECT_EQ(video_probe(file.string(), false, false).error, "");
    fs::path a = dir / "a.mkv", b = dir / "b.mkv", joined = dir / "joined.mp4";
    ASSERT_EQ(run_binary({"--video", a.string(), "--size", "64x36", "--frames", "0:3", "--no-audio"}).exit_status, 0);
    ASSERT_EQ(run_binary({"--video", b.string(), "--size", "64x36", "--frames", "3:6", "--no-audio"}).exit_status, 0);
    ProcessResult join = run_binary({"--join", joined.string(), a.string(), b.string()});
    ASSERT_EQ(join.exit_status, 0) << join.err;
    EXPECT_EQ(library_lines(join.err), std::vector<std::string>{}) << join.err;
    EXPECT_EQ(video_probe(joined.string(), false, false).error, "");

    std::vector<std::string> args = {"--probe"};
    for (int i = 0; i < 6000; i++) args.push_back(file.string());
    struct Case {
        int number;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        SignalPoint answering;
        answering.stdout_full = 1;
        ProcessResult r = run_driftglow_signalled(args, headless_env(), RUN_LIMIT_SECONDS, answering, c.number);
        EXPECT_EQ(r.signalled, 1) << r.err;
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(std::string("stopped by ") + c.name + " before"), std::string::npos) << r.err;
        EXPECT_EQ(library_lines(r.err), std::vector<std::string>{}) << r.err;
    }
}
