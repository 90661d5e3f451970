// The soundtrack stream and the song clock: the MP3 is read whole into memory,
// decoded with libmpg123 and played through an SDL audio device; every frame reads
// its song position in patterns from the samples actually heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct mpg123_handle_struct;

// ---------------------------------------------------------------- constants
inline constexpr int MUSIC_RATE = 44100;          // output frames per second
inline constexpr int MUSIC_CHANNELS = 2;          // always stereo, loop or not
inline constexpr int MUSIC_DEVICE_FRAMES = 1024;  // frames asked of the device per callback

// ---------------------------------------------------------------- records
struct Mp3Stream {
    mpg123_handle_struct* decoder;   // null when the stream could not be opened
    const uint8_t* data;             // the whole file, owned by the caller
    size_t size;                     // bytes in data
    size_t read_offset;              // where the decoder's reader stands
    int64_t length_frames;           // exact length after the full scan (gapless)
};

struct ClockReading {
    double heard_ms;          // stream time heard now, before the picture offset
    int64_t frames_handed;    // frames handed to the device since the last seek
    int64_t frames_consumed;  // handed minus what the device still holds at its last callback
};

// ---------------------------------------------------------------- globals
extern float frozen_position;   // 0 while the clock runs, else the held position

// ---------------------------------------------------------------- options set before music_start
void music_configure(int mute, int headless, int av_offset_ms, float start_pattern = 0.0f, float until_pattern = -1.0f);   // --start P, --until P (< 0: none)

// ---------------------------------------------------------------- stream
void music_init();                                            // audio back end; fatal with the reason on failure
void music_start(const char* path, int loop);                 // load, open, start playing at the song's tempo
void music_stop();                                            // close the stream and the device
float song_position();                                        // patterns, from what is heard; frozen: sleep, seek, hold
void seek_pattern(float pattern);                             // ms = 16 p / bpm x 60000, truncated
void seek_milliseconds(int ms);                               // jump the stream there; before 0 is 0, past the end ends it
int music_length_ms();                                        // length of the open stream, 0 without one
void music_set_paused(int paused);                            // hold the device; the clock stops once its buffer is heard
void music_read_clock(ClockReading* reading);                 // the clock with its raw counts, for measurements

// ---------------------------------------------------------------- decoder (used by the stream; open for tests)
int mp3_stream_open(Mp3Stream* stream, const uint8_t* data, size_t size, char* error, size_t error_size);   // 1, or 0 with the decoder's reason
int mp3_stream_seek(Mp3Stream* stream, int64_t frame);        // 1 when the decoder stands at frame (clamped to the length)
int64_t mp3_stream_read(Mp3Stream* stream, int16_t* out, int64_t frames);   // interleaved stereo; fewer frames at the end, -1 on error
void mp3_stream_close(Mp3Stream* stream);                     // releases the decoder, not the data
int mp3_stream_read_range(Mp3Stream* stream, int64_t first, int64_t frames, int16_t* out);   // exactly frames from first (silence past the end); 1, or 0 on a decoder error
int64_t soundtrack_length_frames(const char* path, char* error, size_t error_size);   // sample frames in the file, or 0 with the reason (no device opened)
