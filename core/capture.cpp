// Capture: frame-exact output. Every frame shows the song at a whole 40 ms step and
// is written as an uncompressed 24-bit BMP, so a run can be turned into video at any
// machine speed. A range of frames renders the same pictures as a run from frame 0:
// the volume feed's history is rebuilt before the first written frame.
#include "core/capture.h"

#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/files.h"
#include "platform/report.h"
#include "render/gl_state.h"
#include "scenes/volume_feed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int BMP_FILE_HEADER_SIZE = 14;
static constexpr int BMP_INFO_HEADER_SIZE = 40;
static constexpr double PROGRESS_INTERVAL_S = 0.25;          // progress line refresh

// ---------------------------------------------------------------- records
struct CaptureProgress {
    int on;                                            // stderr is a terminal
    int line_open;                                     // a progress line waits for its newline
    int32_t first_frame;                               // frame the run started at
    std::chrono::steady_clock::time_point start;       // wall time of the first written frame
    std::chrono::steady_clock::time_point last_shown;  // wall time of the last line
};

struct CaptureState {
    int32_t frame;              // capture frames begun so far: the next frame the clock shows
    int32_t file_index;         // number in the next file name
    int32_t end;                // one past the last frame of a range; -1 for the whole song
    const char* dir;            // folder for the files; null is the working directory
    CaptureProgress progress;   // the terminal's progress line
};

// ---------------------------------------------------------------- globals (per run)
static CaptureState capture = {0, 0, -1, nullptr, {}};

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
    struct stat info;
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) std::remove(path);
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
    if (capture.dir && capture.dir[0]) return std::string(capture.dir) + "/" + capture_file_name(index);
    return capture_file_name(index);
}

static double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// One line, rewritten in place: the frame just written, its song time, the rate
// so far and the wall time left (to the range end, or to the song's end).
static void show_progress(int32_t frame)
{
    if (!capture.progress.on) return;
    auto now = std::chrono::steady_clock::now();
    int last = capture.end >= 0 && frame + 1 >= capture.end;
    if (frame == capture.progress.first_frame) {
        capture.progress.start = now;
        capture.progress.last_shown = now;
        if (!last) return;
    }
    if (!last && seconds_between(capture.progress.last_shown, now) < PROGRESS_INTERVAL_S) return;
    capture.progress.last_shown = now;
    double done = double(frame - capture.progress.first_frame);
    double elapsed = seconds_between(capture.progress.start, now);
    double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    double song_s = ms_at_frame(frame, CAPTURE_FRAME_MS) / 1000.0;
    char left[32] = "?";
    int32_t end = capture.end;
    if (end >= 0 && fps > 0.0) {
        int seconds = int(double(end - 1 - frame) / fps + 0.5);
        if (seconds < 0) seconds = 0;
        std::snprintf(left, sizeof left, "%d:%02d", seconds / 60, seconds % 60);
    }
    std::fprintf(stderr, "\rframe %6d  song %7.2f s  %6.2f fps  left %s   ", int(frame), song_s, fps, left);
    capture.progress.line_open = 1;
    if (last) capture_finish();
    std::fflush(stderr);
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
    if (row_bytes * size_t(height) > 0xFFFFFFFFu - BMP_HEADER_SIZE) return 0;
    FILE* file = std::fopen(path, "wb");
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
        int reason = errno;
        capture_finish();   // the report starts on a line of its own
        fatal_errorf("Cannot write the capture file %s: %s", path.c_str(), std::strerror(reason));
    } else {
        show_progress(frame);
    }
    if (capture.end >= 0 && capture.file_index >= capture.end) request_quit();
}

int capture_prepare(const char* dir, int first_frame, int end_frame)
{
    capture = {first_frame, first_frame, end_frame, dir, {}};
    capture.progress.on = isatty(STDERR_FILENO);
    capture.progress.first_frame = first_frame;
    if (!dir || !dir[0]) return 1;
    // The widest number a range can reach names the longest file.
    std::string longest = capture_file_name(end_frame > 0 ? end_frame - 1 : int32_t(song_frame_count(CAPTURE_FRAME_MS) - 1));
    std::string reason;
    if (!output_folder_ready(dir, longest.c_str(), &reason)) {
        fatal_errorf("Cannot write capture files into the folder %s: %s", dir, reason.c_str());
        return 0;
    }
    return 1;
}

void capture_finish()
{
    if (!capture.progress.line_open) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    capture.progress.line_open = 0;
}

int32_t capture_take_frame() { return capture.frame++; }

int32_t capture_next_frame() { return capture.frame; }

int32_t capture_next_file_index() { return capture.file_index; }

void capture_preroll()
{
    if (capture.frame <= 0) return;
    float t = position_at_frame(capture.frame, CAPTURE_FRAME_MS);
    volume_prepare_from(t, CAPTURE_FRAME_MS);
}
