// Where the production finds its data. Every path the program reads is relative
// (data/..., glsl/...), so a start from another folder moves the working
// directory to the executable's folder when the data is there and not here.
#include "platform/data_path.h"

#include "platform/base.h"

#include <SDL.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- internal helpers
static int exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// ---------------------------------------------------------------- public functions
int data_dir_present(const char* dir)
{
    std::string base = dir;
    if (!base.empty() && base.back() != '/') base += '/';
    return exists(base + SOUNDTRACK_PATH) && exists(base + "glsl");
}

int locate_data_dir()
{
    if (data_dir_present(".")) return 1;
    char* base = SDL_GetBasePath();   // the executable's folder, with a trailing slash
    if (!base) return 0;
    int found = data_dir_present(base) && chdir(base) == 0;
    SDL_free(base);
    return found;
}
