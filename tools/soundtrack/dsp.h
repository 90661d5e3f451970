// Signal building blocks of the soundtrack synthesizer: a deterministic noise
// source, band-limited oscillators, envelopes, filters and the two room effects.
// Everything is a plain record plus free functions, so each voice keeps its own
// state on the stack and the render stays the same from build to build.
#pragma once

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------- constants
inline constexpr int SAMPLE_RATE = 44100;                 // the player expects 44.1 kHz
inline constexpr double TWO_PI = 6.283185307179586;       // full turn for oscillators and filters
inline constexpr int SINE_TABLE_SIZE = 4096;              // with linear interpolation: error below -90 dB

// ---------------------------------------------------------------- records
struct SineTable { float v[SINE_TABLE_SIZE + 1]; };      // one cycle plus the wrap-around point
struct Rng { uint32_t state; };                          // 32-bit linear congruential noise source
struct Svf { double ic1, ic2, g, k, a1, a2, a3; };        // state-variable filter (trapezoidal)
struct SvfOut { double low, band, high; };                // the three simultaneous responses
struct Biquad { double b0, b1, b2, a1, a2, z1, z2; };     // direct-form II transposed section
struct Adsr { double attack, decay, sustain, release; };  // times in seconds, sustain as level
struct DelayLine { std::vector<float> buf; int pos; };    // circular buffer of one channel
struct Comb { DelayLine line; double feedback, damp, store; };   // damped feedback comb of the reverb
struct Reverb { Comb comb[2][8]; DelayLine allpass[2][4]; };     // stereo room, eight combs a side
struct PingPong { DelayLine left, right; double feedback, tone, lp_l, lp_r; };   // tempo delay

// ---------------------------------------------------------------- noise and pitch
double midi_hz(double note);                      // equal temperament, A4 = 440 Hz
double db_gain(double db);                        // decibels to linear gain

// ---------------------------------------------------------------- oscillators
SineTable make_sine_table();                      // sin over one cycle, for osc_sine

// ---------------------------------------------------------------- envelopes
double adsr_level(const Adsr& env, double t, double gate_len);   // level t seconds after note on
double exp_decay(double t, double tau);           // exp(-t / tau) for t >= 0, 0 before

// ---------------------------------------------------------------- filters
void svf_set(Svf* f, double cutoff_hz, double q);   // coefficients; cutoff kept below Nyquist
void biquad_highpass(Biquad* f, double hz, double q);   // RBJ high-pass
double biquad_run(Biquad* f, double x);           // one sample through the section

// ---------------------------------------------------------------- room effects
void delay_init(DelayLine* d, int length);        // zeroed line of length samples
void reverb_init(Reverb* r, double room, double damp);   // room in 0..1, damp in 0..1
void reverb_run(Reverb* r, float in_l, float in_r, float* out_l, float* out_r);   // one stereo sample, wet only
void pingpong_init(PingPong* p, int delay_samples, double feedback, double tone_hz);   // cross-fed delay
void pingpong_run(PingPong* p, float in_l, float in_r, float* out_l, float* out_r);   // one stereo sample, wet only

// ---------------------------------------------------------------- per-sample helpers
// Defined here so they inline into every voice's sample loop, where they run
// hundreds of millions of times per render.

// Uniform noise in [-1, 1) from a 32-bit linear congruential step.
inline float rng_float(Rng* rng)
{
    rng->state = rng->state * 1664525u + 1013904223u;
    return (float)((double)(rng->state >> 8) / 8388608.0 - 1.0);
}

// Phase + dt wrapped into [0, 1); dt is always below one cycle per sample.
inline double osc_advance(double phase, double dt)
{
    phase += dt;
    return phase >= 1.0 ? phase - 1.0 : phase;
}

// Residual that removes the step of a naive waveform at phase 0: the
// two-sample polynomial correction keeps the harmonics above Nyquist small.
inline double poly_blep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Sine of a phase counted in cycles (any value), from the table.
inline double osc_sine(double phase)
{
    static const SineTable table = make_sine_table();
    double x = (phase - (double)(long long)phase) * SINE_TABLE_SIZE;
    if (x < 0.0) x += SINE_TABLE_SIZE;
    int i = (int)x;
    double f = x - i;
    if (i >= SINE_TABLE_SIZE) i = 0;   // a phase a hair below a whole cycle
    return table.v[i] + (table.v[i + 1] - table.v[i]) * f;
}

// Band-limited sawtooth, phase in [0, 1).
inline double osc_saw(double phase, double dt) { return 2.0 * phase - 1.0 - poly_blep(phase, dt); }

// Band-limited pulse with duty cycle width.
inline double osc_square(double phase, double dt, double width)
{
    double shifted = phase - width;
    if (shifted < 0.0) shifted += 1.0;
    return (phase < width ? 1.0 : -1.0) + poly_blep(phase, dt) - poly_blep(shifted, dt);
}

// One sample through the state-variable filter (trapezoidal integration).
inline SvfOut svf_run(Svf* f, double x)
{
    double v3 = x - f->ic2;
    double v1 = f->a1 * f->ic1 + f->a2 * v3;
    double v2 = f->ic2 + f->a2 * f->ic1 + f->a3 * v3;
    f->ic1 = 2.0 * v1 - f->ic1;
    f->ic2 = 2.0 * v2 - f->ic2;
    return SvfOut{v2, v1, x - f->k * v1 - v2};
}

// Smooth tanh-like saturation (a rational fit, exact at the limits), unity slope near 0.
inline double soft_clip(double x)
{
    if (x > 3.0) return 1.0;
    if (x < -3.0) return -1.0;
    double x2 = x * x;
    return x * (27.0 + x2) / (27.0 + 9.0 * x2);
}
