// Run state shared by the whole production: the capture flag, the quit counter,
// the start-up flag, and the command-line tail rule that selects capture mode.
#pragma once

#include <atomic>
#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr double PI_APPROX = 3.141582653589793;   // the program's pi (pi - 1e-5), used by every angle
inline constexpr const char* PRODUCTION_TITLE = "kro - driftglow";   // window and message-box title
inline constexpr const char* SOUNDTRACK_PATH = "data/driftglow_v09.mp3";   // relative to the working directory
inline constexpr float SONG_TEMPO = 130.0f;   // beats per minute handed to music_start

// ---------------------------------------------------------------- run state
extern int32_t capture_mode;                  // 1 when the tail is exactly "dw"; set once before start-up
extern std::atomic<int32_t> quit_requests;    // main loop stops once non-zero; raised by any thread
extern int32_t loading_done;                  // non-zero after the start-up pause: the loading bar stops

// ---------------------------------------------------------------- command-line tail
const char* command_tail(const char* command_line);    // skips the (possibly quoted) program name and blanks
int tail_selects_capture(const char* tail);            // 1 only for exactly "dw"
void request_quit();                                   // atomic increment of quit_requests
