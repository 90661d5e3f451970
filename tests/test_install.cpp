// The installed production: `cmake --install` lays out a Linux program under a
// prefix (the program, its farm script, the data, the desktop files and the
// documents, nothing of the tests or the generators), and the installed program
// finds its data wherever the prefix goes, in the order --data, DRIFTGLOW_DATA,
// the working folder, beside the program, while every path the user types keeps
// its meaning from where the user stands.
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
static const char* const APP_ID = "org.driftglow.driftglow";
static const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};
static constexpr double INSTALL_SECONDS = 120.0;
static constexpr double SHOT_SECONDS = 300.0;

// ---------------------------------------------------------------- helpers
static std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

static void install_into(const fs::path& prefix)
{
    ProcessResult run = run_process({DRIFTGLOW_CMAKE, "--install", DRIFTGLOW_BUILD_DIR, "--prefix", prefix.string()}, {},
                                    INSTALL_SECONDS);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
}

// The installed program, run headless from `from`, with no data root from the
// caller's environment.
static ProcessResult run_installed(const fs::path& prefix, const std::vector<std::string>& args, const fs::path& from,
                                   const std::vector<std::string>& extra_env = {})
{
    std::vector<std::string> argv = {(prefix / "bin" / "driftglow").string(), "--headless", "--no-dialog"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = headless_env();
    env.push_back("DRIFTGLOW_DATA=");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return run_process(argv, env, SHOT_SECONDS, from.string());
}

static int starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

static int ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The options as --help lists them: every row that starts with "  --".
static std::vector<std::string> help_options()
{
    ProcessResult help = run_process({DRIFTGLOW_BINARY, "--help"});
    std::vector<std::string> names;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (starts_with(line, "  --")) names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

// Where cmake --install may put files: the program and its farm script, the data,
// the desktop files, the manual pages, the completion and the documents.
static int installed_place(const std::string& relative)
{
    if (relative == "bin/driftglow" || relative == "bin/driftglow-farm") return 1;
    if (starts_with(relative, "share/driftglow/data/") || starts_with(relative, "share/driftglow/glsl/")) return 1;
    if (starts_with(relative, "share/applications/") && ends_with(relative, ".desktop")) return 1;
    if (starts_with(relative, "share/metainfo/") && ends_with(relative, ".metainfo.xml")) return 1;
    if (starts_with(relative, "share/icons/hicolor/") && ends_with(relative, "/apps/driftglow.png")) return 1;
    if (relative == "share/man/man6/driftglow.6.gz" || relative == "share/man/man6/driftglow-farm.6.gz") return 1;
    return relative == "share/bash-completion/completions/driftglow" || starts_with(relative, "share/doc/driftglow/");
}

// A data root that passes the search but whose soundtrack cannot be read: which
// root a run took shows in the message that names the file under it.
static void fake_root(const fs::path& root)
{
    fs::create_directories(root / "data");
    fs::create_directories(root / "glsl");
    std::ofstream(root / "data" / "driftglow_v09.mp3") << "not a soundtrack";
}

using Install = FolderTest;

TEST_F(Install, LayoutHoldsTheProgramItsDataAndItsDocumentsAndNothingElse)
{
    install_into(dir);
    std::vector<std::string> expected = {
        "bin/driftglow", "bin/driftglow-farm", "share/driftglow/data/driftglow_v09.mp3", "share/driftglow/data/dialog.png",
        "share/driftglow/data/v5.jpg", "share/driftglow/glsl/blur.vs", "share/driftglow/glsl/julia_common.glsl",
        std::string("share/applications/") + APP_ID + ".desktop", std::string("share/metainfo/") + APP_ID + ".metainfo.xml",
        "share/man/man6/driftglow.6.gz", "share/man/man6/driftglow-farm.6.gz", "share/bash-completion/completions/driftglow", "share/doc/driftglow/README.md",
        "share/doc/driftglow/LICENSE", "share/doc/driftglow/copyright", "share/doc/driftglow/changelog.gz"};
    for (int size : ICON_SIZES)
        expected.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/driftglow.png");
    for (const std::string& file : expected) EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
    for (const char* program : {"bin/driftglow", "bin/driftglow-farm"})
        EXPECT_NE(fs::status(dir / program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;

    // Everything installed lies under the known places; no test, benchmark or generator, no build stamp.
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_directory()) continue;
        std::string relative = fs::relative(entry.path(), dir).string();
        EXPECT_TRUE(installed_place(relative)) << relative;
        std::string name = fs::path(relative).filename().string();
        for (const char* built : {"make_", "test_", "bench_", ".stamp"}) EXPECT_EQ(name.find(built), std::string::npos) << relative;
        files++;
    }
    EXPECT_GT(files, int(expected.size()));

    // Each icon is square at its size, as its folder says.
    for (int size : ICON_SIZES) {
        RgbImage icon = png_decode_file(dir / ("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/driftglow.png"));
        EXPECT_EQ(icon.width, size);
        EXPECT_EQ(icon.height, size);
    }
    // One version shown alike by the program and the metainfo.
    ProcessResult version = run_process({(dir / "bin/driftglow").string(), "--version"});
    EXPECT_EQ(version.out, std::string("driftglow ") + DRIFTGLOW_VERSION + "\n");
    std::string metainfo = read_text(dir / "share/metainfo" / (std::string(APP_ID) + ".metainfo.xml"));
    EXPECT_NE(metainfo.find(std::string("<release version=\"") + DRIFTGLOW_VERSION + "\""), std::string::npos) << metainfo;
    // The desktop entry starts the program plainly, so that it opens the settings dialog.
    std::string desktop = read_text(dir / "share/applications" / (std::string(APP_ID) + ".desktop"));
    EXPECT_NE(desktop.find("\nName=kro - driftglow\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nExec=driftglow\n"), std::string::npos) << desktop;
}

TEST_F(Install, ManualPageAndCompletionListExactlyTheOptionsOfHelp)
{
    std::vector<std::string> options = help_options();
    ASSERT_GT(options.size(), 20u);
    std::string man = read_text(fs::path(DRIFTGLOW_BUILD_DIR) / "ship/driftglow.6");
    std::string completion = read_text(fs::path(DRIFTGLOW_BUILD_DIR) / "ship/driftglow.bash");
    size_t list = completion.find("compgen -W \"");
    ASSERT_NE(list, std::string::npos) << completion;
    list += std::strlen("compgen -W \"");
    std::istringstream listed(completion.substr(list, completion.find('"', list) - list));
    std::vector<std::string> completed{std::istream_iterator<std::string>(listed), std::istream_iterator<std::string>()};
    EXPECT_EQ(completed, options);

    std::set<std::string> in_man;
    // Each option is an entry ".TP", then its name in bold with roff's minus signs.
    const std::string entry = "\n.TP\n\\fB\\-\\-";
    for (size_t at = man.find(entry); at != std::string::npos; at = man.find(entry, at + 1)) {
        size_t start = at + entry.size();
        std::string name = "--" + man.substr(start, man.find("\\fR", start) - start);
        for (size_t minus; (minus = name.find("\\-")) != std::string::npos;) name.replace(minus, 2, "-");
        in_man.insert(name);
    }
    EXPECT_EQ(in_man, std::set<std::string>(options.begin(), options.end()));
    EXPECT_NE(man.find(std::string("\"driftglow ") + DRIFTGLOW_VERSION + "\""), std::string::npos);
}

TEST_F(Install, InstalledProgramWritesWhereItWasStartedAndFindsItsDataAfterTheMove)
{
    install_into(dir / "first");
    fs::create_directories(dir / "viewer");
    ProcessResult run = run_installed(dir / "first", {"--shots", "shots", "--at", "4", "--size", "160x90"}, dir / "viewer");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(png_decode_file(dir / "viewer/shots/at_4.000.png").width, 160) << run.err;

    // The whole prefix moved: the data beside the program moved with it.
    fs::rename(dir / "first", dir / "moved");
    run = run_installed(dir / "moved", {"--shots", "again", "--at", "4", "--size", "160x90"}, dir / "viewer");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(png_decode_file(dir / "viewer/again/at_4.000.png").width, 160) << run.err;
}

TEST_F(Install, DataRootComesFromTheOptionTheEnvironmentTheWorkingFolderOrBesideTheProgramInThatOrder)
{
    install_into(dir / "prefix");
    for (const char* root : {"opt", "env", "work"}) fake_root(dir / root);
    fs::create_directories(dir / "empty");
    const std::string share = (dir / "prefix/share/driftglow").string();
    struct Case {
        const char* from;       // the working folder
        std::string option;     // --data, "" for none
        std::string env;        // DRIFTGLOW_DATA, "" for none (an empty value counts as none)
        std::string unreadable; // the soundtrack the message names; "" when the installed data is taken
    };
    const Case cases[] = {
        {"work", "--data=" + (dir / "opt").string(), (dir / "env").string(), (dir / "opt/data/driftglow_v09.mp3").string()},
        {"work", "", (dir / "env").string(), (dir / "env/data/driftglow_v09.mp3").string()},
        {"work", "", "", "data/driftglow_v09.mp3"},
        {"empty", "", "", ""},
        {"empty", "--data=" + share, "", ""},
        {"work", "--data=" + share, (dir / "env").string(), ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--video", "out.mp4", "--print-range"};
        if (!c.option.empty()) args.push_back(c.option);
        ProcessResult run = run_installed(dir / "prefix", args, dir / c.from, {"DRIFTGLOW_DATA=" + c.env});
        std::string label = std::string(c.from) + " " + c.option + " env=" + c.env;
        if (c.unreadable.empty()) {
            EXPECT_EQ(run.exit_status, 0) << label << ": " << run.err;
            EXPECT_TRUE(starts_with(run.out, "0:") && ends_with(run.out, "\n") &&
                        run.out.find_first_not_of("0123456789", 2) == run.out.size() - 1)
                << label << ": " << run.out;
        } else {
            EXPECT_EQ(run.exit_status, 1) << label;
            EXPECT_NE(run.err.find("Cannot read the soundtrack " + c.unreadable + ": "), std::string::npos) << label << ": " << run.err;
        }
        EXPECT_FALSE(fs::exists(dir / c.from / "out.mp4")) << label;
    }
}

TEST_F(Install, DataRootThatCannotServeEndsWithOneMessageNamingIt)
{
    install_into(dir / "prefix");
    fs::create_directories(dir / "empty");
    std::ofstream(dir / "a_file") << "x";
    const std::string missing = (dir / "missing").string();
    const std::string empty = (dir / "empty").string();
    struct Case {
        std::string option;
        std::string env;
        std::string message;   // the one line on standard error
    };
    const Case cases[] = {
        {"--data=" + missing, "", "Cannot use the data folder " + missing + " (--data): no such folder"},
        {"--data=" + empty, "", "Cannot use the data folder " + empty + " (--data): it holds no data/driftglow_v09.mp3 and glsl/"},
        {"--data=" + (dir / "a_file").string(), "", "Cannot use the data folder " + (dir / "a_file").string() + " (--data): not a folder"},
        {"", missing, "Cannot use the data folder " + missing + " (DRIFTGLOW_DATA): no such folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--shots", "shots", "--at", "4"};
        if (!c.option.empty()) args.push_back(c.option);
        ProcessResult run = run_installed(dir / "prefix", args, dir / "empty", {"DRIFTGLOW_DATA=" + c.env});
        EXPECT_EQ(run.exit_status, 1) << c.message;
        EXPECT_EQ(run.err, "kro - driftglow: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "empty/shots"));
    }

    // An install whose share folder went: every place looked at, in one line.
    fs::remove_all(dir / "prefix/share");
    ProcessResult run = run_installed(dir / "prefix", {"--shots", "shots", "--at", "4"}, dir / "empty");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& place : {empty + " (the working folder)", (dir / "prefix/bin/").string() + " (the program's folder)",
                                    (dir / "prefix/share/driftglow/").string() + " (beside the program)",
                                    std::string(DRIFTGLOW_INSTALL_DATADIR) + "/driftglow/ (the install prefix)"})
        EXPECT_NE(run.err.find(place), std::string::npos) << place << " missing in: " << run.err;
    EXPECT_NE(run.err.find("Cannot find the production's data (data/driftglow_v09.mp3 and glsl/)"), std::string::npos) << run.err;
}

TEST_F(Install, MissingOrDamagedFileIsNamedUnderTheDataRoot)
{
    install_into(dir / "prefix");
    const fs::path installed = dir / "prefix/share/driftglow";
    fs::create_directories(dir / "viewer");
    struct Case {
        const char* file;    // under the root
        int remove;          // 1: missing, 0: damaged (a few bytes of text)
        const char* message; // today's wording, followed by the file under the root
    };
    const Case cases[] = {
        {"data/plasma.jpg", 1, "error opening file: "},
        {"data/plasma.jpg", 0, "error decoding JPEG file "},
        {"glsl/blur.vs", 1, "Couldn't find file "},
    };
    for (const Case& c : cases) {
        // A root of links to the installed files, with one file taken away or spoilt.
        fs::path root = dir / "root";
        fs::remove_all(root);
        link_data_root(installed, root);
        fs::remove(root / c.file);
        if (!c.remove) std::ofstream(root / c.file) << "not a picture";
        ProcessResult run = run_installed(dir / "prefix", {"--shots", "shots", "--at", "4", "--size", "160x90", "--data", root.string()},
                                          dir / "viewer");
        EXPECT_EQ(run.exit_status, 1) << c.file;
        std::string expected = std::string(c.message) + (root / c.file).string();
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << " missing in: " << run.err;
    }
}
