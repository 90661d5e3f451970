// A real single-node Slurm cluster for tests that submit jobs: started from
// tests/support/slurm_cluster.sh with every file in a folder of its own, and
// stopped by the PIDs it wrote, even when the test process dies first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// ---------------------------------------------------------------- records
struct SlurmCluster {
    std::string dir;     // configuration, key, state, logs, PID files
    std::string conf;    // its slurm.conf; clients find it through SLURM_CONF
    std::string error;   // why it did not start (the script's report)
    int running = 0;     // 1 between a successful start and the stop
};

// A suite whose tests share one cluster, started before the first test and
// stopped after the last; each test also gets an empty folder `dir` of its own.
// Tests are skipped, with the reason, where Slurm or munge is not installed.
class SlurmClusterTest : public ::testing::Test {
protected:
    static SlurmCluster cluster;
    std::filesystem::path dir;
    static void SetUpTestSuite();      // slurm_cluster_start, unless something is missing
    static void TearDownTestSuite();   // slurm_cluster_stop
    void SetUp() override;             // skip or fail when the cluster is not running; the test's folder
    void TearDown() override;          // removes the folder
    std::vector<std::string> slurm_env() const;   // SLURM_CONF for run_process
};

// ---------------------------------------------------------------- functions
std::string slurm_missing_programs();                 // installed daemons and commands missing from PATH, "" when none
SlurmCluster slurm_cluster_start(const std::string& dir);   // running = 1 once the node is idle, else error says why
void slurm_cluster_stop(SlurmCluster* cluster);       // every daemon stopped, every job cancelled; safe to repeat
