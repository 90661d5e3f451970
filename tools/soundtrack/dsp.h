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

// ---------------------------------------------------------------- records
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
float rng_float(Rng* rng);                        // uniform in [-1, 1)
double midi_hz(double note);                      // equal temperament, A4 = 440 Hz
double db_gain(double db);                        // decibels to linear gain

// ---------------------------------------------------------------- oscillators
double osc_saw(double phase, double dt);          // polyBLEP sawtooth, phase in [0, 1)
double osc_square(double phase, double dt, double width);   // polyBLEP pulse with duty width
double osc_advance(double phase, double dt);      // phase + dt wrapped into [0, 1)

// ---------------------------------------------------------------- envelopes
double adsr_level(const Adsr& env, double t, double gate_len);   // level t seconds after note on
double exp_decay(double t, double tau);           // exp(-t / tau) for t >= 0, 0 before

// ---------------------------------------------------------------- filters
void svf_set(Svf* f, double cutoff_hz, double q);   // coefficients; cutoff kept below Nyquist
SvfOut svf_run(Svf* f, double x);                 // one sample through the filter
void biquad_highpass(Biquad* f, double hz, double q);   // RBJ high-pass
void biquad_lowpass(Biquad* f, double hz, double q);    // RBJ low-pass
double biquad_run(Biquad* f, double x);           // one sample through the section
double soft_clip(double x);                       // smooth saturation, unity slope near 0

// ---------------------------------------------------------------- room effects
void delay_init(DelayLine* d, int length);        // zeroed line of length samples
void reverb_init(Reverb* r, double room, double damp);   // room in 0..1, damp in 0..1
void reverb_run(Reverb* r, float in_l, float in_r, float* out_l, float* out_r);   // one stereo sample, wet only
void pingpong_init(PingPong* p, int delay_samples, double feedback, double tone_hz);   // cross-fed delay
void pingpong_run(PingPong* p, float in_l, float in_r, float* out_l, float* out_r);   // one stereo sample, wet only
