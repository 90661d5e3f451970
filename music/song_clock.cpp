// Song-clock arithmetic. The device tells us only when it asks for more samples;
// between those moments the clock is carried forward with the performance
// counter, and the samples still waiting in the device are not yet heard.
#include "music/song_clock.h"

#include <cmath>

// ---------------------------------------------------------------- public functions
double clock_heard_frames(const ClockSample* sample)
{
    double handed = (double)sample->samples_handed;
    double heard = handed - (double)sample->latency_samples + sample->seconds_since * sample->sample_rate;
    // The device cannot play what it was never given, and nothing handed before
    // the seek belongs to the new position.
    if (heard > handed) heard = handed;
    if (heard < 0.0) heard = 0.0;
    return heard;
}

double clock_stream_ms(double start_ms, double heard_frames, int sample_rate, double length_ms, int loop)
{
    double ms = start_ms + heard_frames * 1000.0 / sample_rate;
    if (length_ms <= 0.0) return ms;
    if (loop) return std::fmod(ms, length_ms);   // the decoder restarts at 0 exactly at the length
    return ms < length_ms ? ms : length_ms;
}

float position_from_ms(double ms, float bpm)
{
    return (float)(ms / 60000.0 * (double)bpm * 0.0625);
}

int ms_for_pattern(float pattern, float bpm)
{
    // The order of operations is part of the result: 16 p / bpm first, then x 60000.
    return (int)(16.0 * (double)pattern / (double)bpm * 60000.0);
}

double ms_from_position(float pattern, float bpm)
{
    return (double)pattern * (60000.0 * PATTERN_BEATS / (double)bpm);
}

double ms_at_frame(int64_t frame, double frame_ms)
{
    return (double)frame * frame_ms;
}

float position_at_frame(int64_t frame, double frame_ms)
{
    return position_from_ms(ms_at_frame(frame, frame_ms), SONG_BPM);
}

double song_length_ms()
{
    return ms_from_position(SONG_PATTERNS, SONG_BPM);
}

int64_t song_frame_count(double frame_ms)
{
    // Frame n starts at n x step; the last one starts before the end, not at it.
    return (int64_t)std::ceil(song_length_ms() / frame_ms);
}

double frame_ms_at_rate(int fps)
{
    return 1000.0 / (double)fps;
}

// Integer arithmetic, so that the samples of consecutive ranges meet exactly.
int64_t sample_at_frame(int64_t frame, int fps, int sample_rate)
{
    return frame * (int64_t)sample_rate / (int64_t)fps;
}

// Frame n starts before the end when n x rate / fps < length, exactly.
int64_t frames_in_song(int64_t length_samples, int fps, int sample_rate)
{
    if (length_samples <= 0) return 0;
    return (length_samples * (int64_t)fps + sample_rate - 1) / (int64_t)sample_rate;
}

int64_t first_frame_at_or_after(double ms, int fps)
{
    double step = frame_ms_at_rate(fps);
    int64_t frame = ms > 0.0 ? (int64_t)std::ceil(ms / step) : 0;
    // The division may land one step off at an exact multiple; the frame's own time decides.
    while (frame > 0 && ms_at_frame(frame - 1, step) >= ms) frame--;
    while (ms_at_frame(frame, step) < ms) frame++;
    return frame;
}
