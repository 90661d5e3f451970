// Run state of the production as a whole: the capture flag and the command-line
// tail rule that selects capture mode. The quit counter and the shared constants
// live below every layer, in platform/base.h.
#pragma once

#include "platform/base.h"

#include <cstdint>

// ---------------------------------------------------------------- globals (per run)
extern int32_t capture_mode;                  // 1 when the tail is exactly "dw" or --capture is given; set once before start-up

// ---------------------------------------------------------------- command-line tail
const char* command_tail(const char* command_line);    // skips the (possibly quoted) program name and blanks
int tail_selects_capture(const char* tail);            // 1 only for exactly "dw"
