// Failure reporting: the only ways the production tells the viewer that something
// went wrong. Every text goes to standard error; a message box is shown only where
// somebody can see and dismiss it.
#pragma once

#include "platform/base.h"

#include <cstdarg>
#include <string>

// ---------------------------------------------------------------- constants
inline constexpr int REPORT_FATAL_CLEANUPS_MAX = 4;   // clean-ups a fatal report runs at most (the display, the export's unfinished file)

// ---------------------------------------------------------------- functions
std::string report_format(const char* format, va_list args);   // printf-style text, whole however long
void fatal_error(const char* text);                    // box + stderr; ends with status 1 unless FUCK_MORX is set
void fatal_errorf(const char* format, ...) FORMAT_PRINTF(1, 2);   // formatted fatal_error, however long
void warning_message(const char* text);                // box + stderr; returns
void warning_messagef(const char* format, ...) FORMAT_PRINTF(1, 2);   // formatted warning_message, however long
void report_enable_boxes(int enabled);                 // 0 for batch and headless runs: standard error alone
void report_set_fatal_cleanup(void (*cleanup)());      // one more clean-up a fatal report runs before the process ends, in the order given (the display's shutdown, the export's unfinished file); given again, it still runs once
