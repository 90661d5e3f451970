// Export files: opening, writing and finishing a file through libavformat with
// the unfinished-file rules, the range and settings tags, and the error texts.
// The video export and the join both write through here, so a piece and a joined
// file are made, tagged and kept or removed alike.
#include "core/export_file.h"

#include "core/media_log.h"
#include "platform/base.h"
#include "platform/report.h"
#include "platform/system.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr int STATUS_FAILED = 1;
static constexpr const char* PART_SUFFIX = ".part";
static constexpr size_t HASH_DIGITS = 16;   // a 64-bit hash in hexadecimal
static constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
static constexpr uint64_t FNV_PRIME = 1099511628211ull;
static constexpr int ASIDE_NAMES = 99;   // "NAME (1).EXT" up to "NAME (99).EXT" are tried for a finished file whose name is taken

// ---------------------------------------------------------------- records
// The unfinished file this run holds.
struct ExportClaim {
    intptr_t lock;      // the part's handle, holding its lock; -1 when none is held
    int ours;           // made by this run, or written by it since: removed when the run ends without keeping it
    std::string part;   // its path
};

// ---------------------------------------------------------------- globals
static ExportClaim claim = {-1, 0, ""};

// ---------------------------------------------------------------- internal helpers
// FNV-1a over the bytes: the same name gives the same working name in every run.
static uint64_t name_hash(const std::string& name)
{
    uint64_t hash = FNV_OFFSET;
    for (unsigned char c : name) hash = (hash ^ c) * FNV_PRIME;
    return hash;
}

// The lock let go (the file stays): after the part is kept or discarded.
static void let_go(const std::string& part)
{
    if (claim.lock < 0 || claim.part != part) return;
    system_unlock_file(claim.lock);
    claim = ExportClaim{-1, 0, ""};
}

// "NAME (n).EXT" in path's folder; empty when that name would be too long to hold.
static std::string aside_name(const char* path, int n)
{
    std::string whole = path;
    size_t slash = whole.find_last_of(SYSTEM_SEPARATORS);
    size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = whole.rfind('.');
    if (dot == std::string::npos || dot <= name_at) dot = whole.size();
    std::string candidate = whole.substr(0, dot) + " (" + std::to_string(n) + ")" + whole.substr(dot);
    return candidate.size() - name_at > SYSTEM_NAME_MAX ? std::string() : candidate;
}

// What avformat_write_header needs for our files: in MP4 the index goes to the
// front so the file streams, and our tags are kept.
static AVDictionary* muxer_options(const AVFormatContext* out)
{
    AVDictionary* options = nullptr;
    if (out && out->oformat && std::strcmp(out->oformat->name, "mp4") == 0)
        av_dict_set(&options, "movflags", "+faststart+use_metadata_tags", 0);
    return options;
}

// A write can succeed in the muxer while the file behind it has failed.
static int file_error(const AVFormatContext* out, int rc)
{
    return rc >= 0 && out->pb && out->pb->error < 0 ? out->pb->error : rc;
}

// ---------------------------------------------------------------- public functions: the range tag
std::string export_range_text(const ExportRange* range)
{
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 ":%" PRId64 "@%d", range->first_frame, range->end_frame, range->fps);
    return text;
}

int export_range_parse(const char* text, ExportRange* range)
{
    // Digits only, each number bounded before it is used: a forged tag can name
    // no frame or rate that the song clock's arithmetic cannot hold.
    int64_t numbers[3] = {0, 0, 0};
    const char separators[3] = {':', '@', 0};
    const int64_t limits[3] = {EXPORT_FRAME_MAX, EXPORT_FRAME_MAX, EXPORT_FPS_MAX};
    const char* at = text;
    for (int i = 0; i < 3; i++) {
        const char* start = at;
        while (*at >= '0' && *at <= '9') {
            numbers[i] = numbers[i] * 10 + (*at - '0');
            if (numbers[i] > limits[i]) return 0;
            at++;
        }
        if (at == start || *at != separators[i]) return 0;
        if (i < 2) at++;
    }
    if (numbers[1] <= numbers[0] || numbers[2] < 1) return 0;
    *range = ExportRange{numbers[0], numbers[1], int(numbers[2])};
    return 1;
}

