// The command-line tail rule: the exact bytes that select capture mode.
#include "core/run_state.h"

#include <cstring>

// ---------------------------------------------------------------- internal helpers
static int is_blank(char c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------- public functions
const char* command_tail(const char* command_line)
{
    const char* p = command_line;
    while (is_blank(*p)) p++;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
        if (*p == '"') p++;
    } else {
        while (*p && !is_blank(*p)) p++;
    }
    while (is_blank(*p)) p++;
    return p;
}

int tail_selects_capture(const char* tail)
{
    // Byte-for-byte with the terminator: "dw " or "DW" leave capture mode off.
    return std::strcmp(tail, "dw") == 0 ? 1 : 0;
}
