// Program entry: replaced by the start-up sequence as the modules land.
#include "core/options.h"

#include <cstdio>

int main(int argc, char** argv)
{
    Options options;
    char error[256];
    if (int rc = parse_options(argc, argv, &options, error, sizeof error)) {
        std::fprintf(stderr, "driftglow: %s\n", error);
        return rc;
    }
    return 0;
}
