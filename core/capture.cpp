// Capture: frame-exact output. Every frame shows the song at a whole 40 ms step and
// is written as an uncompressed 24-bit BMP, so a run can be turned into video at any
// machine speed. A range of frames renders the same pictures as a run from frame 0:
// the volume feed's history is rebuilt before the first written frame.
#include "core/capture.h"

#include "core/run_state.h"
#include "core/segments.h"
#include "core/timeline.h"
#include "music/music.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/render_target.h"
#include "scenes/precalc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int BMP_FILE_HEADER_SIZE = 14;
static constexpr int BMP_INFO_HEADER_SIZE = 40;
static constexpr int FEED_HISTORY_FRAMES = VOLUME_SIZE - 1;   // the slices a frame's own feed does not write
static constexpr float FEED_START = 26.0f;                    // segment 3 feeds the volume above this
static constexpr double MS_PER_PATTERN = 60000.0 * 16.0 / double(SONG_TEMPO);
static constexpr double PROGRESS_INTERVAL_S = 0.25;          // progress line refresh

// ---------------------------------------------------------------- records
struct CaptureProgress {
    int on;                                            // stderr is a terminal
    int line_open;                                     // a progress line waits for its newline
    int32_t first_frame;                               // frame the run started at
    std::chrono::steady_clock::time_point start;       // wall time of the first written frame
    std::chrono::steady_clock::time_point last_shown;  // wall time of the last line
};

// ---------------------------------------------------------------- globals (per run)
int32_t capture_frame = 0;
int32_t bmp_file_index = 0;
const char* capture_dir = nullptr;
static int32_t capture_end = -1;   // one past the last frame of a range; -1 for the whole song
static CaptureProgress progress = {};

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

static float position_at_ms(double ms)
{
    return float(ms / 60000.0 * double(SONG_TEMPO) / 16.0);
}

// The millisecond time of a position. A position that a capture frame shows maps
// back to that frame's whole 40 ms step, so its history uses exactly the capture's
// times; any other position steps back from its own time.
static double ms_of_position(float t)
{
    double ms = double(t) * MS_PER_PATTERN;
    double frame_ms = std::round(ms / CAPTURE_FRAME_MS) * CAPTURE_FRAME_MS;
    return position_at_ms(frame_ms) == t ? frame_ms : ms;
}

static void capture_path(char* path, size_t size, int32_t index)
{
    if (capture_dir && capture_dir[0])
        std::snprintf(path, size, "%s/kro%05i.bmp", capture_dir, int(index));
    else
        std::snprintf(path, size, "kro%05i.bmp", int(index));
}

// The finished back buffer, bottom row first, rows packed without padding: pack
// alignment 1 keeps rows of any width from overlapping the next one.
static std::vector<uint8_t> read_back_buffer(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, 0);
    GLint saved_alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved_alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, saved_alignment);
    return pixels;
}

static double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// One line, rewritten in place: the frame just written, its song time, the rate
// so far and the wall time left (to the range end, or to the song's end).
static void show_progress(int32_t frame)
{
    if (!progress.on) return;
    auto now = std::chrono::steady_clock::now();
    int last = capture_end >= 0 && frame + 1 >= capture_end;
    if (frame == progress.first_frame) {
        progress.start = now;
        progress.last_shown = now;
        if (!last) return;
    }
    if (!last && seconds_between(progress.last_shown, now) < PROGRESS_INTERVAL_S) return;
    progress.last_shown = now;
    double done = double(frame - progress.first_frame);
    double elapsed = seconds_between(progress.start, now);
    double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    double song_s = double(frame) * CAPTURE_FRAME_MS / 1000.0;
    char left[32] = "?";
    int32_t end = capture_end;
    if (end < 0 && music_length_ms() > 0) end = int32_t(music_length_ms() / CAPTURE_FRAME_MS);
    if (end >= 0 && fps > 0.0) {
        int seconds = int(double(end - 1 - frame) / fps + 0.5);
        if (seconds < 0) seconds = 0;
        std::snprintf(left, sizeof left, "%d:%02d", seconds / 60, seconds % 60);
    }
    std::fprintf(stderr, "\rframe %6d  song %7.2f s  %6.2f fps  left %s   ", int(frame), song_s, fps, left);
    progress.line_open = 1;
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
    std::vector<uint8_t> pixels = read_back_buffer(width, height);
    char path[4096];
    capture_path(path, sizeof path, bmp_file_index);
    int32_t frame = bmp_file_index;
    // The number moves on even after a failure that the override lets pass, so
    // the file of frame n keeps the number n.
    bmp_file_index++;
    if (!write_bmp(path, pixels.data(), width, height)) {
        int reason = errno;
        capture_finish();   // the report starts on a line of its own
        fatal_errorf("Cannot write the capture file %s: %s", path, std::strerror(reason));
    } else {
        show_progress(frame);
    }
    if (capture_end >= 0 && bmp_file_index >= capture_end) request_quit();
}

int capture_prepare(const char* dir, int first_frame, int end_frame)
{
    capture_dir = dir;
    capture_frame = first_frame;
    bmp_file_index = first_frame;
    capture_end = end_frame;
    progress = {};
    progress.on = isatty(STDERR_FILENO);
    progress.first_frame = first_frame;
    if (!dir || !dir[0]) return 1;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir)) {
        fatal_errorf("Cannot create the capture folder %s: %s", dir,
                     error ? error.message().c_str() : "not a folder");
        return 0;
    }
    return 1;
}

void capture_finish()
{
    if (!progress.line_open) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    progress.line_open = 0;
}

int feeds_volume(float t)
{
    return segment_for_position(t) == 3 && t > FEED_START;
}

// slice_index counts every feeding frame before t, and the last 127 of those
// frames are fed again into a volume that starts transparent black.
void feed_volume_history(float t)
{
    double ms = ms_of_position(t);
    int before = 0;
    while (feeds_volume(position_at_ms(ms - CAPTURE_FRAME_MS * double(before + 1)))) before++;
    int replay = before < FEED_HISTORY_FRAMES ? before : FEED_HISTORY_FRAMES;
    volume_init();
    slice_index = (before - replay) % VOLUME_SIZE;
    rt_push(rt_screen_a);
    for (int k = replay; k >= 1; k--) {
        float tk = position_at_ms(ms - CAPTURE_FRAME_MS * double(k));
        volume_feed(tk, segment_3_params(tk).v);
    }
    rt_pop();
}

void capture_preroll()
{
    if (capture_frame <= 0) return;
    float t = position_at_ms(double(capture_frame) * CAPTURE_FRAME_MS);
    if (feeds_volume(t)) feed_volume_history(t);
}
