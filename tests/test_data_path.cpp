// Where the production finds its data: one root, looked for in a fixed order
// (--data, DRIFTGLOW_DATA, the working folder, the program's folder, beside the
// program under ../share/driftglow, the install prefix), and every data file
// named under it.
#include "platform/data_path.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// Six places that may hold the data, each a folder of its own; the test works in
// `work` (the working folder) and puts the program in bin/ beside share/driftglow.
class DataSearchTest : public FolderTest {
protected:
    fs::path before;
    void SetUp() override
    {
        FolderTest::SetUp();
        before = fs::current_path();
        for (const char* place : {"option", "env", "work", "prefix/bin", "prefix/share/driftglow", "installed"})
            fs::create_directories(dir / place);
        fs::current_path(dir / "work");
    }
    void TearDown() override
    {
        fs::current_path(before);
        FolderTest::TearDown();
    }
    void hold_data(const char* place)
    {
        fs::create_directories(dir / place / "data");
        fs::create_directories(dir / place / "glsl");
        std::ofstream(dir / place / "data" / "driftglow_v09.mp3") << "x";
    }
    DataSearch search(const char* option, const char* env)
    {
        std::string bin = (dir / "prefix/bin").string() + "/";   // as the system names the program's folder
        std::string opt = option ? (dir / option).string() : "";
        std::string env_dir = env && env[0] ? (dir / env).string() : "";
        return data_search(option ? opt.c_str() : nullptr, env ? env_dir.c_str() : nullptr, bin.c_str(),
                           (dir / "installed").c_str());
    }
};

TEST_F(DataSearchTest, EachPlaceIsTakenOnlyWhenNoEarlierOneIsGivenOrHoldsTheData)
{
    struct Case {
        const char* holding;   // the places that hold the data, added one by one from the last
        const char* option;
        const char* env;
        const char* root;      // the root expected, under dir; "" for the working folder
    };
    // Filled from the end of the order to its start: each step adds an earlier
    // place, which must then win over every later one.
    const Case cases[] = {
        {"installed", nullptr, nullptr, "installed/"},
        {"prefix/share/driftglow", nullptr, nullptr, "prefix/share/driftglow/"},
        {"prefix/bin", nullptr, nullptr, "prefix/bin/"},
        {"work", nullptr, nullptr, ""},
        {"env", nullptr, "env", "env/"},
        {"option", "option", "env", "option/"},
    };
    for (const Case& c : cases) {
        hold_data(c.holding);
        DataSearch s = search(c.option, c.env);
        ASSERT_EQ(s.found, 1) << c.holding << ": " << s.message;
        EXPECT_EQ(s.root, c.root[0] ? (dir / c.root).string() : "") << c.holding;
    }
}

TEST_F(DataSearchTest, NoPlaceHoldingTheDataNamesEveryPlaceLookedAt)
{
    DataSearch s = search(nullptr, "");   // an empty DRIFTGLOW_DATA counts as not set
    EXPECT_EQ(s.found, 0);
    for (const std::string& place : {(dir / "work").string() + " (the working folder)", (dir / "prefix/bin/").string(),
                                    (dir / "prefix/share/driftglow/").string(), (dir / "installed/").string()})
        EXPECT_NE(s.message.find(place), std::string::npos) << place << " missing in: " << s.message;
    EXPECT_NE(s.message.find("--data DIR or DRIFTGLOW_DATA"), std::string::npos) << s.message;
}

