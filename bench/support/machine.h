// What the benchmarks say about the machine beside their figures.
#pragma once

#include <string>

std::string load_average();   // the 1, 5 and 15 minute load averages, as /proc/loadavg gives them; "?" if unreadable
