// Progress line: one line on standard error, rewritten in place while an offline
// run (capture, video) renders its frame range: the frame just done, the share of
// the range, the rate so far, the time spent and the time left. Shown only when
// standard error is a terminal, so logs and pipes stay clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- records
struct Progress {
    int on;                                              // standard error is a terminal
    int line_open;                                       // a progress line waits for its newline
    int64_t first_frame;                                 // the range's first frame
    int64_t end_frame;                                   // one past its last
    std::chrono::steady_clock::time_point start;         // before the first frame
    std::chrono::steady_clock::time_point last_shown;    // the last line's time
};

// ---------------------------------------------------------------- functions
Progress progress_start(int64_t first_frame, int64_t end_frame);   // the clock starts now; on when standard error is a terminal
void progress_show(Progress* progress, int64_t frame);   // frame is done: a new line four times a second, and at the range's last frame
void progress_end(Progress* progress);                    // the open line ends, so the next message starts on its own
double progress_elapsed(const Progress* progress);       // seconds since the start
std::string progress_clock_text(double seconds);          // "m:ss"
