// Boxes on Linux, on a private X server: a run whose standard error is closed has
// nobody to read its failures there, so it shows them in a box (a refused command
// line too, and where its finished file was kept when its name was taken), which
// Return closes; --no-boxes keeps the box away, and a run whose standard error is
// open shows none where it has no dialog.
#include "support/files.h"
#include "support/process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only ends a run that hangs: each wait for a box ends when it shows or the run
// has ended.
constexpr double RUN_LIMIT_SECONDS = 300.0;

class XvfbBoxes : public FolderTest {
protected:
    XvfbServer server{0, ""};

    void SetUp() override
    {
        FolderTest::SetUp();
        ASSERT_EQ(xvfb_start(&server, 1280, 1024), 1) << "Xvfb did not start";
    }
    void TearDown() override
    {
        xvfb_stop(&server);
        FolderTest::TearDown();
    }

    // The production with `args`, its standard error closed or left open; a box it
    // shows is closed with Return. *box is the box's window, 0 when none showed.
    ProcessResult run(const std::vector<std::string>& args, int stderr_closed, unsigned long* box)
    {
        std::vector<std::string> argv = {"sh", "-c", stderr_closed ? "exec \"$0\" \"$@\" 2>&-" : "exec \"$0\" \"$@\"", DRIFTGLOW_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessResult result;
        std::atomic<int> ended{0};
        std::thread runner([&] {
            result = run_process(argv, xvfb_client_env(&server), RUN_LIMIT_SECONDS);
            ended.store(1);
        });
        *box = xvfb_wait_for_window(&server, "kro - driftglow", RUN_LIMIT_SECONDS, &ended);
        if (*box) xvfb_press_key(&server, *box, "Return");
        runner.join();
        return result;
    }
};

TEST_F(XvfbBoxes, ClosedStandardErrorShowsFailuresInABoxUnlessNoBoxesIsGiven)
{
    // A picture cut short fails the loading, once SDL's offscreen display is up.
    std::filesystem::path broken = dir.string() + "_broken";
    std::filesystem::remove_all(broken);
    link_data_root(DRIFTGLOW_BUILD_DIR, broken);
    std::vector<uint8_t> sky = read_file_bytes(std::string(DRIFTGLOW_BUILD_DIR) + "/data/sky2.jpg");
    std::filesystem::remove(broken / "data/sky2.jpg");
    std::ofstream(broken / "data/sky2.jpg", std::ios::binary).write(reinterpret_cast<const char*>(sky.data()), std::streamsize(sky.size() / 2));
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;   // on an open standard error
    } failures[] = {
        {"a refused command line", {"--no-such-option"}, 2, "--no-such-option"},
        {"a fatal error of a run without the dialog", {"--headless", "--data", (dir / "nothing").string()}, 1, "nothing"},
        {"a fatal error while an offline run loads", {"--shots", (dir / "shots").string(), "--at", "1", "--data", broken.string()}, 1, "sky2.jpg"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        unsigned long box = 0;
        ProcessResult unread = run(failure.args, 1, &box);
        EXPECT_NE(box, 0u) << "no box for a failure nobody could read";
        EXPECT_EQ(unread.timed_out, 0) << "Return left the box up";
        EXPECT_EQ(unread.exit_status, failure.status);

        std::vector<std::string> quiet = failure.args;
        quiet.push_back("--no-boxes");
        ProcessResult without = run(quiet, 1, &box);
        EXPECT_EQ(box, 0u) << "a box with --no-boxes";
        EXPECT_EQ(without.exit_status, failure.status);

        ProcessResult read = run(failure.args, 0, &box);
        EXPECT_EQ(box, 0u) << "a box where standard error is read";
        EXPECT_EQ(read.exit_status, failure.status);
        EXPECT_NE(read.err.find(failure.says), std::string::npos) << read.err;
    }
    std::filesystem::remove_all(broken);
}

// A finished export kept under another name (its own was taken while it
// rendered) is not where its viewer asked for it: with nobody reading standard
// error, a box says where it is. The run waits at its first picture until the
// test has taken the name.
TEST_F(XvfbBoxes, ClosedStandardErrorShowsWhereAFinishedFileWasKept)
{
    std::filesystem::path file = dir / "taken.mkv", root = dir.string() + "_data";
    std::filesystem::remove_all(root);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    const std::vector<uint8_t> picture = hold_data_file(root, "data/plasma.jpg");
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&-", DRIFTGLOW_BINARY, "--video", file.string(), "--codec", "ffv1",
                                     "--size", "64x36", "--frames", "0:3", "--no-audio", "--data", root.string()};
    ProcessResult result;
    std::atomic<int> ended{0};
    std::thread runner([&] {
        result = run_process(argv, xvfb_client_env(&server), RUN_LIMIT_SECONDS);
        ended.store(1);
    });
    int held = wait_for_held_reader((root / "data/plasma.jpg").string(), RUN_LIMIT_SECONDS);
    EXPECT_GE(held, 0) << "the export never read its first picture";
    std::filesystem::create_directory(file);
    if (held >= 0) release_held_file(held, picture);
    unsigned long box = xvfb_wait_for_window(&server, "kro - driftglow", RUN_LIMIT_SECONDS, &ended);
    if (box) xvfb_press_key(&server, box, "Return");
    runner.join();
    std::filesystem::remove_all(root);
    EXPECT_NE(box, 0u) << "no box for a file kept where nobody looks";
    EXPECT_EQ(result.timed_out, 0) << "Return left the box up";
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_TRUE(std::filesystem::exists(dir / "taken (1).mkv"));
}

}  // namespace
