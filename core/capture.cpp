// Capture: frame-exact output. Every frame shows the song at a whole 40 ms step and
// is written as an uncompressed 24-bit BMP, so a run can be turned into video at any
// machine speed. A range of frames renders the same pictures as a run from frame 0:
// the volume feed's history is rebuilt before the first written frame.
#include "core/capture.h"

#include "core/export_file.h"
#include "core/progress.h"
#include "core/timeline.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/system.h"
#include "render/gl_state.h"
#include "scenes/volume_feed.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int BMP_FILE_HEADER_SIZE = 14;
static constexpr int BMP_INFO_HEADER_SIZE = 40;

// ---------------------------------------------------------------- records
struct CaptureState {
    int32_t frame;              // capture frames begun so far: the next frame the clock shows
    int32_t file_index;         // number in the next file name
    int32_t first;              // the range's first frame: the first file's number
    int32_t end;                // one past the last frame of a range; -1 for the whole song
    std::string dir;            // folder for the files as given; empty: the working folder
    std::string shown;          // that folder as messages name it: the working folder by its whole path
    Progress progress;          // the terminal's progress line; off until the first frame
};

// ---------------------------------------------------------------- globals (per run)
static CaptureState capture = {0, 0, 0, -1, {}, {}, {}};

// ---------------------------------------------------------------- internal helpers
static void put_u16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t((value >> 8) & 0xFF);
}

static void put_u32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; i++) at[i] = uint8_t((value >> (8 * i)) & 0xFF);
}

// BMP rows are padded to whole 4-byte words; for widths that are a multiple of 4
// the padding is empty and the rows are packed.
static size_t bmp_row_bytes(int width)
{
    return (size_t(width) * 3 + 3) & ~size_t(3);
}

// Only a regular file that this writer created or truncated is removed: a path
// that names a device or a pipe is left alone.
static void remove_partial_file(const char* path)
{
    int reason = errno;   // the write's failure is the one worth reporting
    if (system_file_kind(path) == FILE_KIND_REGULAR) system_remove_file(path);
    errno = reason;
}

static std::string capture_file_name(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "kro%05i.bmp", int(index));
    return name;
}

// Built whole, however long the folder: a path cut to a buffer would make every
// frame overwrite one file of the wrong name.
static std::string capture_path(int32_t index)
{
    return path_join(capture.dir, capture_file_name(index).c_str());
}

// ---------------------------------------------------------------- public functions
void bmp_header(uint8_t header[BMP_HEADER_SIZE], int width, int height)
{
    uint32_t image_size = uint32_t(bmp_row_bytes(width) * size_t(height));
    std::memset(header, 0, BMP_HEADER_SIZE);
    header[0] = 'B';
    header[1] = 'M';
    put_u32(header + 2, uint32_t(BMP_HEADER_SIZE) + image_size);
    put_u32(header + 10, BMP_HEADER_SIZE);
    put_u32(header + BMP_FILE_HEADER_SIZE, BMP_INFO_HEADER_SIZE);
    put_u32(header + 18, uint32_t(width));
    put_u32(header + 22, uint32_t(height));
    put_u16(header + 26, 1);
    put_u16(header + 28, 24);
    put_u32(header + 34, image_size);
}

// A file that fails part way is removed: every kro file on disk is complete.
// Rows arrive packed red-green-blue and leave padded blue-green-red.
int write_bmp(const char* path, const uint8_t* rgb_rows_bottom_first, int width, int height)
{
    if (!path || !rgb_rows_bottom_first || width <= 0 || height <= 0) return 0;
    size_t row_bytes = bmp_row_bytes(width);
    if (row_bytes * size_t(height) > UINT32_MAX - BMP_HEADER_SIZE) return 0;
    FILE* file = system_open_file(path, "wb");
    if (!file) return 0;
    uint8_t header[BMP_HEADER_SIZE];
    bmp_header(header, width, height);
    int ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<uint8_t> row(row_bytes, 0);
    for (int y = 0; y < height && ok; y++) {
        const uint8_t* source = rgb_rows_bottom_first + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; x++) {
            row[size_t(x) * 3 + 0] = source[size_t(x) * 3 + 2];
            row[size_t(x) * 3 + 1] = source[size_t(x) * 3 + 1];
            row[size_t(x) * 3 + 2] = source[size_t(x) * 3 + 0];
        }
        ok = std::fwrite(row.data(), 1, row_bytes, file) == row_bytes;
    }
    if (std::fclose(file) != 0) ok = 0;
    if (!ok) remove_partial_file(path);
    return ok;
}

