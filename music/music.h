// The sound device and the song clock: the soundtrack stream (music/mp3_stream.h,
// included here for the device's users) plays through an SDL audio device; every
// frame reads its song position in patterns from the samples actually heard.
#pragma once

#include "music/mp3_stream.h"

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int MUSIC_DEVICE_FRAMES = 1024;  // frames asked of the device per callback

// ---------------------------------------------------------------- records
struct ClockReading {
    double heard_ms;          // stream time heard now, before the picture offset
    int64_t frames_handed;    // frames handed to the device since the last seek
    int64_t frames_consumed;  // handed minus what the device still holds at its last callback
};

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
float music_held_position();                                  // 0 while the clock runs, else the held position
void music_hold(float pattern);                               // hold the picture at pattern; 0 runs the clock again
