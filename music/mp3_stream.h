// The exact-length MP3 stream: a whole file in memory decoded with libmpg123 to
// 44100 Hz 16-bit stereo, with exact seeks, its exact (gapless) length, and
// ranges of samples that always have the length asked for. The sound device
// plays one; the export reads its soundtrack from one.
#pragma once

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

// ---------------------------------------------------------------- constants
inline constexpr int MUSIC_RATE = 44100;          // output frames per second
inline constexpr int MUSIC_CHANNELS = 2;          // always stereo, loop or not
inline constexpr int MUSIC_FRAME_BYTES = MUSIC_CHANNELS * int(sizeof(int16_t));   // bytes of one output frame

// ---------------------------------------------------------------- records
struct Mp3Stream {
    mpg123_handle_struct* decoder;   // null when the stream could not be opened
    const uint8_t* data;             // the whole file, owned by the caller
    size_t size;                     // bytes in data
    size_t read_offset;              // where the decoder's reader stands
    int64_t length_frames;           // exact length after the full scan (gapless)
};

// ---------------------------------------------------------------- functions
int mp3_stream_open(Mp3Stream* stream, const uint8_t* data, size_t size, char* error, size_t error_size);   // 1, or 0 with the decoder's reason
int mp3_stream_seek(Mp3Stream* stream, int64_t frame);        // 1 when the decoder stands at frame (clamped to the length)
int64_t mp3_stream_read(Mp3Stream* stream, int16_t* out, int64_t frames);   // interleaved stereo; fewer frames at the end, -1 on error
void mp3_stream_close(Mp3Stream* stream);                     // releases the decoder, not the data
int mp3_stream_read_range(Mp3Stream* stream, int64_t first, int64_t frames, int16_t* out);   // exactly frames from first (silence past the end); 1, or 0 on a decoder error
int64_t soundtrack_length_frames(const char* path, char* error, size_t error_size);   // sample frames in the file, or 0 with the reason (no device opened)
