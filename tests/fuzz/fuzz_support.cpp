// Shared by the fuzz targets. The temporary file is one per process and per
// suffix, rewritten for every input, and removed when the process ends normally.
#include "fuzz_support.h"

#include "platform/report.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// ---------------------------------------------------------------- records
struct FuzzFiles {
    std::string path;   // the current input file, empty before the first input
};

// ---------------------------------------------------------------- globals
static FuzzFiles fuzz_files;

// ---------------------------------------------------------------- internal helpers
static void remove_input_file()
{
    if (!fuzz_files.path.empty()) unlink(fuzz_files.path.c_str());
}

// ---------------------------------------------------------------- public functions
void fuzz_reports_return()
{
    setenv("FUCK_MORX", "1", 1);
    report_enable_boxes(0);
}

const char* fuzz_input_file(const uint8_t* data, size_t size, const char* suffix)
{
    if (fuzz_files.path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        fuzz_files.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/driftglow-fuzz-" + std::to_string(getpid()) + suffix;
        std::atexit(remove_input_file);
    }
    FILE* file = std::fopen(fuzz_files.path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror(fuzz_files.path.c_str());
        std::abort();
    }
    return fuzz_files.path.c_str();
}

void fuzz_fail(const char* what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}
