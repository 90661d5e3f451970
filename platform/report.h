// Failure reporting: the only ways the production tells the viewer that something
// went wrong. Every text goes to standard error; a message box is shown only where
// somebody can see and dismiss it.
#pragma once

// ---------------------------------------------------------------- constants
inline constexpr int REPORT_BUFFER_SIZE = 8000;   // formatted messages are cut to fit

// ---------------------------------------------------------------- functions
void fatal_error(const char* text);                    // box + stderr; ends with status 1 unless FUCK_MORX is set
void fatal_errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));   // formatted fatal_error
void warning_message(const char* text);                // box + stderr; returns
void warning_messagef(const char* format, ...) __attribute__((format(printf, 1, 2)));   // formatted warning_message
void report_enable_boxes(int enabled);                 // 0 for batch and headless runs: standard error alone
void report_set_fatal_cleanup(void (*cleanup)());      // run by a fatal report before the process ends (the display registers its shutdown)
