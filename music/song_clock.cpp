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
