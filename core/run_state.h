// The command-line tail rule that selects capture mode ("dw"). The run's kind is
// decided with the other options (core/options.h); the quit counter and the shared
// constants live below every layer, in platform/base.h.
#pragma once

#include "platform/base.h"

#include <cstdint>

// ---------------------------------------------------------------- command-line tail
const char* command_tail(const char* command_line);    // skips the (possibly quoted) program name and blanks
int tail_selects_capture(const char* tail);            // 1 only for exactly "dw"
