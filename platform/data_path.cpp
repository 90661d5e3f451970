// Where the production finds its data: one root, found once at start and read-only
// afterwards (the encoder thread reads the soundtrack through it too). The root of
// a start in the data's own folder stays empty, so paths and messages read as the
// files' relative names. Names are joined with the system's own separator: a
// Windows path given as \\?\ takes no other.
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

// What data_dir_present looks for, for messages, spelt as the system spells paths.
static std::string data_names() { return path_join("", SOUNDTRACK_PATH) + " and " + SHADER_FOLDER + SYSTEM_SEPARATOR; }

// The root's form: a folder that ends in a separator, to which a data file's
// relative name is added.
static std::string with_separator(const std::string& dir) { return dir.empty() ? dir : path_join(dir, ""); }

// A folder the user named: it must exist and hold the data, or the run stops here.
static DataSearch named_folder(const char* dir, const std::string& how)
{
    DataSearch s = {0, {}, {}};
    // The system is asked what the name is: Windows' C library, which
    // std::filesystem asks, finds nothing at a path given whole (\\?\C:\...).
    FileKind kind = system_file_kind(dir);
    if (kind != FILE_KIND_FOLDER) {
        // A loop of links, a name too long or a folder that may not be entered is
        // not the same as a folder that is missing: the system's reason says which.
        std::error_code error;
        std::filesystem::file_type type = std::filesystem::status(utf8_path(dir), error).type();
        int missing = type == std::filesystem::file_type::not_found || !error || error == std::errc::no_such_file_or_directory;
        s.message = std::string("Cannot use the data folder ") + dir + " (" + how + "): " +
                    (kind != FILE_KIND_NONE ? "not a folder" : !missing ? error.message() : "no such folder");
    } else if (!data_dir_present(dir))
        s.message = std::string("Cannot use the data folder ") + dir + " (" + how + "): it holds no " + data_names();
    else {
        s.found = 1;
        s.root = with_separator(dir);
    }
    return s;
}

// ---------------------------------------------------------------- public functions
int data_dir_present(const char* dir)
{
    std::string base = dir;
    return exists(path_join(base, SOUNDTRACK_PATH)) && exists(path_join(base, SHADER_FOLDER));
}

DataSearch data_search(const char* data_option, const char* data_env, const char* exe_dir, const char* prefix_dir)
{
    const std::string variable = system_variable_shown(DATA_ENV);
    if (data_option) return named_folder(data_option, "--data");
    if (data_env && data_env[0]) return named_folder(data_env, variable);
    if (data_dir_present(".")) return {1, {}, {}};
    // The working folder by its whole path: "." would not tell a viewer which one.
    std::error_code error;
    std::string here = path_text(std::filesystem::current_path(error));
    std::string looked = error ? "the working folder (" + error.message() + ")" : here + " (the working folder)";
    if (exe_dir && exe_dir[0]) {
        std::string exe = with_separator(exe_dir);
        if (data_dir_present(exe.c_str())) return {1, exe, {}};
        looked += ", " + exe + " (the program's folder)";
        if (prefix_dir) {
            std::string beside = with_separator(path_text(utf8_path(path_join(exe, INSTALLED_BESIDE).c_str()).lexically_normal()));
            if (data_dir_present(beside.c_str())) return {1, beside, {}};
            looked += ", " + beside + " (beside the program)";
        }
    }
    if (prefix_dir) {
        std::string prefix = with_separator(prefix_dir);
        if (data_dir_present(prefix.c_str())) return {1, prefix, {}};
        looked += ", " + prefix + " (the install prefix)";
    }
    return {0, {}, "Cannot find the production's data (" + data_names() + ") in " + looked +
                       "; name its folder with --data DIR or " + variable};
}

int locate_data_dir(const char* data_option)
{
    char* exe = SDL_GetBasePath();   // the executable's folder in UTF-8, with a trailing slash; null when unknown
    std::string env;
    // Where the data sits beside the program, the folders of a Unix install are no
    // places to look, nor to name in a message.
    const char* prefix = SYSTEM_DATA_UNDER_SHARE ? DRIFTGLOW_DATA_PREFIX : nullptr;
    DataSearch search = data_search(data_option, system_get_env(DATA_ENV, &env) ? env.c_str() : nullptr, exe, prefix);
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
    // A name from the root of a drive or the file system, or with a drive, is the user's own.
    if ((relative[0] && std::strchr(SYSTEM_SEPARATORS, relative[0])) || utf8_path(relative).is_absolute()) return relative;
    return path_join(data_state.root, relative);
}
