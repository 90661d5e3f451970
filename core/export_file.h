// Export files: how every file the program writes through FFmpeg's libraries (a
// video export, a join of pieces) is opened, written and finished, and the two
// format-level tags it carries so that pieces of one export can be checked before
// they are joined (Matroska stores tag names in capitals; av_dict_get ignores case):
//   driftglow_range    "A:B@N"  frames A up to B-1 at N frames a second (the range
//                      asked for; after an interrupt the file holds fewer frames,
//                      and the exit status says so)
//   driftglow_settings "codec=h264 crf=18 size=320x180 pix_fmt=yuv420p time_base=1/25"
//                      identical for every piece of one export
// A file is written as path.part and renamed once complete; a failed one is
// removed, so no final name ever holds half a file. A complete one is never
// removed: when its name cannot be taken at the end (another program holds the
// file there), it stays beside it as "NAME (1).EXT" (or the next free number),
// and the run says so and ends with EXPORT_STATUS_KEPT_ASIDE. A name too long for the
// suffix (255 bytes) is written under its first 233 bytes (cut where a character
// starts), '~', 16 hexadecimal digits of a hash of the whole name, and ".part",
// in the same folder. A run holds its unfinished file under an exclusive lock
// (flock on Linux, LockFileEx on Windows) from its start, so a second run writing the same file is refused then
// instead of sharing it; a run that ends without keeping it (a return, a fatal
// report) removes it if it made or wrote it. The error texts of these steps
// and FFmpeg's words for its error codes come from here too.
//
//   export_open(&out, muxer, part, ...);  add the streams;  export_start(out, part, &range, settings, ...);
//   export_write_packet / export_drain ...;  export_finish(out, ...);  export_close(&out);
//   export_keep(part, path, &kept_as)  or  export_abandon(part, what, reason) / export_discard(part)
#pragma once

#include "platform/base.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

// ---------------------------------------------------------------- constants
inline constexpr const char* EXPORT_RANGE_TAG = "driftglow_range";
inline constexpr const char* EXPORT_SETTINGS_TAG = "driftglow_settings";
inline constexpr int EXPORT_ERROR_SIZE = 16384;   // room for one error line naming three paths of up to PATH_MAX (4096) bytes and its reason
inline constexpr int EXPORT_FPS_MAX = 240;         // the highest frame rate an export is made at (--fps 1..240)
inline constexpr int64_t EXPORT_FRAME_MAX = INT32_MAX;   // no range tag names a frame beyond this: frame x sample rate stays far inside int64
inline constexpr int EXPORT_STATUS_KEPT_ASIDE = 3;   // a run's status when its complete file could not take its name and was kept beside it under another

// ---------------------------------------------------------------- records
struct ExportRange {
    int64_t first_frame;   // first frame of the range at fps
    int64_t end_frame;     // one past the last
    int fps;               // frames per second of those frame numbers
};

// ---------------------------------------------------------------- the range tag
std::string export_range_text(const ExportRange* range);   // "A:B@N": the one writer of the range tag
int export_range_parse(const char* text, ExportRange* range);   // the one reader: 1 for A:B@N with 0 <= A < B <= EXPORT_FRAME_MAX and N in 1..EXPORT_FPS_MAX, else 0
int export_read_tags(const AVFormatContext* in, const char* path, ExportRange* range, std::string* settings, char* error, size_t error_size);   // 1 with both tags; 0 naming path and what is wrong (settings kept when present); -1 when the range tag names no range an export makes

// ---------------------------------------------------------------- the unfinished file
std::string export_part_path(const char* path);   // path.part, where path is written until it is complete (a shorter name in path's folder when path's name leaves no room for the suffix)
int export_claim_part(const char* path, char* error, size_t error_size);   // before loading: path.part opened and locked for this run alone until it is kept or discarded, and released by a fatal report; 1, or 0 with the reason (another run holds it, or it cannot be written)
void export_release_claim();   // a run that ends without keeping its file: the claimed part removed if this run made or wrote it, the lock let go
int export_check_output(const char* path, char* error, size_t error_size);   // before any work: path is a name the file system holds, no folder, and no other program holds the file there; 1, or 0 with the reason
int export_keep(const std::string& part, const char* path, std::string* kept_as);   // the complete part renamed to path: 0; when path cannot be taken, kept under a free name beside it (else as part), said in a warning: EXPORT_STATUS_KEPT_ASIDE. kept_as names the file
void export_discard(const std::string& part);   // the unfinished file removed (a regular file only: a path that names a device stays)
int export_abandon(const std::string& part, const char* what, const char* reason);   // part discarded, "Cannot write WHAT PART: REASON" reported; returns the failure status 1

// ---------------------------------------------------------------- writing
int export_open(AVFormatContext** out, const char* muxer, const std::string& part, char* error, size_t error_size);   // the muxer for part, streams to be added; 1, or 0 with the reason
int export_start(AVFormatContext* out, const std::string& part, const ExportRange* range, const char* settings, char* error, size_t error_size);   // tags set, the file opened, the header written; 1, or 0
int export_write_packet(AVFormatContext* out, AVPacket* packet, char* error, size_t error_size);   // interleaved, write errors of the file included; 1, or 0
int export_drain(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVPacket* packet, char* error, size_t error_size);   // every packet the encoder has ready, written to its stream; 1, or 0
int export_finish(AVFormatContext* out, char* error, size_t error_size);   // the trailer written and the file closed; 1, or 0
void export_close(AVFormatContext** out);   // the muxer released (its file closed if still open); null afterwards

// ---------------------------------------------------------------- quit signals
int export_quit_requested(void* unused);   // non-zero once a quit signal (or key) came: libavformat's interrupt callback for reading
int export_stopped_status();   // 128 + the quit signal's number (SIGINT's when the quit came from a key or the window): a run stopped before its output was complete
const char* export_stopped_by();   // "SIGINT", "SIGTERM" or "SIGHUP", the signal that status names; "a quit request" for a key or the window

// ---------------------------------------------------------------- messages
void export_set_error(char* error, size_t size, const char* format, ...) FORMAT_PRINTF(3, 4);   // one line into the caller's buffer
std::string export_av_reason(int code);   // FFmpeg's words for an error code
