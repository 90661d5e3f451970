// The render farm on a real single-node Slurm cluster that the suite starts and
// stops: the test cluster itself, the farm script's submissions, its status and
// its refusals.
#include "support/process.h"
#include "support/slurm_cluster.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
