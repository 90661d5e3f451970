// FFmpeg's messages through the program's reports. A message's context is the
// library object that speaks: a demuxer or muxer (AVFormatContext) knows its file;
// an encoder does not, and its messages name the file being written.
#include "core/media_log.h"

#include "platform/base.h"
#include "platform/report.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------- constants
// Errors FFmpeg reports about something the program answers itself: the start of
// such a text is dropped. Probing a file shorter than the probe's read (an
// empty or plain-text file) cuts the read to the file, and the program says the
// file is no video.
static const char* const HARMLESS_STARTS[] = {"Truncating packet of size"};

// ---------------------------------------------------------------- globals (per run)
static std::string written_file;   // the file being written; empty before the first

// ---------------------------------------------------------------- internal helpers
// The whole text, however long, without its line end.
static std::string message_text(const char* format, va_list args)
{
    std::string text = report_format(format, args);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

static void media_message(void* context, int level, const char* format, va_list args)
{
    // A reader that expects damage (the decode check of a piece) quiets the
    // library for its own stretch: the level it set holds here too.
    if (level > AV_LOG_ERROR || level > av_log_get_level() || quit_requests.load() != 0) return;
    std::string text = message_text(format, args);
    if (text.empty()) return;
    for (const char* start : HARMLESS_STARTS)
        if (text.rfind(start, 0) == 0) return;
    const AVClass* kind = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    const char* file = kind == avformat_get_class() ? static_cast<const AVFormatContext*>(context)->url : nullptr;
    if (!file || !file[0]) file = written_file.empty() ? nullptr : written_file.c_str();
    const char* speaker = kind && kind->item_name ? kind->item_name(context) : "FFmpeg";
    if (file) warning_messagef("%s: %s (%s)", file, text.c_str(), speaker);
    else warning_messagef("%s: %s", speaker, text.c_str());
}

// ---------------------------------------------------------------- public functions
void media_log_route()
{
    // Below the error level nothing is even formatted.
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(media_message);
}

void media_log_set_file(const std::string& path) { written_file = path; }
