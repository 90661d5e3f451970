// Names in any script through the platform layer, on both systems: what the
// program makes is found by std::filesystem under exactly that name, and what is
// there is found, read, renamed and removed by the program. The test spells its
// names as char8_t, which std::filesystem reads as UTF-8 on every system, so it
// does not lean on the program's own conversions.
#include "platform/base.h"
#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
// Accents, kanji and kana, Cyrillic and Greek, symbols, spaces, and characters
// outside the Basic Multilingual Plane (two UTF-16 units each on Windows).
const std::vector<std::u8string> NAMES = {u8"vidéo ünïcödé", u8"動画 シーン ✓", u8"кадры Ωμέγα", u8"🎬 𝄞 ① beyond"};

// ---------------------------------------------------------------- helpers
std::string utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// The names in a folder as UTF-8 bytes, sorted; empty when it is missing.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) names.push_back(utf8(entry.path().filename().u8string()));
    std::sort(names.begin(), names.end());
    return names;
}

class FileNames : public ::testing::Test {
protected:
    fs::path base;   // a folder of this process's own under the temporary folder

    void SetUp() override
    {
        base = fs::temp_directory_path() / ("driftglow_file_names_" + std::to_string(test_process_id()));
        fs::remove_all(base);
        fs::create_directories(base);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    std::string under(const std::u8string& relative) const { return utf8(base.u8string()) + "/" + utf8(relative); }
};

// ---------------------------------------------------------------- tests
TEST_F(FileNames, PathsGoToAndFromUtf8Unchanged)
{
    for (const std::u8string& name : NAMES) {
        SCOPED_TRACE(utf8(name));
        EXPECT_TRUE(utf8_path(utf8(name).c_str()) == fs::path(name));
        EXPECT_EQ(path_text(fs::path(name)), utf8(name));
        EXPECT_EQ(path_text(utf8_path(utf8(name).c_str()).filename()), utf8(name));
    }
}

// Made, written, found, read, renamed and removed, each under its own name, with
// no other name appearing beside it at any step.
TEST_F(FileNames, FilesAndFoldersKeepTheirNamesThroughEveryStep)
{
    const std::vector<uint8_t> bytes = {'k', 'r', 'o', 0, 0xff, '\n'};
    for (const std::u8string& name : NAMES) {
        SCOPED_TRACE(utf8(name));
        std::u8string folder = name + u8"/" + name;
        std::string reason;
        ASSERT_EQ(output_folder_ready(under(folder).c_str(), "at_0.000.png", &reason), 1) << reason;
        EXPECT_TRUE(fs::is_directory(base / name / name));
        EXPECT_EQ(system_file_kind(under(folder).c_str()), FILE_KIND_FOLDER);

        std::string file = under(folder + u8"/" + name + u8".bin");
        FILE* out = system_open_file(file.c_str(), "wb");
        ASSERT_NE(out, nullptr) << std::strerror(errno);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        EXPECT_EQ(std::fclose(out), 0);
        EXPECT_EQ(names_in(base / name / name), std::vector<std::string>{utf8(name + u8".bin")});
        EXPECT_EQ(fs::file_size(base / name / name / (name + u8".bin")), bytes.size());
        EXPECT_EQ(system_file_kind(file.c_str()), FILE_KIND_REGULAR);
        EXPECT_EQ(system_file_size(file.c_str()), (long long)bytes.size());

        long size = 0;
        int opened = 0;
        uint8_t* read = read_whole_file(file.c_str(), &size, &opened);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(read, read + size), bytes);
        std::free(read);

        std::string renamed = under(folder + u8"/" + name + u8" ✓ kept.bin");
        ASSERT_EQ(system_replace_file(file.c_str(), renamed.c_str(), &reason), 1) << reason;
        EXPECT_EQ(names_in(base / name / name), std::vector<std::string>{utf8(name + u8" ✓ kept.bin")});
        EXPECT_EQ(system_same_file(renamed.c_str(), renamed.c_str()), 1);

        EXPECT_EQ(system_remove_file(renamed.c_str()), 0);
        EXPECT_TRUE(names_in(base / name / name).empty());
        errno = 0;
        EXPECT_EQ(system_remove_file(renamed.c_str()), -1);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(system_open_file(file.c_str(), "rb"), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
    std::vector<std::string> all;
    for (const std::u8string& name : NAMES) all.push_back(utf8(name));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(names_in(base), all);
}

// A data root in a folder of such a name is found where it is named and beside
// the program, and a name that holds nothing is named back as it was given.
TEST_F(FileNames, DataRootsInFoldersOfAnyNameAreFoundAndNamed)
{
    for (const std::u8string& name : NAMES) {
        SCOPED_TRACE(utf8(name));
        fs::path root = base / name / u8"share" / u8"driftglow";
        fs::create_directories(root / u8"data");
        fs::create_directories(root / u8"glsl");
        fs::create_directories(base / name / u8"bin");
        FILE* soundtrack = system_open_file((utf8(root.u8string()) + "/" + SOUNDTRACK_PATH).c_str(), "wb");
        ASSERT_NE(soundtrack, nullptr);
        std::fclose(soundtrack);

        std::string named = utf8(root.u8string());
        DataSearch by_option = data_search(named.c_str(), nullptr, nullptr, "/nowhere");
        EXPECT_EQ(by_option.found, 1) << by_option.message;
        EXPECT_EQ(by_option.root, named + SYSTEM_SEPARATOR);   // the separator a path written whole (\\?\) takes too
        DataSearch by_env = data_search(nullptr, named.c_str(), nullptr, "/nowhere");
        EXPECT_EQ(by_env.found, 1) << by_env.message;
        EXPECT_EQ(by_env.root, named + SYSTEM_SEPARATOR);
        // From a working folder of that name without the data: ../share/driftglow
        // beside the program is found, and the folders looked at are named as they are.
        fs::path before = fs::current_path();
        fs::current_path(base / name);
        std::string bin = under(name + u8"/bin/");
        DataSearch beside = data_search(nullptr, nullptr, bin.c_str(), "/nowhere");
        DataSearch nowhere = data_search(nullptr, nullptr, nullptr, "/nowhere");
        fs::current_path(before);
        EXPECT_EQ(beside.found, 1) << beside.message;
        fs::path found(std::u8string(beside.root.begin(), beside.root.end()));
        EXPECT_TRUE(found.lexically_normal() == (root / "").lexically_normal()) << beside.root;
        EXPECT_EQ(nowhere.found, 0);
        std::string working = utf8((base / name).u8string()) + " (the working folder)";
        EXPECT_NE(nowhere.message.find(working), std::string::npos) << nowhere.message;

        std::string missing = under(name + u8" ✗");
        DataSearch none = data_search(missing.c_str(), nullptr, nullptr, "/nowhere");
        EXPECT_EQ(none.found, 0);
        EXPECT_EQ(none.message, "Cannot use the data folder " + missing + " (--data): no such folder");
    }
}

}  // namespace
