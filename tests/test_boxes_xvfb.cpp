// Boxes on Linux, on a private X server: a run whose standard error is closed has
// nobody to read its failures there, so it shows them in a box (a refused command
// line too), which Return closes; --no-boxes keeps the box away, and a run whose
// standard error is open shows none where it has no dialog.
#include "support/files.h"
#include "support/process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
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
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;   // on an open standard error
    } failures[] = {
        {"a refused command line", {"--no-such-option"}, 2, "--no-such-option"},
        {"a fatal error of a run without the dialog", {"--headless", "--data", (dir / "nothing").string()}, 1, "nothing"},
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
}

}  // namespace