void save_frame_bmp()
{
    int width = display_settings.width, height = display_settings.height;
    std::vector<uint8_t> pixels = read_window_rgb(width, height);
    std::string path = capture_path(capture.file_index);
    int32_t frame = capture.file_index;
    // The number moves on even after a failure that the override lets pass, so
    // the file of frame n keeps the number n.
    capture.file_index++;
    if (!write_bmp(path.c_str(), pixels.data(), width, height)) {
        std::string reason = system_error_text(errno);
        capture_finish();   // the report starts on a line of its own
        fatal_errorf("Cannot write the capture file %s: %s", path_join(capture.shown, capture_file_name(frame).c_str()).c_str(), reason.c_str());
    } else {
        progress_show(&capture.progress, frame);
    }
    if (capture.end >= 0 && capture.file_index >= capture.end) request_quit();
}

int capture_prepare(const char* dir, int first_frame, int end_frame)
{
    capture = {first_frame, first_frame, first_frame, end_frame, dir ? dir : "", path_shown(dir), {}};
    if (!dir || !dir[0]) return 1;
    // The widest number a range can reach names the longest file.
    std::string longest = capture_file_name(end_frame > 0 ? end_frame - 1 : int32_t(song_frame_count(CAPTURE_FRAME_MS) - 1));
    std::string reason;
    if (!output_folder_ready(dir, longest.c_str(), &reason)) {
        fatal_errorf("Cannot write capture files into the folder %s: %s", capture.shown.c_str(), reason.c_str());
        return 0;
    }
    return 1;
}

void capture_finish()
{
    progress_end(&capture.progress);
}

int capture_result()
{
    if (capture.end < 0 || capture.file_index >= capture.end) return 0;
    // Stopped before the range's end: which files the folder holds, and a status
    // that tells a script the range is incomplete.
    const std::string by = export_stopped_by();
    if (capture.file_index == capture.first) {
        system_write_text(stderr, "driftglow: stopped by " + by + " before the first frame; nothing written\n");
        return export_stopped_status();
    }
    int32_t last = capture.file_index - 1;
    // The folder by its name as given, or the working folder by its whole path; the
    // name may be in any script, which a console shows as characters.
    system_write_text(stderr, "driftglow: stopped by " + by + " after frame " + std::to_string(last) + "; " + capture.shown + " holds " +
                                  capture_file_name(capture.first) + " to " + capture_file_name(last) + " (" +
                                  std::to_string(capture.file_index - capture.first) + " of the " + std::to_string(capture.end - capture.first) +
                                  " frames of " + std::to_string(capture.first) + ":" + std::to_string(capture.end) + ")\n");
    return export_stopped_status();
}

int32_t capture_take_frame() { return capture.frame++; }

int32_t capture_next_frame() { return capture.frame; }

int32_t capture_next_file_index() { return capture.file_index; }

void capture_preroll()
{
    if (capture.frame > 0) volume_prepare_from(position_at_frame(capture.frame, CAPTURE_FRAME_MS), CAPTURE_FRAME_MS);
    // The progress line counts from here: the range is known and loading is over.
    if (capture.end >= 0) capture.progress = progress_start(capture.frame, capture.end);
}

float capture_clock()
{
    return position_at_frame(capture_take_frame(), CAPTURE_FRAME_MS);
}

void capture_frame()
{
    timeline_render(capture_clock());
    save_frame_bmp();
}
