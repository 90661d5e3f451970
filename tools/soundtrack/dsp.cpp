// Signal building blocks of the soundtrack synthesizer (see dsp.h).
#include "dsp.h"

#include <cmath>

// ---------------------------------------------------------------- constants
// Comb and all-pass lengths of the room at 44.1 kHz; mutually prime-ish so the
// echoes never line up into a metallic ring. The right side is offset for width.
static const int COMB_LENGTHS[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
static const int ALLPASS_LENGTHS[4] = {556, 441, 341, 225};
static const int STEREO_SPREAD = 23;

// ---------------------------------------------------------------- internal helpers
static float delay_tap(const DelayLine* d) { return d->buf[d->pos]; }

// The slot at pos holds the oldest sample, so callers tap it before writing here. That order gives
// a delay of exactly buf.size() samples.
static void delay_write(DelayLine* d, float x)
{
    d->buf[d->pos] = x;
    d->pos = d->pos + 1 == (int)d->buf.size() ? 0 : d->pos + 1;
}

static float comb_run(Comb* c, float x)
{
    float out = delay_tap(&c->line);
    // One-pole low-pass inside the loop: each pass loses more treble as damp nears 1. The two
    // weights sum to 1, so the filter adds no gain and feedback alone sets how long the tail
    // rings.
    c->store = out * (1.0 - c->damp) + c->store * c->damp;
    delay_write(&c->line, (float)(x + c->store * c->feedback));
    return out;
}

static float allpass_run(DelayLine* d, float x)
{
    float buffered = delay_tap(d);
    delay_write(d, x + buffered * 0.5f);
    return buffered - x;
}

// ---------------------------------------------------------------- noise and pitch
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

double db_gain(double db) { return std::pow(10.0, db / 20.0); }

// ---------------------------------------------------------------- oscillators
SineTable make_sine_table()
{
    SineTable t;
    // The loop runs one step past the period, so the last entry repeats the first and a lookup of
    // index + 1 needs no wrap.
    for (int i = 0; i <= SINE_TABLE_SIZE; i++) t.v[i] = (float)std::sin(TWO_PI * i / SINE_TABLE_SIZE);
    return t;
}

// ---------------------------------------------------------------- envelopes
double adsr_level(const Adsr& env, double t, double gate_len)
{
    if (t < 0.0) return 0.0;
    auto held = [&](double s) {
        if (s < env.attack) return s / env.attack;
        double d = s - env.attack;
        return env.sustain + (1.0 - env.sustain) * std::exp(-d / env.decay);
    };
    if (t < gate_len) return held(t);
    // Release starts from the level reached when the gate closes, not from sustain. With attack
    // 0.1 and gate 0.05 it falls from 0.5, so short notes end without a jump.
    return held(gate_len) * std::exp(-(t - gate_len) / env.release);
}

double exp_decay(double t, double tau) { return t < 0.0 ? 0.0 : std::exp(-t / tau); }

// ---------------------------------------------------------------- filters
void svf_set(Svf* f, double cutoff_hz, double q)
{
    // The tangent below blows up at half the sample rate, so the cutoff stops at 0.45 of it, 19845
    // Hz at 44.1 kHz.
    double hz = std::fmin(std::fmax(cutoff_hz, 10.0), SAMPLE_RATE * 0.45);
    f->g = std::tan(M_PI * hz / SAMPLE_RATE);
    f->k = 1.0 / q;
    f->a1 = 1.0 / (1.0 + f->g * (f->g + f->k));
    f->a2 = f->g * f->a1;
    f->a3 = f->g * f->a2;
}

void biquad_highpass(Biquad* f, double hz, double q)
{
    double w = TWO_PI * hz / SAMPLE_RATE, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    // Every coefficient is divided by a0 so that biquad_run can leave it out. The three
    // feed-forward terms sum to zero, which blocks DC.
    double a0 = 1.0 + alpha;
    *f = Biquad{(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0, 0.0, 0.0};
}

double biquad_run(Biquad* f, double x)
{
    double y = f->b0 * x + f->z1;
    // z1 takes the previous z2, so it must be updated before z2 is overwritten.
    f->z1 = f->b1 * x - f->a1 * y + f->z2;
    f->z2 = f->b2 * x - f->a2 * y;
    return y;
}

// ---------------------------------------------------------------- room effects
void delay_init(DelayLine* d, int length)
{
    // At least one slot, because tap and write index the buffer without checking for an empty one.
    d->buf.assign((size_t)(length > 0 ? length : 1), 0.0f);
    d->pos = 0;
}

void reverb_init(Reverb* r, double room, double damp)
{
    for (int side = 0; side < 2; side++) {
        for (int i = 0; i < 8; i++) {
            Comb* c = &r->comb[side][i];
            delay_init(&c->line, COMB_LENGTHS[i] + side * STEREO_SPREAD);
            // Room 0 to 1 maps to 0.7 to 0.98, for example 0.84 at 0.5. It must stay below 1 or
            // the tail would never die away.
            c->feedback = 0.7 + 0.28 * room;
            c->damp = damp;
            c->store = 0.0;
        }
        for (int i = 0; i < 4; i++) delay_init(&r->allpass[side][i], ALLPASS_LENGTHS[i] + side * STEREO_SPREAD);
    }
}

void reverb_run(Reverb* r, float in_l, float in_r, float* out_l, float* out_r)
{
    // Both sides hear the mono sum, so the tail is wide but centred.
    float in = (in_l + in_r) * 0.015f;
    float acc[2] = {0.0f, 0.0f};
    for (int side = 0; side < 2; side++) {
        // The combs run in parallel on the same input and are summed; the all-passes then run in
        // series on that sum to smear its echoes.
        for (int i = 0; i < 8; i++) acc[side] += comb_run(&r->comb[side][i], in);
        for (int i = 0; i < 4; i++) acc[side] = allpass_run(&r->allpass[side][i], acc[side]);
    }
    *out_l = acc[0];
    *out_r = acc[1];
}

void pingpong_init(PingPong* p, int delay_samples, double feedback, double tone_hz)
{
    delay_init(&p->left, delay_samples);
    delay_init(&p->right, delay_samples);
    p->feedback = feedback;
    p->tone = 1.0 - std::exp(-TWO_PI * tone_hz / SAMPLE_RATE);
    p->lp_l = p->lp_r = 0.0;
}

void pingpong_run(PingPong* p, float in_l, float in_r, float* out_l, float* out_r)
{
    // Each repeat crosses to the other side and loses some treble, like tape.
    float tap_l = delay_tap(&p->left), tap_r = delay_tap(&p->right);
    p->lp_l += (tap_l - p->lp_l) * p->tone;
    p->lp_r += (tap_r - p->lp_r) * p->tone;
    // Input enters only the left line, so a sound returns on the left after one delay and on the
    // right after two, scaled by feedback. Both taps were read before either write, so the
    // crossing adds no extra sample.
    delay_write(&p->left, (float)((in_l + in_r) * 0.5 + p->lp_r * p->feedback));
    delay_write(&p->right, (float)(p->lp_l * p->feedback));
    *out_l = tap_l;
    *out_r = tap_r;
}
