// Failure reporting: the only ways the production tells the viewer that something
// went wrong. Every text goes to standard error; a message box is shown where
// somebody can see and dismiss it, and for a failure also where standard error
// reaches nobody (a shortcut's run without a console), since the box is then the
// only word the viewer gets.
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
void outcome_warningf(const char* format, ...) FORMAT_PRINTF(1, 2);   // a warning about how the run ended (its file kept under another name): stderr now, and a box wherever a failure shows one at report_show_outcome
void report_show_outcome();                            // the box of the run's outcome warning, if it has one: the last thing a run does, its display closed
void refusal_message(const char* text);                // "driftglow: TEXT" on stderr, and an error box where a failure shows one; returns (the caller ends with status 2)
void report_enable_boxes(int enabled);                 // 0 for batch and headless runs: standard error alone
void report_stderr_unread(int unread);                 // 1 when standard error reaches nobody: every failure and refusal shows its box, whatever report_enable_boxes says
void report_set_fatal_cleanup(void (*cleanup)());      // one more clean-up a fatal report runs before the process ends, in the order given (the display's shutdown, the export's unfinished file); given again, it still runs once
