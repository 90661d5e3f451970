// Where the production finds its data: the working directory first, then the
// executable's folder, so it can be started from anywhere.
#include "platform/data_path.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(DataPath, BuildFolderHoldsTheDataAndAnEmptyFolderDoesNot)
{
    EXPECT_EQ(data_dir_present(DRIFTGLOW_BUILD_DIR), 1);
    fs::path empty = fs::temp_directory_path() / "driftglow_no_data";
    fs::create_directories(empty);
    EXPECT_EQ(data_dir_present(empty.c_str()), 0);
}

TEST(DataPath, StartedFromAnotherFolderTheProgramReadsItsDataBesideItself)
{
    fs::path elsewhere = fs::temp_directory_path() / "driftglow_elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    // A relative output folder stays relative to where the user started it.
    ProcessResult run = run_process({DRIFTGLOW_BINARY, "--shots", "shots", "--at", "4", "--size", "160x90"},
                                    {}, 120.0, elsewhere.string());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(fs::exists(elsewhere / "shots" / "at_4.000.png")) << run.err;
}
