// The facts and the one counter that every layer may read: the program's pi, its
// title, where the soundtrack lives, whether loading is over, and the quit
// counter that any thread (a signal, the audio callback, a key) may raise.
#pragma once

#include <atomic>
#include <cstdint>

// ---------------------------------------------------------------- constants
// printf-style checking of a format and its arguments as the program's C library
// formats them (on Windows, MinGW's own printf rather than the system's).
#if defined(__MINGW32__)
#define FORMAT_PRINTF(format_index, first_argument) __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define FORMAT_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#endif

inline constexpr double PI_APPROX = 3.141582653589793;   // the program's pi (pi - 1e-5), used by every angle
inline constexpr const char* PRODUCTION_TITLE = "kro - driftglow";   // window and message-box title
inline constexpr const char* SOUNDTRACK_PATH = "data/driftglow_v09.mp3";   // relative to the working directory

// ---------------------------------------------------------------- globals (per run)
extern std::atomic<int32_t> quit_requests;    // main loop stops once non-zero; raised by any thread
extern std::atomic<int32_t> quit_signal;      // number of the last quit signal (SIGINT, SIGTERM, SIGHUP), 0 when none came
extern int32_t loading_done;                  // non-zero after the start-up pause: the loading bar stops

// ---------------------------------------------------------------- functions
void request_quit();                          // atomic increment of quit_requests; safe in a signal handler
