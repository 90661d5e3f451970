// A single-node Slurm cluster for tests, around the shell script that knows the
// daemons; a watchdog in the script stops the cluster if this process is killed.
#include "support/slurm_cluster.h"

#include "support/process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// ---------------------------------------------------------------- constants
static const char* const SLURM_PROGRAMS[] = {"munged", "slurmctld", "slurmd", "sinfo", "sbatch", "squeue", "scancel", "scontrol"};
static constexpr double START_LIMIT_SECONDS = 180.0;   // only ends a start that hangs: the script gives up on its own after 90 s of waiting
// At this limit run_process ends the script, and slurm_cluster_stop goes on as if it had finished.
static constexpr double STOP_LIMIT_SECONDS = 90.0;

// ---------------------------------------------------------------- globals
SlurmCluster SlurmClusterTest::cluster;

// ---------------------------------------------------------------- internal helpers
static std::string script_path() { return std::string(DRIFTGLOW_SOURCE_DIR) + "/tests/support/slurm_cluster.sh"; }

// Daemons live in sbin, which a plain user's PATH may lack.
static int on_path(const std::string& name)
{
    // With PATH unset the string is ":/usr/sbin:/sbin"; its empty first entry is passed over
    // below.
    std::string path = std::string(getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/sbin";
    size_t start = 0;
    // For "/a:/b" (size 5) the entries start at 0 and 3, then start becomes 6 and ends the loop. A
    // trailing colon leaves start equal to the size, which gives one more empty entry.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return 1;
        start = end + 1;
    }
    return 0;
}

// ---------------------------------------------------------------- public functions
std::string slurm_missing_programs()
{
    std::string missing;
    for (const char* name : SLURM_PROGRAMS)
        if (!on_path(name)) missing += (missing.empty() ? "" : " ") + std::string(name);
    return missing;
}

// Failure is reported in the returned record, not thrown: running stays 0 and error holds the
// script's standard error. The folder name stays set either way, so the caller can still stop and
// delete it.
SlurmCluster slurm_cluster_start(const std::string& dir)
{
    SlurmCluster cluster;
    cluster.dir = dir;
    cluster.conf = dir + "/slurm.conf";
    std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/sbin";
    // The PATH has the same two folders added as in on_path, so a daemon found by that check is
    // also found by the script. The process ID is the one the script's watchdog follows.
    ProcessResult r = run_process({"bash", script_path(), "start", dir, std::to_string(getpid())}, {path},
                                  START_LIMIT_SECONDS);
    if (r.exit_status != 0) {
        cluster.error = "the test cluster did not start (status " + std::to_string(r.exit_status) + "):\n" + r.err;
        // A start that failed or ran into its limit may have left some daemons up, so the stop
        // runs here too. It leaves error as it is.
        slurm_cluster_stop(&cluster);
        return cluster;
    }
    cluster.running = 1;
    return cluster;
}

void slurm_cluster_stop(SlurmCluster* cluster)
{
    // The test is on dir, not on running: a cluster that failed halfway is still stopped, while a
    // default record (suite skipped) starts no script.
    if (cluster->dir.empty()) return;
    std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/sbin";
    run_process({"bash", script_path(), "stop", cluster->dir}, {path}, STOP_LIMIT_SECONDS);
    cluster->running = 0;
}

void SlurmClusterTest::SetUpTestSuite()
{
    // The cluster keeps its default record, and SetUp then skips each test with the list of
    // missing names.
    if (!slurm_missing_programs().empty()) return;
    std::string dir = (std::filesystem::temp_directory_path() / ("driftglow_slurm_" + std::to_string(getpid()))).string();
    // Process IDs come round again, so a killed run may have left a folder of this name with old
    // state in it.
    std::filesystem::remove_all(dir);
    cluster = slurm_cluster_start(dir);
}

void SlurmClusterTest::TearDownTestSuite()
{
    // The stop comes before the removal because the script finds the daemons through the PID files
    // in this folder.
    slurm_cluster_stop(&cluster);
    if (!cluster.dir.empty()) std::filesystem::remove_all(cluster.dir);
    // The record is static and shared by every suite derived from this class, so the next one must
    // not see this one's folder or error.
    cluster = SlurmCluster();
}

void SlurmClusterTest::SetUp()
{
    std::string missing = slurm_missing_programs();
    // Both this skip and the assertion below leave SetUp before dir is set; TearDown still runs
    // and finds an empty path, so it removes nothing.
    if (!missing.empty()) GTEST_SKIP() << "Slurm is not installed (missing: " << missing << "); scripts/setup.sh installs it";
    ASSERT_TRUE(cluster.running) << cluster.error;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test and process ID together keep tests that run side by side out of each other's
    // folders.
    dir = std::filesystem::temp_directory_path() /
          (std::string("driftglow_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

void SlurmClusterTest::TearDown()
{
    if (!dir.empty()) std::filesystem::remove_all(dir);
}

std::vector<std::string> SlurmClusterTest::slurm_env() const { return {"SLURM_CONF=" + cluster.conf}; }
