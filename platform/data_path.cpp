// Where the production finds its data: one root, found once at start and read-only
// afterwards (the encoder thread reads the soundtrack through it too). The root of
// a start in the data's own folder stays empty, so paths and messages read as the
// files' relative names.
#include "platform/data_path.h"

#include "platform/base.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/system.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <string>

// ---------------------------------------------------------------- constants
#ifndef DRIFTGLOW_DATA_PREFIX
#define DRIFTGLOW_DATA_PREFIX "/usr/local/share/driftglow"
#endif
static constexpr const char* DATA_ENV = "DRIFTGLOW_DATA";
static constexpr const char* INSTALLED_BESIDE = "../share/driftglow";   // from the executable's folder
static constexpr const char* SHADER_FOLDER = "glsl";

// ---------------------------------------------------------------- records
struct DataRootState {
    std::string root;   // ends in '/'; empty: the working folder
};

// ---------------------------------------------------------------- globals (set once at start)
static DataRootState data_state;

// ---------------------------------------------------------------- internal helpers
static int exists(const std::string& path)
{
    return system_file_kind(path.c_str()) != FILE_KIND_NONE;
}

// What data_dir_present looks for, for messages.
static std::string data_names() { return std::string(SOUNDTRACK_PATH) + " and " + SHADER_FOLDER + "/"; }

static std::string with_slash(std::string dir)
{
    if (!dir.empty() && !std::strchr(SYSTEM_SEPARATORS, dir.back())) dir += '/';
    return dir;
}

// A folder the user named: it must exist and hold the data, or the run stops here.
static DataSearch named_folder(const char* dir, const char* how)
{
    DataSearch s = {0, {}, {}};
    std::error_code error;
    std::filesystem::path folder = utf8_path(dir);
    if (!std::filesystem::is_directory(folder, error)) {
        // A loop of links, a name too long or a folder that may not be entered is
        // not the same as a folder that is missing: the system's reason says which.
        int missing = !error || error == std::errc::no_such_file_or_directory;
        std::error_code ignored;
        s.message = std::string("Cannot use the data folder ") + dir + " (" + how + "): " +
                    (!missing ? error.message() : std::filesystem::exists(folder, ignored) ? "not a folder" : "no such folder");
    } else if (!data_dir_present(dir))
        s.message = std::string("Cannot use the data folder ") + dir + " (" + how + "): it holds no " + data_names();
    else {
        s.found = 1;
        s.root = with_slash(dir);
    }
    return s;
}

// ---------------------------------------------------------------- public functions
int data_dir_present(const char* dir)
{
    std::string base = with_slash(dir);
    return exists(base + SOUNDTRACK_PATH) && exists(base + SHADER_FOLDER);
}

DataSearch data_search(const char* data_option, const char* data_env, const char* exe_dir, const char* prefix_dir)
{
    if (data_option) return named_folder(data_option, "--data");
    if (data_env && data_env[0]) return named_folder(data_env, DATA_ENV);
    if (data_dir_present(".")) return {1, {}, {}};
    std::error_code error;
    std::string here = path_text(std::filesystem::current_path(error));
    std::string looked = (error ? std::string(".") : here) + " (the working folder)";
    if (exe_dir && exe_dir[0]) {
        std::string exe = with_slash(exe_dir);
        std::string beside = with_slash(path_text(utf8_path((exe + INSTALLED_BESIDE).c_str()).lexically_normal()));
        if (data_dir_present(exe.c_str())) return {1, exe, {}};
        if (data_dir_present(beside.c_str())) return {1, beside, {}};
        looked += ", " + exe + " (the program's folder), " + beside + " (beside the program)";
    }
    std::string prefix = with_slash(prefix_dir);
    if (data_dir_present(prefix.c_str())) return {1, prefix, {}};
    looked += ", " + prefix + " (the install prefix)";
    return {0, {}, "Cannot find the production's data (" + data_names() + ") in " + looked +
                       "; name its folder with --data DIR or " + DATA_ENV};
}

int locate_data_dir(const char* data_option)
{
    char* exe = SDL_GetBasePath();   // the executable's folder in UTF-8, with a trailing slash; null when unknown
    std::string env;
    DataSearch search = data_search(data_option, system_get_env(DATA_ENV, &env) ? env.c_str() : nullptr, exe, DRIFTGLOW_DATA_PREFIX);
    SDL_free(exe);
    if (!search.found) {
        fatal_errorf("%s", search.message.c_str());
        return 0;
    }
    data_state.root = search.root;
    return 1;
}

std::string data_file(const char* relative)
{
    if (relative[0] == '/') return relative;
    return data_state.root + relative;
}
