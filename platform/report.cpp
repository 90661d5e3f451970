// Failure reporting. Every text goes to standard error; a message box is shown
// only when the run is interactive and a display exists, so that no run blocks on
// a box that nobody can see.
#include "platform/report.h"

#include "platform/base.h"
#include "platform/system.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// ---------------------------------------------------------------- records
struct ReportState {
    int boxes_enabled;                                       // 0: standard error alone
    void (*fatal_cleanups[REPORT_FATAL_CLEANUPS_MAX])();     // what must be undone before the process ends, in order
    int fatal_cleanup_count;
};

// ---------------------------------------------------------------- globals (per run)
static ReportState report = {1, {}, 0};

// ---------------------------------------------------------------- internal helpers
static void show_report(const char* text, int fatal)
{
    std::fprintf(stderr, "%s: %s%s\n", PRODUCTION_TITLE, fatal ? "" : "warning: ", text);
    std::fflush(stderr);
    if (!report.boxes_enabled) return;
    // SDL's box needs a video back end; without one it fails at once and the text
    // above is all the viewer gets. A quit request ends the box as it ends the run.
    system_show_box(fatal ? BOX_ERROR : BOX_WARNING, PRODUCTION_TITLE, text);
}

static void end_after_fatal()
{
    if (std::getenv("FUCK_MORX")) return;   // looked up anew at every report
    for (int i = 0; i < report.fatal_cleanup_count; i++) report.fatal_cleanups[i]();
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

void report_set_fatal_cleanup(void (*cleanup)())
{
    for (int i = 0; i < report.fatal_cleanup_count; i++)
        if (report.fatal_cleanups[i] == cleanup) return;
    if (!cleanup || report.fatal_cleanup_count >= REPORT_FATAL_CLEANUPS_MAX) return;
    report.fatal_cleanups[report.fatal_cleanup_count++] = cleanup;
}

void fatal_error(const char* text)
{
    show_report(text, 1);
    end_after_fatal();
}

void fatal_errorf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = report_format(format, args);
    va_end(args);
    show_report(text.c_str(), 1);
    end_after_fatal();
}

void warning_message(const char* text) { show_report(text, 0); }

void warning_messagef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = report_format(format, args);
    va_end(args);
    show_report(text.c_str(), 0);
}