int export_read_tags(const AVFormatContext* in, const char* path, ExportRange* range, std::string* settings, char* error,
                     size_t size)
{
    const AVDictionaryEntry* range_tag = av_dict_get(in->metadata, EXPORT_RANGE_TAG, nullptr, 0);
    const AVDictionaryEntry* settings_tag = av_dict_get(in->metadata, EXPORT_SETTINGS_TAG, nullptr, 0);
    if (settings_tag) *settings = settings_tag->value;
    if (!range_tag || !settings_tag) {
        export_set_error(error, size, "%s: not a video export of this program (no %s tag)", path,
                         range_tag ? EXPORT_SETTINGS_TAG : EXPORT_RANGE_TAG);
        return 0;
    }
    if (!export_range_parse(range_tag->value, range)) {
        export_set_error(error, size, "%s: the range tag '%s' is not A:B@N with 0 <= A < B <= %lld and N from 1 to %d", path,
                         range_tag->value, (long long)EXPORT_FRAME_MAX, EXPORT_FPS_MAX);
        return -1;
    }
    return 1;
}

// ---------------------------------------------------------------- public functions: the unfinished file
std::string export_part_path(const char* path)
{
    std::string whole = path;
    size_t slash = whole.find_last_of(SYSTEM_SEPARATORS);
    size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = whole.substr(name_at);
    const size_t suffix = std::strlen(PART_SUFFIX);
    if (name.size() + suffix <= SYSTEM_NAME_MAX) return whole + PART_SUFFIX;
    // The name cut where a character starts, so that the working name stays text.
    size_t keep = SYSTEM_NAME_MAX - suffix - 1 - HASH_DIGITS;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) keep--;
    char hash[HASH_DIGITS + 1];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, name_hash(name));
    return whole.substr(0, name_at) + name.substr(0, keep) + "~" + hash + PART_SUFFIX;
}

int export_check_output(const char* path, char* error, size_t size)
{
    // Each of these would otherwise be found only by the rename after the whole render.
    std::string reason;
    if (!system_name_fits(path, &reason)) {
        export_set_error(error, size, "%s", reason.c_str());
        return 0;
    }
    if (system_file_kind(path) == FILE_KIND_FOLDER) {
        export_set_error(error, size, "%s is a folder (%s)", path, std::strerror(EISDIR));
        return 0;
    }
    int in_use = 0;
    if (system_file_kind(path) == FILE_KIND_REGULAR && !system_file_replaceable(path, &in_use, &reason)) {
        if (in_use)
            export_set_error(error, size, "the file there is in use by another program; close it there (a player showing it, say) or name another file");
        else
            export_set_error(error, size, "the file there cannot be replaced: %s", reason.c_str());
        return 0;
    }
    return 1;
}

int export_claim_part(const char* path, char* error, size_t size)
{
    std::string part = export_part_path(path);
    if (!export_check_output(path, error, size)) return 0;
    int existed = system_file_kind(part.c_str()) != FILE_KIND_NONE;
    int busy = 0;
    std::string reason;
    intptr_t lock = system_lock_file(part.c_str(), &busy, &reason);
    if (lock < 0) {
        if (busy)
            export_set_error(error, size, "another run is writing %s now; wait for it to end or name another file", path);
        else
            export_set_error(error, size, "%s", reason.c_str());
        return 0;
    }
    let_go(claim.part);
    claim = ExportClaim{lock, !existed, part};
    if (system_file_kind(path) == FILE_KIND_REGULAR)
        warning_messagef("%s exists; it is replaced once the new file is complete", path);
    // A run that ends by any path before its file is kept leaves no part of its
    // own: by a return, or by a fatal report, which ends the process at once.
    static int release_at_exit = std::atexit(export_release_claim);
    (void)release_at_exit;
    report_set_fatal_cleanup(export_release_claim);
    return 1;
}

void export_release_claim()
{
    if (claim.lock < 0) return;
    if (claim.ours) export_discard(claim.part);
    let_go(claim.part);
}

