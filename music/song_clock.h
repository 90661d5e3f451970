// Song-clock arithmetic, free of any audio device: what is heard now, given what
// was handed to the device, how much it still buffers and the time since then.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- records
struct ClockSample {
    int64_t samples_handed;     // frames given to the device since the last seek
    int64_t start_sample;       // stream position (frames) of the last seek
    int64_t latency_samples;    // frames the device still holds when the callback ran
    double seconds_since;       // performance-counter time since that callback
    int sample_rate;            // 44100
};

// ---------------------------------------------------------------- functions
double clock_heard_ms(const ClockSample* sample);             // milliseconds heard, never before the last seek
float position_from_ms(double ms, float bpm);                 // ms / 60000 x bpm x 0.0625 in double, then float
int ms_for_pattern(float pattern, float bpm);                 // 16 x p / bpm x 60000, truncated toward zero
