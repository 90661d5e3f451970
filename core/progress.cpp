// Progress line of the offline runs. The line is written in one piece and ends
// with blanks, so a shorter line covers a longer one before it.
#include "core/progress.h"

#include "platform/system.h"

#include <cstdio>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr double PROGRESS_INTERVAL_S = 0.25;   // the line's refresh

// ---------------------------------------------------------------- internal helpers
static double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// ---------------------------------------------------------------- public functions
Progress progress_start(int64_t first_frame, int64_t end_frame)
{
    // Both time stamps share one reading, so the first line waits a full interval unless the range
    // ends sooner.
    auto now = std::chrono::steady_clock::now();
    return Progress{system_stderr_is_terminal(), 0, first_frame, end_frame, now, now};
}

void progress_show(Progress* p, int64_t frame)
{
    if (!p->on) return;
    auto now = std::chrono::steady_clock::now();
    // The last frame skips the interval test, so even a very short run ends on a line showing 100
    // %.
    int last = frame + 1 >= p->end_frame;
    if (!last && seconds_between(p->last_shown, now) < PROGRESS_INTERVAL_S) return;
    p->last_shown = now;
    // The frame number is absolute and counts as done: in the range 100:200, frame 149 gives 50 of
    // 100.
    int64_t done = frame + 1 - p->first_frame, total = p->end_frame - p->first_frame;
    double elapsed = seconds_between(p->start, now);
    double fps = elapsed > 0.0 ? double(done) / elapsed : 0.0;
    // The estimate uses the average rate since the start: 50 frames in 10 s make 5 fps, so 50 more
    // read 0:10.
    std::string left = fps > 0.0 ? progress_clock_text(double(total - done) / fps) : "?";
    std::fprintf(stderr, "\rframe %lld  %5.1f %%  %6.2f fps  elapsed %s  left %s   ", (long long)frame,
                 100.0 * double(done) / double(total), fps, progress_clock_text(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
    p->line_open = 1;
}

void progress_end(Progress* p)
{
    // Without an open line nothing is written, so a repeated call adds no blank line.
    if (!p->line_open) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    p->line_open = 0;
}

double progress_elapsed(const Progress* p)
{
    return seconds_between(p->start, std::chrono::steady_clock::now());
}

std::string progress_clock_text(double seconds)
{
    // Rounding comes before the split, so 59.6 gives 1:00, not 0:60; 3725 gives 62:05.
    int whole = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}
