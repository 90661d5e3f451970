// The render farm on a real single-node Slurm cluster that the suite starts and
// stops: the test cluster itself, the farm script's submissions, its status and
// its refusals.
#include "support/files.h"
#include "support/process.h"
#include "support/slurm_cluster.h"
#include "support/video_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

// ---------------------------------------------------------------- helpers
static std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

static int pid_in_file(const std::filesystem::path& path)
{
    std::string text = trimmed(read_text(path));
    return text.empty() ? 0 : std::stoi(text);
}

// Running, that is: neither gone nor a zombie waiting for its parent.
static int process_alive(int pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// ---------------------------------------------------------------- the test cluster
using SlurmTestCluster = SlurmClusterTest;

TEST_F(SlurmTestCluster, RunsABatchJobOnThisHost)
{
    std::string out = (dir / "job.out").string();
    ProcessResult r = run_process({"sbatch", "--wait", "--quiet", "--output=" + out, "--wrap", "hostname -s"},
                                  slurm_env(), 60.0);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ProcessResult host = run_process({"hostname", "-s"});
    EXPECT_EQ(read_text(out), host.out);
}

// A cluster of its own, so that its stop can be watched: every daemon it wrote a
// PID for is gone afterwards, and so is its watchdog.
TEST_F(SlurmTestCluster, StopLeavesNoDaemonBehind)
{
    SlurmCluster own = slurm_cluster_start((dir / "cluster").string());
    ASSERT_TRUE(own.running) << own.error;
    std::vector<int> pids;
    for (const char* name : {"munged.pid", "slurmctld.pid", "slurmd.pid", "watchdog.pid"})
        pids.push_back(pid_in_file(dir / "cluster" / name));
    slurm_cluster_stop(&own);
    for (size_t i = 0; i < pids.size(); i++) {
        ASSERT_GT(pids[i], 0) << "no PID file " << i;
        EXPECT_FALSE(process_alive(pids[i])) << "process " << pids[i] << " still runs";
    }
}

// ---------------------------------------------------------------- the farm
namespace fs = std::filesystem;

static constexpr double SETTLE_LIMIT_SECONDS = 300.0;   // the cluster's pieces and join, on a busy machine

// The build folder is an install: the script runs the program beside it.
static ProcessResult farm(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          double timeout_seconds = 120.0)
{
    std::vector<std::string> argv = {"bash", std::string(DRIFTGLOW_BUILD_DIR) + "/farm.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env, timeout_seconds);
}

static std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

static int still_at_work(const std::string& status)
{
    for (const char* state : {": pending", ": running", ": completing", ": configuring"})
        if (status.find(state) != std::string::npos) return 1;
    return 0;
}

// `farm.sh status` once nothing of the work folder is queued or running any more
// (bounded: after the limit, the last status as it stands).
static std::string status_when_settled(const fs::path& work, const std::vector<std::string>& env)
{
    auto start = std::chrono::steady_clock::now();
    std::string status;
    for (;;) {
        ProcessResult r = farm({"status", work.string()}, env);
        status = r.out + r.err;
        if (r.exit_status != 0 || !still_at_work(status)) return status;
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(SETTLE_LIMIT_SECONDS))
            return "still at work after the time limit:\n" + status;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

static std::string queued_jobs(const std::vector<std::string>& env)
{
    return run_process({"squeue", "-h", "-o", "%i %j %T"}, env).out;
}

using FarmOnCluster = SlurmClusterTest;

// Pieces start inside the volume feed, so each one replays the feed's history
// before its first frame; the joined file must not show where the pieces meet.
TEST_F(FarmOnCluster, FourPiecesJoinIntoTheExportOfOneMachine)
{
    std::vector<std::string> options = {"--codec", "ffv1", "--size", "160x90", "--frames", "5000:5060"};
    fs::path work = dir / "work", out = dir / "farm.mkv", single = dir / "single.mkv";
    ProcessResult submitted = farm(joined({"submit", "--video", out.string(), "--pieces", "4", "--work", work.string()}, options),
                                   slurm_env());
    ASSERT_EQ(submitted.exit_status, 0) << submitted.err;
    EXPECT_NE(submitted.out.find("rendering 4 (1 2 3 4)"), std::string::npos) << submitted.out;
    ProcessResult alone = run_driftglow(joined({"--video", single.string()}, options), {}, 300.0);
    ASSERT_EQ(alone.exit_status, 0) << alone.err;

    std::string status = status_when_settled(work, slurm_env());
    ASSERT_NE(status.find("join: done"), std::string::npos) << status;
    for (int k = 1; k <= 4; k++) {
        char log[32];
        std::snprintf(log, sizeof log, "logs/piece_%04d.log", k);
        EXPECT_TRUE(fs::exists(work / log)) << "no task rendered piece " << k;
    }
    ProbedVideo a = video_probe(single.string(), true, true), b = video_probe(out.string(), true, true);
    ASSERT_TRUE(a.error.empty() && b.error.empty()) << a.error << b.error;
    EXPECT_EQ(b.tags["driftglow_range"], "5000:5060@25");
    EXPECT_EQ(b.video_codec, "ffv1");
    EXPECT_EQ(b.audio_codec, "flac");
    ASSERT_EQ(a.pictures.size(), 60u);
    ASSERT_EQ(b.pictures.size(), 60u);
    for (size_t k = 0; k < 60; k++) {
        EXPECT_TRUE(a.pictures[k] == b.pictures[k]) << "frame " << 5000 + k << " differs";
        EXPECT_DOUBLE_EQ(b.frame_seconds[k], double(k) / 25.0) << "frame " << 5000 + k;
    }
    ASSERT_FALSE(a.samples.empty());
    EXPECT_EQ(b.samples.size(), a.samples.size());
    EXPECT_TRUE(a.samples == b.samples) << "the joined file's audio differs from the single export's";
}

// A piece whose final name is taken by a folder cannot be written: its task fails,
// status names its log, the join never runs, and the next submit renders it alone.
TEST_F(FarmOnCluster, AFailedPieceIsReportedAndRenderedAgainAlone)
{
    std::vector<std::string> options = {"--codec", "ffv1", "--size", "128x72", "--frames", "0:8"};
    fs::path work = dir / "work", out = dir / "farm.mkv";
    std::vector<std::string> submit = joined({"submit", "--video", out.string(), "--pieces", "4", "--work", work.string()}, options);
    fs::create_directories(work / "piece_0002.mkv" / "in_the_way");

    ProcessResult first = farm(submit, slurm_env());
    ASSERT_EQ(first.exit_status, 0) << first.err;
    std::string status = status_when_settled(work, slurm_env());
    EXPECT_NE(status.find("piece 2 (2:4): failed, log " + (work / "logs/piece_0002.log").string()), std::string::npos) << status;
    for (const char* done : {"piece 1 (0:2): done", "piece 3 (4:6): done", "piece 4 (6:8): done", "join: will not run"})
        EXPECT_NE(status.find(done), std::string::npos) << done << " in\n" << status;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(work / "logs/join.log")) << "the join ran";

    std::map<int, fs::file_time_type> written;
    for (int k : {1, 3, 4}) written[k] = fs::last_write_time(work / ("piece_000" + std::to_string(k) + ".mkv"));
    fs::remove_all(work / "piece_0002.mkv");
    ProcessResult again = farm(submit, slurm_env());
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.out.find("rendering 1 (2)"), std::string::npos) << again.out;
    status = status_when_settled(work, slurm_env());
    EXPECT_NE(status.find("join: done"), std::string::npos) << status;
    for (int k : {1, 3, 4})
        EXPECT_TRUE(fs::last_write_time(work / ("piece_000" + std::to_string(k) + ".mkv")) == written[k])
            << "piece " << k << " was rendered again";
    ProbedVideo joined_file = video_probe(out.string(), false, false);
    EXPECT_EQ(joined_file.frame_seconds.size(), 8u) << joined_file.error;

    // Nothing to do once the file is complete; another export needs another folder.
    ProcessResult third = farm(submit, slurm_env());
    EXPECT_EQ(third.exit_status, 0) << third.err;
    EXPECT_NE(third.out.find("is complete; nothing to do"), std::string::npos) << third.out;
    submit[4] = "2";
    ProcessResult other = farm(submit, slurm_env());
    EXPECT_EQ(other.exit_status, 2);
    EXPECT_NE(other.err.find("holds the pieces of another export"), std::string::npos) << other.err;
}

TEST_F(FarmOnCluster, CancelEndsEveryJobOfTheWorkFolder)
{
    fs::path work = dir / "work";
    // Held jobs wait in the queue until released, so the cancel finds every one
    // of them there however fast this machine would have rendered them.
    ProcessResult submitted = farm({"submit", "--video", (dir / "farm.mkv").string(), "--pieces", "3", "--work", work.string(),
                                    "--codec", "ffv1", "--size", "128x72", "--frames", "0:300", "--sbatch", "--hold"}, slurm_env());
    ASSERT_EQ(submitted.exit_status, 0) << submitted.err;
    EXPECT_NE(queued_jobs(slurm_env()), "") << "nothing was queued";
    ProcessResult cancelled = farm({"cancel", work.string()}, slurm_env());
    EXPECT_EQ(cancelled.exit_status, 0) << cancelled.err;
    EXPECT_NE(cancelled.out.find("cancelled jobs"), std::string::npos) << cancelled.out;
    std::string status = status_when_settled(work, slurm_env());
    EXPECT_NE(status.find("join: will not run"), std::string::npos) << status;
    auto start = std::chrono::steady_clock::now();
    while (!queued_jobs(slurm_env()).empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(queued_jobs(slurm_env()), "");
    EXPECT_FALSE(fs::exists(dir / "farm.mkv"));
}

// The array (or own) ids of the jobs pending or running, each once, in order.
static std::set<std::string> active_jobs(const std::vector<std::string>& env)
{
    std::stringstream lines(run_process({"squeue", "-h", "-t", "PENDING,RUNNING,CONFIGURING", "-o", "%F"}, env).out);
    std::set<std::string> ids;
    for (std::string id; std::getline(lines, id);) ids.insert(id);
    return ids;
}

// The value of NAME= in a work folder's jobs file.
static std::string recorded(const fs::path& work, const std::string& name)
{
    std::string jobs = read_text(work / "jobs");
    size_t at = jobs.find(name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 1;
    return jobs.substr(at, jobs.find('\n', at) - at);
}

// A piece that succeeded and was spoilt, cut short or deleted later reads damaged
// or missing (its log says its task succeeded), a join that Slurm cancelled reads
// cancelled, and the next submit renders what is not whole and joins.
TEST_F(FarmOnCluster, StatusTellsDamagedMissingAndCancelledAndASubmitMendsThem)
{
    std::vector<std::string> options = {"--codec", "ffv1", "--size", "160x90", "--frames", "0:60"};
    fs::path work = dir / "work", out = dir / "farm.mkv";
    std::vector<std::string> submit = joined({"submit", "--video", out.string(), "--pieces", "3", "--work", work.string()}, options);
    // Held at submission, so that the join is cancelled before it can start.
    ProcessResult first = farm(joined(submit, {"--sbatch", "--hold"}), slurm_env());
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(run_process({"scancel", recorded(work, "JOIN_JOB")}, slurm_env()).exit_status, 0);
    ASSERT_EQ(run_process({"scontrol", "release", recorded(work, "ARRAY_JOB")}, slurm_env()).exit_status, 0);
    std::string status = status_when_settled(work, slurm_env());
    EXPECT_NE(status.find("join: cancelled (job " + recorded(work, "JOIN_JOB") + ")"), std::string::npos) << status;
    EXPECT_NE(status.find("3 pieces: 3 done"), std::string::npos) << status;

    ProcessResult second = farm(submit, slurm_env());
    ASSERT_EQ(second.exit_status, 0) << second.err;
    EXPECT_NE(second.out.find("rendering 0 (none)"), std::string::npos) << second.out;
    status = status_when_settled(work, slurm_env());
    ASSERT_NE(status.find("join: done"), std::string::npos) << status;

    // 32 KB of zeros in the middle of the first piece (its size kept), the second cut
    // to half, the third and the joined file gone.
    fs::path damaged = work / "piece_0001.mkv", cut = work / "piece_0002.mkv";
    uintmax_t size = fs::file_size(damaged);
    ASSERT_GT(size, 40000u);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(size / 2 - 16384));
        std::vector<char> zeros(32768, 0);
        f.write(zeros.data(), std::streamsize(zeros.size()));
    }
    ASSERT_EQ(fs::file_size(damaged), size);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    fs::remove(work / "piece_0003.mkv");
    fs::remove(out);
    status = farm({"status", work.string()}, slurm_env()).out;
    for (const char* line : {"piece 1 (0:20): damaged\n", "piece 2 (20:40): damaged\n", "piece 3 (40:60): missing\n", "join: will not run"})
        EXPECT_NE(status.find(line), std::string::npos) << line << " in\n" << status;
    EXPECT_EQ(status.find("failed, log"), std::string::npos) << status;
    ProcessResult probed = run_driftglow({"--probe", damaged.string(), "--frames", "0:20"});
    EXPECT_EQ(probed.exit_status, 1);
    EXPECT_NE(probed.err.find(damaged.string() + ": damaged: frame "), std::string::npos) << probed.err;

    ProcessResult third = farm(submit, slurm_env());
    ASSERT_EQ(third.exit_status, 0) << third.err;
    EXPECT_NE(third.out.find("rendering 3 (1 2 3)"), std::string::npos) << third.out;
    status = status_when_settled(work, slurm_env());
    EXPECT_NE(status.find("join: done"), std::string::npos) << status;
    ProcessResult whole = run_driftglow({"--probe", out.string(), "--frames", "0:60"});
    EXPECT_EQ(whole.exit_status, 0) << whole.err;
    ProbedVideo joined_file = video_probe(out.string(), true, false);
    EXPECT_EQ(joined_file.pictures.size(), 60u) << joined_file.error;
}

// A submit stopped by INT, TERM or HUP after Slurm took the pieces' job but before
// the answer reached it (an sbatch first on PATH records Slurm's answer, then waits
// on a pipe that the test never opens) leaves no job running unrecorded: what it
// submitted is cancelled, and the next submit is taken.
TEST_F(FarmOnCluster, AStoppedSubmitLeavesNoJobUntracked)
{
    std::string real_sbatch = trimmed(run_process({"bash", "-c", "command -v sbatch"}).out);
    ASSERT_FALSE(real_sbatch.empty());
    fs::path bin = dir / "bin", answers = dir / "answers", hold = dir / "hold";
    fs::create_directories(bin);
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    {
        std::ofstream wrapper(bin / "sbatch");
        wrapper << "#!/bin/bash\n"
                << "answer=$(" << real_sbatch << " \"$@\") || exit\n"
                << "echo \"$answer\" >>" << answers << "\n"
                << "echo \"sbatch wrapper: Slurm answered $answer\" >&2\n"
                << "read -r _ <" << hold << "\n"
                << "echo \"$answer\"\n";
    }
    fs::permissions(bin / "sbatch", fs::perms::owner_all);
    std::vector<std::string> env = slurm_env();
    env.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
    struct Case {
        int number;
        const char* name;
    };
    const Case cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path work = dir / (std::string("work_") + c.name);
        std::vector<std::string> submit = {"submit", "--video", (dir / "farm.mkv").string(), "--pieces", "2", "--work", work.string(),
                                           "--codec", "ffv1", "--size", "64x36", "--frames", "0:4"};
        fs::remove(answers);
        SignalPoint answered;
        answered.err_has = "Slurm answered";
        std::vector<std::string> argv = joined({"bash", std::string(DRIFTGLOW_BUILD_DIR) + "/farm.sh"}, submit);
        ProcessResult stopped = run_process_signalled(argv, env, 120.0, answered, c.number);
        // A wrapper that the stop left waiting is let go: opening the pipe and closing it ends its read.
        int release = open(hold.c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        ASSERT_EQ(stopped.signalled, 1) << stopped.err;
        EXPECT_EQ(stopped.exit_status, 128 + c.number) << stopped.err;
        EXPECT_NE(stopped.err.find(std::string("stopped by ") + c.name), std::string::npos) << stopped.err;
        std::string array = trimmed(read_text(answers));
        ASSERT_FALSE(array.empty());
        array = array.substr(0, array.find(';'));
        // Nothing of it is left to run.
        EXPECT_EQ(active_jobs(slurm_env()).count(array), 0u) << "array job " << array << " runs on";
        EXPECT_NE(stopped.err.find("cancelled job"), std::string::npos) << stopped.err;
        EXPECT_NE(read_text(work / "jobs").find("SUBMIT_TAG="), std::string::npos);

        ProcessResult again = farm(submit, slurm_env());
        ASSERT_EQ(again.exit_status, 0) << again.err;
        EXPECT_NE(again.out.find("rendering 2 (1 2)"), std::string::npos) << again.out;
        std::set<std::string> active = active_jobs(slurm_env());
        EXPECT_EQ(active.size(), 2u) << "one array job and one join, not " << queued_jobs(slurm_env());
        EXPECT_EQ(active.count(array), 0u);
        EXPECT_EQ(farm({"cancel", work.string()}, slurm_env()).exit_status, 0);
    }
}

// A tmpfs for one test, filled up, and unmounted again when the test ends.
struct FullFolder {
    fs::path path;
    fs::path filler;
    int mounted = 0;
    ~FullFolder()
    {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

// A submit into a full file system writes nothing half: no empty farm.conf is left
// (status then says there is no export, and the same submit is taken once there is
// room), and nothing is submitted.
TEST_F(FarmOnCluster, ASubmitIntoAFullFolderLeavesNothingHalfWritten)
{
    FullFolder full;
    full.path = dir / "small";
    fs::create_directories(full.path);
    if (mount("tmpfs", full.path.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    full.mounted = 1;
    full.filler = full.path / "filler";
    {
        std::ofstream filler(full.filler, std::ios::binary);
        std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {}
    }
    fs::path work = full.path / "work", out = dir / "farm.mkv";
    std::vector<std::string> submit = {"submit", "--video", out.string(), "--pieces", "1", "--work", work.string(),
                                       "--codec", "ffv1", "--size", "64x36", "--frames", "0:2"};
    ProcessResult refused = farm(submit, slurm_env());
    EXPECT_EQ(refused.exit_status, 1) << refused.err;
    EXPECT_NE(refused.err.find("cannot write " + (work / "farm.conf").string() + ": No space left on device; nothing submitted"),
              std::string::npos) << refused.err;
    EXPECT_EQ(queued_jobs(slurm_env()), "");
    for (const std::string& name : files_in(work)) EXPECT_EQ(name, "logs") << "left in the work folder";
    ProcessResult status = farm({"status", work.string()}, slurm_env());
    EXPECT_EQ(status.exit_status, 1);
    EXPECT_NE(status.err.find("holds no farm export"), std::string::npos) << status.err;

    fs::remove(full.filler);
    ProcessResult taken = farm(submit, slurm_env());
    ASSERT_EQ(taken.exit_status, 0) << taken.err;
    std::string settled = status_when_settled(work, slurm_env());
    EXPECT_NE(settled.find("join: done"), std::string::npos) << settled;
}

// A PATH with every command of /usr/bin but Slurm's.
static std::string path_without_slurm(const fs::path& bin)
{
    fs::create_directories(bin);
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/bin")) {
        std::string name = entry.path().filename().string();
        if (name == "sbatch" || name == "squeue" || name == "scancel" || name == "scontrol" || name == "sinfo") continue;
        std::error_code ignored;
        fs::create_symlink(entry.path(), bin / name, ignored);
    }
    return "PATH=" + bin.string();
}

TEST_F(FarmOnCluster, RefusesBadRequestsAndSubmitsNothing)
{
    fs::path out = dir / "farm.mkv", work = dir / "work";
    fs::path file = dir / "a_file";
    std::ofstream(file) << "not a folder";
    std::string dead_conf = (dir / "dead.conf").string();
    {
        std::string conf = read_text(cluster.conf);
        size_t at = conf.find("SlurmctldPort=");
        conf.replace(at, conf.find('\n', at) - at, "SlurmctldPort=9");   // nothing answers there
        std::ofstream(dead_conf) << conf;
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string message;
    };
    std::vector<std::string> env = slurm_env();
    std::vector<std::string> frames = {"--codec", "ffv1", "--size", "128x72", "--frames", "0:60"};
    const Case cases[] = {
        {"no pieces", {"--pieces", "0", "--work", work.string()}, env, 2, "--pieces 0: give a number of pieces from 1 up"},
        {"not a number", {"--pieces", "four", "--work", work.string()}, env, 2, "--pieces four"},
        {"more pieces than frames", {"--pieces", "61", "--work", work.string()}, env, 2, "the export has only 60 frames"},
        {"work folder under a file", {"--pieces", "4", "--work", (file / "work").string()}, env, 1, "cannot make the work folder"},
        {"work folder not writable", {"--pieces", "4", "--work", "/proc/sys"}, env, 1, "the work folder /proc/sys is not writable"},
        {"no Slurm commands", {"--pieces", "4", "--work", work.string()}, {path_without_slurm(dir / "bin")}, 1, "is not on PATH; nothing submitted"},
        {"no controller", {"--pieces", "4", "--work", work.string()}, {"SLURM_CONF=" + dead_conf}, 1, "no Slurm controller answers"},
    };
    for (const Case& c : cases) {
        ProcessResult r = farm(joined(joined({"submit", "--video", out.string()}, c.args), frames), c.env);
        EXPECT_EQ(r.exit_status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_EQ(queued_jobs(env), "");
    EXPECT_FALSE(fs::exists(work / "jobs"));
}

// Names reach the batch jobs only through the work folder's farm.conf, never as
// script text, and '%' reaches Slurm's log paths as itself: every name below
// makes its file, runs nothing it holds, and logs where status looks. A newline
// cannot be carried and is refused before anything is submitted.
TEST_F(FarmOnCluster, AnyNameAShellCanHoldReachesTheJobsIntact)
{
    const std::vector<std::string> names = {
        "with space", "double\"quote", "single'quote", "dollar$(touch INJECTED_dollar)", "back`touch INJECTED_tick`tick",
        "star*", "percent%j",
    };
    std::vector<std::string> frames = {"--codec", "ffv1", "--size", "64x36", "--frames", "0:2"};
    for (const std::string& name : names) {
        ProcessResult r = farm(joined({"submit", "--video", (dir / (name + ".mkv")).string(), "--pieces", "1", "--work",
                                       (dir / ("work " + name)).string()}, frames), slurm_env());
        EXPECT_EQ(r.exit_status, 0) << name << ": " << r.err;
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::path work = dir / ("work " + name);
        std::string status = status_when_settled(work, slurm_env());
        EXPECT_NE(status.find("join: done"), std::string::npos) << status;
        EXPECT_TRUE(fs::exists(work / "logs/piece_0001.log"));
        EXPECT_TRUE(fs::exists(work / "logs/join.log"));
        ProbedVideo v = video_probe((dir / (name + ".mkv")).string(), false, false);
        EXPECT_EQ(v.frame_seconds.size(), 2u) << v.error;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "INJECTED_dollar" && name != "INJECTED_tick") << "a name ran as a command: " << entry.path();
    }
    EXPECT_FALSE(fs::exists(fs::path(DRIFTGLOW_BUILD_DIR) / "INJECTED_dollar"));
    EXPECT_FALSE(fs::exists(fs::path(DRIFTGLOW_BUILD_DIR) / "INJECTED_tick"));

    for (const char* option : {"--video", "--work"}) {
        SCOPED_TRACE(option);
        std::string bad = (dir / "new\nline").string();
        std::vector<std::string> args = {"submit", "--video", (dir / "plain.mkv").string(), "--pieces", "1", "--work", (dir / "plain_work").string()};
        args[std::string(option) == "--video" ? 2 : 6] = bad + (std::string(option) == "--video" ? ".mkv" : "");
        ProcessResult r = farm(joined(args, frames), slurm_env());
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find("a name with a newline cannot be carried"), std::string::npos) << r.err;
    }
    EXPECT_EQ(queued_jobs(slurm_env()), "");
}
