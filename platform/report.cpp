// Failure reporting. Every text goes to standard error (as characters at a Windows
// console, whose C library would hand it bytes in another code page); a message box is shown
// when the run is interactive and a display exists, so that no run blocks on a box
// that nobody can see, and for a failure also when standard error reaches nobody,
// so that no run fails without a word to its viewer.
#include "platform/report.h"

#include "platform/base.h"
#include "platform/system.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr const char* PROGRAM_NAME = "driftglow";   // how a refusal of the command line begins

// ---------------------------------------------------------------- records
struct ReportState {
    int boxes_enabled;                                       // 0: standard error alone (but see stderr_unread)
    int stderr_unread;                                       // 1: standard error reaches nobody; failures show boxes
    void (*fatal_cleanups[REPORT_FATAL_CLEANUPS_MAX])();     // what must be undone before the process ends, in order
    int fatal_cleanup_count;
    std::string outcome;                                     // a warning about how the run ended, boxed once the display is closed
};

// ---------------------------------------------------------------- globals (per run)
static ReportState report = {1, 0, {}, 0, ""};

// ---------------------------------------------------------------- internal helpers
static int box_wanted(int failure) { return report.boxes_enabled || (failure && report.stderr_unread); }

// SDL's box needs a video back end on Linux; without one it fails at once and the
// text on standard error is all the viewer gets. A quit request ends the box as it
// ends the run.
static void show_box(BoxKind kind, const char* text, int failure)
{
    if (box_wanted(failure)) system_show_box(kind, PRODUCTION_TITLE, text);
}

// The last box of a run: SDL's X11 box takes its place from SDL's current video
// driver, and beside SDL's offscreen one it cannot be drawn at all (the box's
// process dies), so the driver goes first; nothing draws after this box.
static void release_video_for_box(int failure)
{
    if (box_wanted(failure) && SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static void print_warning(const char* text)
{
    system_write_text(stderr, std::string(PRODUCTION_TITLE) + ": warning: " + text + "\n");
    std::fflush(stderr);
}

static void show_warning(const char* text)
{
    print_warning(text);
    show_box(BOX_WARNING, text, 0);
}

// A report that ends the run undoes what must be undone before its box: the
// display gives back the desktop's mode and takes its full-screen window away,
// which would otherwise cover the box and leave the viewer a frozen picture, and
// the export's unfinished file is gone by the time the viewer reads why. Under the
// override the run goes on, so everything stays and the box comes above it.
static void show_fatal(const char* text)
{
    system_write_text(stderr, std::string(PRODUCTION_TITLE) + ": " + text + "\n");
    std::fflush(stderr);
    int ends = std::getenv("FUCK_MORX") == nullptr;   // looked up anew at every report
    // Each clean-up runs once, even when it reports a failure of its own.
    int cleanups = ends ? report.fatal_cleanup_count : 0;
    if (ends) report.fatal_cleanup_count = 0;
    for (int i = 0; i < cleanups; i++) report.fatal_cleanups[i]();
    if (ends) release_video_for_box(1);
    show_box(BOX_ERROR, text, 1);
    if (!ends) return;
    // A failure must not read as success to a script or a capture pipeline. The
    // music may still be playing on its own thread, so the process ends without
    // running destructors that thread could still be using.
    std::fflush(nullptr);
    std::_Exit(1);
}

// ---------------------------------------------------------------- public functions
// The whole text, however long: a long path must not push the reason out of it.
std::string report_format(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void report_enable_boxes(int enabled) { report.boxes_enabled = enabled; }

void report_stderr_unread(int unread) { report.stderr_unread = unread; }

void report_set_fatal_cleanup(void (*cleanup)())
{
    for (int i = 0; i < report.fatal_cleanup_count; i++)
        if (report.fatal_cleanups[i] == cleanup) return;
    if (!cleanup || report.fatal_cleanup_count >= REPORT_FATAL_CLEANUPS_MAX) return;
    report.fatal_cleanups[report.fatal_cleanup_count++] = cleanup;
}

void fatal_error(const char* text) { show_fatal(text); }

void fatal_errorf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = report_format(format, args);
    va_end(args);
    show_fatal(text.c_str());
}

void warning_message(const char* text) { show_warning(text); }

void warning_messagef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = report_format(format, args);
    va_end(args);
    show_warning(text.c_str());
}

// A run that ends with its work somewhere else than asked must say so to a viewer
// who has no console, as a failure would. Its box waits for the end of the run:
// a box shown while an offline run's display is up would hold the run, and SDL's
// X11 box cannot be drawn beside SDL's offscreen display.
void outcome_warningf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = report_format(format, args);
    va_end(args);
    print_warning(text.c_str());
    report.outcome = text;
}

void report_show_outcome()
{
    if (report.outcome.empty()) return;
    release_video_for_box(1);
    show_box(BOX_WARNING, report.outcome.c_str(), 1);
    report.outcome.clear();
}

void refusal_message(const char* text)
{
    system_write_text(stderr, std::string(PROGRAM_NAME) + ": " + text + "\n");
    std::fflush(stderr);
    show_box(BOX_ERROR, text, 1);
}