TEST_F(DataSearchTest, AFolderTheUserNamedMustHoldTheDataWhateverLaterPlacesHold)
{
    hold_data("work");
    hold_data("installed");
    std::ofstream(dir / "a_file") << "x";
    fs::create_symlink(dir / "loop_b", dir / "loop_a");
    fs::create_symlink(dir / "loop_a", dir / "loop_b");
    const std::string long_name(300, 'n');
    struct Case {
        const char* option;
        const char* env;
        const char* reason;   // the message ends with it, after the folder and where it was named
    };
    const Case cases[] = {
        {"missing", nullptr, "(--data): no such folder"},
        {"option", nullptr, "(--data): it holds no data/driftglow_v09.mp3 and glsl/"},
        {"a_file", nullptr, "(--data): not a folder"},
        {nullptr, "missing", "(DRIFTGLOW_DATA): no such folder"},
        {nullptr, "env", "(DRIFTGLOW_DATA): it holds no data/driftglow_v09.mp3 and glsl/"},
        {"missing", "env", "(--data): no such folder"},
        {"loop_a", nullptr, "(--data): Too many levels of symbolic links"},
        {long_name.c_str(), nullptr, "(--data): File name too long"},
    };
    for (const Case& c : cases) {
        DataSearch s = search(c.option, c.env);
        std::string named = (dir / (c.option ? c.option : c.env)).string();
        EXPECT_EQ(s.found, 0) << named;
        EXPECT_EQ(s.message, "Cannot use the data folder " + named + " " + c.reason);
    }
}

// Where the data sits beside the program (Windows: no prefix), the working folder
// and the program's folder are the only places looked at and named; where a Unix
// install keeps it, ../share/driftglow beside the program and the prefix follow.
TEST_F(DataSearchTest, OnlyTheSystemsOwnPlacesAreLookedAtAndNamed)
{
    hold_data("prefix/share/driftglow");
    hold_data("installed");
    const std::string bin = (dir / "prefix/bin").string() + "/";
    const std::string looked = "Cannot find the production's data (data/driftglow_v09.mp3 and glsl/) in " + (dir / "work").string() +
                               " (the working folder), " + bin + " (the program's folder)";
    DataSearch beside_the_program = data_search(nullptr, nullptr, bin.c_str(), nullptr);
    EXPECT_EQ(beside_the_program.found, 0);
    EXPECT_EQ(beside_the_program.message, looked + "; name its folder with --data DIR or DRIFTGLOW_DATA");
    DataSearch unix_install = data_search(nullptr, nullptr, bin.c_str(), (dir / "installed").c_str());
    EXPECT_EQ(unix_install.found, 1) << unix_install.message;
    EXPECT_EQ(unix_install.root, (dir / "prefix/share/driftglow/").string());
    hold_data("prefix/bin");
    DataSearch in_the_program_folder = data_search(nullptr, nullptr, bin.c_str(), nullptr);
    EXPECT_EQ(in_the_program_folder.found, 1) << in_the_program_folder.message;
    EXPECT_EQ(in_the_program_folder.root, bin);
}

// A working folder removed while the program was started in it has no path to
// show: the message says what became of it instead of naming it ".".
TEST_F(DataSearchTest, AWorkingFolderThatIsGoneIsNamedByWhatBecameOfIt)
{
    fs::create_directories(dir / "gone");
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    DataSearch s = data_search(nullptr, nullptr, nullptr, (dir / "installed").c_str());
    fs::current_path(dir / "work");
    EXPECT_EQ(s.found, 0);
    EXPECT_EQ(s.message, "Cannot find the production's data (data/driftglow_v09.mp3 and glsl/) in the working folder (No such file or directory), " +
                             (dir / "installed/").string() + " (the install prefix); name its folder with --data DIR or DRIFTGLOW_DATA");
}

TEST(DataPath, DataFilesAreNamedUnderTheRootAndAbsolutePathsStayAsTheyAre)
{
    // Until a root is located, the working folder is the root.
    EXPECT_EQ(data_file("data/v1.jpg"), "data/v1.jpg");
    EXPECT_EQ(data_file("/tmp/elsewhere.jpg"), "/tmp/elsewhere.jpg");
    ASSERT_EQ(locate_data_dir(DRIFTGLOW_BUILD_DIR), 1);
    EXPECT_EQ(data_file("glsl/blur.vs"), std::string(DRIFTGLOW_BUILD_DIR) + "/glsl/blur.vs");
    EXPECT_EQ(data_file("/tmp/elsewhere.jpg"), "/tmp/elsewhere.jpg");
}
