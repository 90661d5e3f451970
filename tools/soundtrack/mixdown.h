// Mixdown and mastering of the soundtrack: the room and delay returns, a glue
// compressor, the fade that follows the picture, loudness measurement and a
// true-peak lookahead limiter that brings the song to its target loudness.
#pragma once

#include "instruments.h"

#include <vector>

// ---------------------------------------------------------------- constants
inline constexpr double TARGET_LUFS = -14.0;          // integrated loudness of the finished song
inline constexpr double CEILING_DBTP = -2.3;          // leaves room for the encoder's overshoot below -1 dBTP

// ---------------------------------------------------------------- records
struct Stereo { std::vector<float> left, right; };   // one finished stereo signal

struct MasterReport {
    double loudness;         // integrated loudness after limiting, LUFS
    double true_peak_db;     // highest 4x-oversampled peak, dBTP
    double gain_db;          // gain applied before the limiter
    double max_reduction_db; // deepest limiter gain reduction
};

// ---------------------------------------------------------------- functions
void mix_bus(Bus* bus, Stereo* out, double fade_start_s, double fade_end_s);   // effects returns, glue, fade; frees the bus
double integrated_loudness(const Stereo& s);                       // ITU-style gated loudness in LUFS
double true_peak_db(const Stereo& s);                              // 4x-oversampled peak in dBTP
MasterReport master(Stereo* s, double target_lufs, double ceiling_dbtp);   // gain + limiter, in place
