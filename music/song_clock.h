// Song-clock arithmetic, free of any audio device: what is heard now, given what
// was handed to the device, how much it still buffers and the time since then.
// Pure functions, so the clock can be checked exactly with made-up inputs.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr float SONG_BPM = 130.0f;   // the soundtrack's tempo: the one source of it
inline constexpr int PATTERN_BEATS = 16;    // a pattern is 16 beats
inline constexpr float SONG_PATTERNS = 66.0f;   // the song's length: the soundtrack ends here, after the picture is black

// ---------------------------------------------------------------- records
struct ClockSample {
    int64_t samples_handed;     // frames given to the device since the last seek
    int64_t latency_samples;    // frames the device still held when the last callback returned
    double seconds_since;       // performance-counter seconds since that callback
    int sample_rate;            // frames per second, 44100
};

// ---------------------------------------------------------------- functions
double clock_heard_frames(const ClockSample* sample);        // frames heard since the seek, within [0, samples_handed]
double clock_stream_ms(double start_ms, double heard_frames, int sample_rate, double length_ms, int loop);   // stream time: wraps when looping, else stops at the end
float position_from_ms(double ms, float bpm);                 // ms / 60000 x bpm x 0.0625 in double, then float
int ms_for_pattern(float pattern, float bpm);                 // 16 x p / bpm x 60000, truncated toward zero
double ms_from_position(float pattern, float bpm);            // p x (60000 x 16 / bpm), not truncated
double ms_at_frame(int64_t frame, double frame_ms);           // the song time frame n of a fixed step shows
float position_at_frame(int64_t frame, double frame_ms);      // the same in patterns at the song's tempo
double song_length_ms();                                      // SONG_PATTERNS at the song's tempo
int64_t song_frame_count(double frame_ms);                    // frames of a fixed step that start before the song's end
double frame_ms_at_rate(int fps);                             // the step of fps frames a second: 1000 / fps ms
int64_t sample_at_frame(int64_t frame, int fps, int sample_rate);   // first sample of frame n: n x rate / fps, rounded down
int64_t frames_in_song(int64_t length_samples, int fps, int sample_rate);   // frames that start before the song's end
int64_t first_frame_at_or_after(double ms, int fps);          // the earliest frame whose time is not before ms
