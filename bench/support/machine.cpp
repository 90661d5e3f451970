// What the benchmarks say about the machine beside their figures: a shared
// machine's load says how far a figure can be trusted.
#include "support/machine.h"

#include <cstdio>

std::string load_average()
{
    char text[128] = "";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, file)) text[0] = 0;
        std::fclose(file);
    }
    std::string line = text;
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; field++) end = line.find(' ', end + (field > 0));
    line = line.substr(0, end);
    return line.empty() ? "?" : line;
}