int export_keep(const std::string& part, const char* path, std::string* kept_as)
{
    std::string reason;
    *kept_as = path;
    if (system_replace_file(part.c_str(), path, &reason)) {
        let_go(part);
        return 0;
    }
    // Taken while the run worked (a player opened the old file, say): hours of
    // finished work are worth more than the name, so the file stays beside it.
    int in_use = 0;
    std::string why;
    if (!system_file_replaceable(path, &in_use, &why) && in_use) reason = why;
    *kept_as = part;
    for (int n = 1; n <= ASIDE_NAMES; n++) {
        std::string candidate = aside_name(path, n);
        int taken = 0;
        if (candidate.empty()) break;
        if (system_move_file_new(part.c_str(), candidate.c_str(), &taken, &why)) {
            *kept_as = candidate;
            break;
        }
        if (!taken) break;
    }
    let_go(part);   // the claim goes without removing what it held
    outcome_warningf("%s cannot take its name: %s; the finished file is kept as %s", path, reason.c_str(), kept_as->c_str());
    return EXPORT_STATUS_KEPT_ASIDE;
}

void export_discard(const std::string& part)
{
    if (system_file_kind(part.c_str()) == FILE_KIND_REGULAR) system_remove_file(part.c_str());
    let_go(part);
}

int export_abandon(const std::string& part, const char* what, const char* reason)
{
    export_discard(part);
    fatal_errorf("Cannot write %s %s: %s", what, part.c_str(), reason);
    return STATUS_FAILED;
}

// ---------------------------------------------------------------- public functions: writing
int export_open(AVFormatContext** out, const char* muxer, const std::string& part, char* error, size_t size)
{
    *out = nullptr;
    media_log_set_file(part);
    if (avformat_alloc_output_context2(out, nullptr, muxer, part.c_str()) >= 0 && *out) return 1;
    export_set_error(error, size, "no %s muxer", muxer);
    return 0;
}

int export_start(AVFormatContext* out, const std::string& part, const ExportRange* range, const char* settings, char* error,
                 size_t size)
{
    av_dict_set(&out->metadata, EXPORT_RANGE_TAG, export_range_text(range).c_str(), 0);
    av_dict_set(&out->metadata, EXPORT_SETTINGS_TAG, settings, 0);
    int rc = avio_open(&out->pb, part.c_str(), AVIO_FLAG_WRITE);
    // Opened for writing, the part holds this run's bytes whoever made it first.
    if (rc >= 0 && claim.part == part) claim.ours = 1;
    if (rc >= 0) {
        AVDictionary* options = muxer_options(out);
        rc = avformat_write_header(out, &options);
        av_dict_free(&options);
    }
    if (rc < 0) export_set_error(error, size, "%s", export_av_reason(rc).c_str());
    return rc >= 0;
}

int export_write_packet(AVFormatContext* out, AVPacket* packet, char* error, size_t size)
{
    int rc = file_error(out, av_interleaved_write_frame(out, packet));
    if (rc < 0) export_set_error(error, size, "%s", export_av_reason(rc).c_str());
    return rc >= 0;
}

int export_drain(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVPacket* packet, char* error, size_t size)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 1;
        if (rc < 0) {
            export_set_error(error, size, "the %s encoder fails: %s", codec->codec->name, export_av_reason(rc).c_str());
            return 0;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (!export_write_packet(out, packet, error, size)) return 0;
    }
}

int export_finish(AVFormatContext* out, char* error, size_t size)
{
    int rc = file_error(out, av_write_trailer(out));
    if (rc >= 0) rc = avio_closep(&out->pb);
    if (rc < 0) export_set_error(error, size, "%s", export_av_reason(rc).c_str());
    return rc >= 0;
}

void export_close(AVFormatContext** out)
{
    if (*out && (*out)->pb) avio_closep(&(*out)->pb);
    avformat_free_context(*out);
    *out = nullptr;
}

// ---------------------------------------------------------------- public functions: quit signals
int export_quit_requested(void*)
{
    return quit_requests.load() != 0;
}

int export_stopped_status()
{
    return 128 + (quit_signal.load() ? quit_signal.load() : QUIT_SIGINT);
}

const char* export_stopped_by()
{
    switch (quit_signal.load()) {
    case QUIT_SIGINT: return "SIGINT";
    case QUIT_SIGTERM: return "SIGTERM";
    case QUIT_SIGHUP: return "SIGHUP";
    default: return "a quit request";
    }
}

// ---------------------------------------------------------------- public functions: messages
void export_set_error(char* error, size_t size, const char* format, ...)
{
    if (!error || !size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

std::string export_av_reason(int code)
{
    // Windows' C library says EACCES for a file that another program holds, too;
    // the system still knows which it was.
    if (code == AVERROR(EACCES)) return system_error_text(EACCES);
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}
