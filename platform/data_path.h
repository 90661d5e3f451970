// Where the production finds its data. Every data file is named relative to one
// data root ("data/v1.jpg", "glsl/blur.vs"); the root is found once at start, in
// order: --data DIR, DRIFTGLOW_DATA, the working folder, the executable's folder
// (a build folder; the download or the install on Windows), then where a Unix
// install keeps it: ../share/driftglow from the executable (an install, moved or
// not), the install prefix compiled in. The working folder never changes, so every
// path the user typed keeps its meaning.
#pragma once

#include <string>

// ---------------------------------------------------------------- records
struct DataSearch {
    int found;             // 1 when one of the places holds the data
    std::string root;      // that place, ending in a separator; empty for the working folder
    std::string message;   // when not found: the one line naming every place looked at
};

// ---------------------------------------------------------------- functions
int data_dir_present(const char* dir);   // 1 when dir holds the soundtrack and the shader folder
DataSearch data_search(const char* data_option, const char* data_env, const char* exe_dir, const char* prefix);   // the places in order; data_option or data_env (null: not given) is the only place looked at when given; prefix null: no Unix install places (Windows)
int locate_data_dir(const char* data_option);   // searches (the environment and the executable's folder from the system), keeps the root; 1, or 0 after a fatal report
std::string data_file(const char* relative);   // the data file's path under the root, with the system's separators ("data/v1.jpg"); absolute paths unchanged. Safe on any thread once located
