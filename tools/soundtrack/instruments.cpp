// The instruments of the soundtrack (see instruments.h).
#include "instruments.h"

#include "dsp.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- constants
static const int CONTROL_STEP = 32;           // samples between filter coefficient updates
static const double DUCK_ATTACK = 0.004;      // the dip is steep but clickless
static const double DUCK_RELEASE = 0.10;      // and breathes back within an eighth note
static const double DUCK_SPAN = 0.40;         // after this the dip is inaudible

// ---------------------------------------------------------------- records
struct PanGains { double l, r; };   // equal-power pan position, unity in the centre

// Slow curves (envelopes, sweeps, vibrato) are evaluated once per control
// block and joined by straight lines, which is inaudible and far cheaper.
struct Segment { double value, step; };

// ---------------------------------------------------------------- internal helpers
static size_t to_frame(double seconds) { return seconds <= 0.0 ? 0 : (size_t)std::llround(seconds * SAMPLE_RATE); }

// Noise differs per note but is the same on every build: seeded from the note itself.
static Rng note_rng(const Note& n, uint32_t salt)
{
    // The start time in whole milliseconds is scattered by a wrapping 32-bit multiply, then mixed
    // with the pitch in seventeenths of a semitone and the salt. Two notes that agree in all three
    // get identical noise, so every noise source needs a salt of its own, including the two sides
    // of a stereo voice.
    return Rng{(uint32_t)std::llround(n.time * 1000.0) * 2654435761u ^ (uint32_t)std::llround(n.pitch * 17.0) ^ salt};
}

// Maps pan -1..1 onto an angle of 0..90 degrees, so the squares of the two gains always add up to
// 2. The centre gives 45 degrees and 1.0 on both sides; hard left gives about 1.414 and 0.
static PanGains pan_gains(double pan)
{
    double a = (pan + 1.0) * 0.25 * M_PI;
    return PanGains{std::cos(a) * M_SQRT2, std::sin(a) * M_SQRT2};
}

// One stereo sample into the dry mix and the two sends, ducked by the kicks.
static inline void mix_into(Bus* bus, const Channel& ch, size_t i, float l, float r)
{
    // The channel's ducked value blends between no dip and the full curve: ducked 0.5 with a curve
    // value of 0.4 gives 1 - 0.5 * 0.6 = 0.7. The curve is read at the moment of mixing, so a
    // kick's dip must be drawn before the voices it should push down are played.
    float duck = 1.0f - ch.ducked * (1.0f - bus->duck[i]);
    l *= ch.gain * duck;
    r *= ch.gain * duck;
    bus->left[i] += l;
    bus->right[i] += r;
    // Both sends take the mono average after gain and ducking, so the room and the delay are fed
    // less during a kick as well.
    bus->reverb[i] += (l + r) * 0.5f * ch.reverb;
    bus->echo[i] += (l + r) * 0.5f * ch.echo;
}

static void write_mono(Bus* bus, const Channel& ch, size_t i, double x, const PanGains& pan)
{
    mix_into(bus, ch, i, (float)(x * pan.l), (float)(x * pan.r));
}

// Number of frames a voice renders, clipped to the end of the bus.
static size_t voice_frames(const Bus* bus, size_t start, double seconds)
{
    // The start is checked before the subtraction because the sizes are unsigned: a note beyond
    // the end would otherwise wrap to a huge count. A result of 0 makes the voice loops do
    // nothing.
    size_t frames = to_frame(seconds);
    if (start >= bus->left.size()) return 0;
    return std::min(frames, bus->left.size() - start);
}

// Aims the line so that it arrives at target after exactly CONTROL_STEP calls of segment_next.
// Callers must therefore retarget once per block and advance once per sample. The value carries
// over between blocks, so the curve has no jumps.
static void segment_to(Segment* s, double target) { s->step = (target - s->value) / CONTROL_STEP; }

static double segment_next(Segment* s)
{
    double v = s->value;
    s->value += s->step;
    return v;
}

// Time of the next block's first sample, about 0.73 ms ahead. Curves are evaluated there because a
// segment has to reach that value just as the next block begins.
static double block_end(double t) { return t + (double)CONTROL_STEP / SAMPLE_RATE; }

// A voice's tail is cut where it is far down; the last few milliseconds still
// fade to zero so the cut can never click.
static double end_fade(size_t i, size_t frames)
{
    // 256 samples are about 5.8 ms, and the last sample gets 1/256. The caller must keep i below
    // frames, or the unsigned subtraction wraps and the fade is lost. A voice shortened by the end
    // of the bus is faded too, since frames is already clipped.
    static const size_t FADE = 256;
    size_t left = frames - i;
    return left >= FADE ? 1.0 : (double)left / FADE;
}

static double tone_at(const Note& n, double t)
{
    // The position in the gate is clamped to 0..1, so the release holds tone1. A zero-length gate
    // counts as finished, which avoids the division and yields tone1 at once.
    double k = n.length > 0.0 ? std::fmin(1.0, std::fmax(0.0, t / n.length)) : 1.0;
    return n.tone0 + (n.tone1 - n.tone0) * k;
}

// ---------------------------------------------------------------- the bus
void bus_init(Bus* bus, size_t frames)
{
    // All five buffers must have the same length: voice_frames checks the left one alone, and
    // mix_into then indexes the others with the same frame.
    bus->left.assign(frames, 0.0f);
    bus->right.assign(frames, 0.0f);
    bus->reverb.assign(frames, 0.0f);
    bus->echo.assign(frames, 0.0f);
    bus->duck.assign(frames, 1.0f);
}

void bus_duck_kick(Bus* bus, double time, double depth)
{
    size_t start = to_frame(time), frames = voice_frames(bus, start, DUCK_SPAN);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        // The dip deepens in a straight line for 4 ms, then recovers exponentially. With depth 0.6
        // the gain bottoms out at 0.4; at the end of the span about 2 % of the dip is left.
        double shape = t < DUCK_ATTACK ? t / DUCK_ATTACK : std::exp(-(t - DUCK_ATTACK) / DUCK_RELEASE);
        float g = (float)(1.0 - depth * shape);
        // The lower gain wins where dips overlap, so closely spaced kicks do not multiply into a
        // deeper hole and the order in which they are drawn does not matter.
        if (g < bus->duck[start + i]) bus->duck[start + i] = g;
    }
}

// ---------------------------------------------------------------- drums
void play_kick(Bus* bus, const Channel& ch, const Note& n)
{
    // The pitch falls from a knock into a long sub tail; saturation gives it weight.
    Rng rng = note_rng(n, 1);
    Svf click{};
    svf_set(&click, 3000.0, 0.7);
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, 0.55);
    // tick_fall is a per-sample multiplier that brings the click down to 1/e after 4 ms, which
    // saves an exp call on every sample.
    double phase = 0.0, bottom = midi_hz(n.pitch), tick_env = 1.0, tick_fall = std::exp(-1.0 / (0.004 * SAMPLE_RATE));
    // Starts 160 Hz above the note: 130 Hz of that vanishes with a 28 ms time constant and makes
    // the knock, the other 30 Hz sinks more slowly.
    auto pitch = [&](double t) { return bottom + 130.0 * std::exp(-t / 0.028) + 30.0 * std::exp(-t / 0.12); };
    auto amp = [&](double t) {
        double a = t < 0.002 ? t / 0.002 : std::exp(-(t - 0.002) / 0.22);
        // From 0.5 s a straight ramp takes the level to zero at 0.55 s, the voice's full duration,
        // so this voice does without end_fade.
        return t > 0.5 ? a * std::fmax(0.0, (0.55 - t) / 0.05) : a;
    };
    Segment hz = {pitch(0.0), 0.0}, level = {0.0, 0.0};
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        if (i % CONTROL_STEP == 0) {
            segment_to(&hz, pitch(block_end(t)));
            segment_to(&level, amp(block_end(t)));
        }
        // The phase is accumulated from the current frequency rather than computed from t, so the
        // falling pitch bends the wave without breaking it.
        phase = osc_advance(phase, segment_next(&hz) / SAMPLE_RATE);
        double body = osc_sine(phase) * segment_next(&level);
        double tick = svf_run(&click, rng_float(&rng)).band * tick_env;
        tick_env *= tick_fall;
        double x = (soft_clip(1.8 * body) * 0.85 + tick * 0.5) * n.velocity;
        mix_into(bus, ch, start + i, (float)x, (float)x);
    }
}

void play_snare(Bus* bus, const Channel& ch, const Note& n)
{
    Rng rng = note_rng(n, 2);
    Svf band{}, high{};
    // tone0 moves the centre of the rattle from 2500 Hz up to 5500 Hz.
    svf_set(&band, 2500.0 + 3000.0 * n.tone0, 0.9);
    svf_set(&high, 600.0, 0.7);
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, 0.45);
    PanGains pan = pan_gains(n.pan);
    // A bend of 0.5 starts the body at one and a half times its pitch, for example 300 Hz for a
    // 200 Hz note, and it settles with a 10 ms time constant.
    double phase = 0.0, base = midi_hz(n.pitch), bend = 0.5, body_env = 1.0, rattle_env = 1.0;
    double bend_fall = std::exp(-1.0 / (0.01 * SAMPLE_RATE)), body_fall = std::exp(-1.0 / (0.06 * SAMPLE_RATE));
    double rattle_fall = std::exp(-1.0 / (0.13 * SAMPLE_RATE));
    for (size_t i = 0; i < frames; i++) {
        phase = osc_advance(phase, base * (1.0 + bend) / SAMPLE_RATE);
        double body = osc_sine(phase) * body_env;
        double noise = rng_float(&rng);
        double rattle = (svf_run(&band, noise).band * 1.4 + svf_run(&high, noise).high * 0.5) * rattle_env;
        bend *= bend_fall;
        body_env *= body_fall;
        rattle_env *= rattle_fall;
        // Velocity sits inside the saturation, so harder hits also sound denser. The fade stays
        // outside, where it scales the finished sample directly.
        write_mono(bus, ch, start + i, soft_clip((body * 0.7 + rattle) * n.velocity * 1.2) * end_fade(i, frames), pan);
    }
}

void play_clap(Bus* bus, const Channel& ch, const Note& n)
{
    Rng rng = note_rng(n, 3);
    Svf band{};
    svf_set(&band, 1300.0, 1.4);
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, 0.4);
    PanGains pan = pan_gains(n.pan);
    // Several hands slightly out of step, then the room.
    auto amp = [](double t) {
        // exp_decay is 0 for negative times, so each term stays silent until its own onset: bursts
        // at 0, 11 and 22 ms, then the longer tail at 30 ms.
        return exp_decay(t, 0.006) + exp_decay(t - 0.011, 0.006) + exp_decay(t - 0.022, 0.007) + 0.6 * exp_decay(t - 0.03, 0.11);
    };
    Segment level = {amp(0.0), 0.0};
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        // Joining the blocks with lines also turns each later burst's sudden onset into a ramp of
        // one block.
        if (i % CONTROL_STEP == 0) segment_to(&level, amp(block_end(t)));
        double x = svf_run(&band, rng_float(&rng)).band * segment_next(&level) * n.velocity * 1.6;
        write_mono(bus, ch, start + i, x, pan);
    }
}

void play_hat(Bus* bus, const Channel& ch, const Note& n)
{
    // Noise mixed with a cluster of inharmonic squares gives a metallic edge.
    static const double RATIOS[3] = {2.0, 4.16, 6.79};
    Rng rng = note_rng(n, 4);
    Svf high{};
    svf_set(&high, 5000.0 + 3000.0 * n.tone0, 0.8);
    // Here length is the decay time constant rather than a gate. Rendering five of them lets the
    // level fall to about 0.7 %.
    double tau = n.length;
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, tau * 5.0 + 0.002);
    PanGains pan = pan_gains(n.pan);
    double phases[3] = {0, 0.3, 0.6}, env = 0.0, fall = std::exp(-1.0 / (tau * SAMPLE_RATE));
    size_t attack = SAMPLE_RATE / 1000;
    for (size_t i = 0; i < frames; i++) {
        double metal = 0.0;
        for (int k = 0; k < 3; k++) {
            // The squares run at fixed frequencies of 640, about 1331 and about 2173 Hz. The
            // note's pitch affects nothing but the noise seed.
            double dt = 320.0 * RATIOS[k] / SAMPLE_RATE;
            phases[k] = osc_advance(phases[k], dt);
            metal += osc_square(phases[k], dt, 0.5);
        }
        // The level climbs over the first 44 samples, about 1 ms, and then decays from the last
        // value reached, so the recursion depends on running once per sample in order.
        env = i < attack ? (double)i / attack : env * fall;
        double x = svf_run(&high, rng_float(&rng) + metal * 0.15).high;
        write_mono(bus, ch, start + i, x * env * n.velocity, pan);
    }
}

void play_crash(Bus* bus, const Channel& ch, const Note& n)
{
    // Separate salts give the sides unrelated noise, which is what makes the crash wide; the
    // note's pan is not used.
    Rng rng_l = note_rng(n, 5), rng_r = note_rng(n, 6);
    Svf high_l{}, high_r{};
    svf_set(&high_l, 4200.0, 0.7);
    svf_set(&high_r, 4200.0, 0.7);
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length * 5.0);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        // The two decays add up to 1 at the start: a quarter fades within a fraction of a second
        // as the strike, the rest rings with length as its time constant.
        double env = (t < 0.002 ? t / 0.002 : 1.0) * (0.75 * exp_decay(t, n.length) + 0.25 * exp_decay(t, 0.08));
        double a = svf_run(&high_l, rng_float(&rng_l)).high * env * n.velocity;
        double b = svf_run(&high_r, rng_float(&rng_r)).high * env * n.velocity;
        mix_into(bus, ch, start + i, (float)a, (float)b);
    }
}

void play_impact(Bus* bus, const Channel& ch, const Note& n)
{
    Rng rng = note_rng(n, 7);
    Svf low{};
    svf_set(&low, 400.0, 0.7);
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, 2.5);
    double phase = 0.0, bottom = midi_hz(n.pitch);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        // The boom starts 90 Hz above its final pitch and drops with a 90 ms time constant.
        phase = osc_advance(phase, (bottom + 90.0 * std::exp(-t / 0.09)) / SAMPLE_RATE);
        double boom = osc_sine(phase) * (t < 0.003 ? t / 0.003 : std::exp(-(t - 0.003) / 0.55));
        double thud = svf_run(&low, rng_float(&rng)).low * exp_decay(t, 0.18) * 2.0;
        double x = soft_clip(1.5 * boom + thud) * n.velocity;
        mix_into(bus, ch, start + i, (float)x, (float)x);
    }
}

void play_perc(Bus* bus, const Channel& ch, const Note& n)
{
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, 0.35);
    PanGains pan = pan_gains(n.pan);
    double phase = 0.0, base = midi_hz(n.pitch);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        phase = osc_advance(phase, base * (1.0 + 0.6 * std::exp(-t / 0.02)) / SAMPLE_RATE);
        // The inner sine shifts the phase by up to a tenth of a cycle either way, adding
        // overtones. This can leave the range 0..1, which osc_sine accepts.
        double x = osc_sine(phase + 0.1 * osc_sine(2.0 * phase)) * exp_decay(t, 0.09) * n.velocity;
        write_mono(bus, ch, start + i, x, pan);
    }
}

// ---------------------------------------------------------------- tonal voices
void play_bass(Bus* bus, const Channel& ch, const Note& n)
{
    // Two slightly detuned saws for growl, a clean sine underneath for weight;
    // a plucky filter envelope lets each note speak, tone sets how far it opens.
    static const Adsr AMP = {0.003, 0.12, 0.85, 0.03};
    Svf lp{};
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length + 0.15);
    double hz = midi_hz(n.pitch), p1 = 0.0, p2 = 0.37, sub = 0.0;
    // The saws sit 0.4 % above and below the note. At 55 Hz that is 55.22 and 54.78 Hz, a slow
    // beat of 0.44 Hz.
    double d1 = hz * 1.004 / SAMPLE_RATE, d2 = hz * 0.996 / SAMPLE_RATE, ds = hz / SAMPLE_RATE;
    Segment level = {0.0, 0.0};
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        if (i % CONTROL_STEP == 0) {
            double tone = tone_at(n, t);
            // The cutoff starts at its peak and settles with a 90 ms time constant: with tone 1
            // from 2540 Hz to about 948 Hz, with tone 0 from 340 Hz to about 178 Hz. The block at
            // i = 0 sets the coefficients before the filter first runs.
            svf_set(&lp, 90.0 + (250.0 + 2200.0 * tone * tone) * (0.35 + 0.65 * exp_decay(t, 0.09)), 1.1);
            segment_to(&level, adsr_level(AMP, block_end(t), n.length) * n.velocity);
        }
        p1 = osc_advance(p1, d1);
        p2 = osc_advance(p2, d2);
        sub = osc_advance(sub, ds);
        double raw = 0.5 * (osc_saw(p1, d1) + osc_saw(p2, d2));
        double x = svf_run(&lp, raw).low * 0.9 + osc_sine(sub) * 0.6;
        // The level is applied after the saturation, so the amount of growl does not change with
        // velocity or during the release.
        x = soft_clip(1.3 * x) * segment_next(&level);
        mix_into(bus, ch, start + i, (float)x, (float)x);
    }
}

void play_pulse(Bus* bus, const Channel& ch, const Note& n)
{
    // The decay time follows tone0, from 0.18 to 0.48 s, and the gate length is ignored.
    double tau = 0.18 + 0.3 * n.tone0;
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, tau * 6.0);
    double phase = 0.0, dt = midi_hz(n.pitch) / SAMPLE_RATE;
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        phase = osc_advance(phase, dt);
        double env = (t < 0.012 ? t / 0.012 : 1.0) * exp_decay(t, tau) * end_fade(i, frames);
        double x = (osc_sine(phase) + 0.25 * osc_sine(2.0 * phase) * n.tone0) * env * n.velocity;
        mix_into(bus, ch, start + i, (float)x, (float)x);
    }
}

void play_pad(Bus* bus, const Channel& ch, const Note& n)
{
    // Four saws spread in pitch and across the stereo field; the slow filter
    // drift keeps a held chord alive.
    static const double DETUNE[4] = {-0.11, -0.04, 0.05, 0.12};
    // Pan positions, turned into linear weights below: -0.9 gives 0.95 left and 0.05 right. The
    // weights total 2 on each side, so the chord stays balanced.
    static const double SPREAD[4] = {-0.9, 0.4, -0.4, 0.9};
    static const Adsr AMP = {0.5, 1.0, 0.9, 0.8};
    Svf lp_l{}, lp_r{};
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length + 2.6);
    double phase[4], dt[4];
    for (int k = 0; k < 4; k++) {
        // Staggered starting phases keep the four saws from jumping together at note on, and the
        // pitch term shifts the notes of a chord against each other.
        phase[k] = 0.17 * k + 0.01 * std::fmod(n.pitch, 7.0);
        dt[k] = midi_hz(n.pitch + DETUNE[k]) / SAMPLE_RATE;
    }
    Segment level = {0.0, 0.0};
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        if (i % CONTROL_STEP == 0) {
            double tone = tone_at(n, t);
            // The drift follows song time rather than note time, so pad notes that sound together
            // move in step. It swings the tone-dependent part by 15 % and does nothing at tone 0.
            double cutoff = 250.0 + 4500.0 * tone * tone * (1.0 + 0.15 * std::sin(TWO_PI * 0.23 * (n.time + t)));
            svf_set(&lp_l, cutoff, 0.8);
            svf_set(&lp_r, cutoff * 1.03, 0.8);
            segment_to(&level, adsr_level(AMP, block_end(t), n.length) * n.velocity * 0.4);
        }
        double l = 0.0, r = 0.0;
        for (int k = 0; k < 4; k++) {
            phase[k] = osc_advance(phase[k], dt[k]);
            double v = osc_saw(phase[k], dt[k]);
            l += v * (1.0 - SPREAD[k]) * 0.5;
            r += v * (1.0 + SPREAD[k]) * 0.5;
        }
        double env = segment_next(&level) * end_fade(i, frames);
        mix_into(bus, ch, start + i, (float)(svf_run(&lp_l, l).low * env), (float)(svf_run(&lp_r, r).low * env));
    }
}

void play_pluck(Bus* bus, const Channel& ch, const Note& n)
{
    Svf lp{};
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length + 0.4);
    PanGains pan = pan_gains(n.pan);
    double hz = midi_hz(n.pitch), p1 = 0.0, p2 = 0.5;
    double d1 = hz / SAMPLE_RATE, d2 = hz * 1.003 / SAMPLE_RATE;
    auto amp = [&](double t) {
        // The note decays from its start regardless of the gate; passing the gate end multiplies
        // in a second, faster decay that begins at 1, so the level does not jump.
        return (t < 0.002 ? t / 0.002 : 1.0) * exp_decay(t, 0.22) * (t > n.length ? exp_decay(t - n.length, 0.08) : 1.0);
    };
    Segment level = {0.0, 0.0};
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        if (i % CONTROL_STEP == 0) {
            double tone = tone_at(n, 0.0);
            // Brighter plucks open further and also close more slowly: tone 1 starts at 7600 Hz
            // with a 0.17 s time constant, tone 0 at 600 Hz with 0.07 s.
            svf_set(&lp, 200.0 + (400.0 + 7000.0 * tone * tone) * exp_decay(t, 0.07 + 0.1 * tone), 1.6);
            segment_to(&level, amp(block_end(t)));
        }
        p1 = osc_advance(p1, d1);
        p2 = osc_advance(p2, d2);
        double raw = 0.6 * osc_saw(p1, d1) + 0.4 * osc_square(p2, d2, 0.3);
        double env = segment_next(&level) * end_fade(i, frames);
        write_mono(bus, ch, start + i, svf_run(&lp, raw).low * env * n.velocity, pan);
    }
}

void play_lead(Bus* bus, const Channel& ch, const Note& n)
{
    // Vibrato arrives late, as a singer's would; the two saws sit left and right.
    static const Adsr AMP = {0.012, 0.35, 0.75, 0.22};
    Svf lp_l{}, lp_r{};
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length + 0.9);
    double p1 = 0.0, p2 = 0.25, p3 = 0.5;
    auto hz_at = [&](double t) {
        // The depth grows from 0 at 0.22 s to 0.14 semitones at 0.52 s. The sine counts from the
        // same moment, so the pitch leaves the plain note smoothly.
        double vib = t > 0.22 ? 0.14 * std::fmin(1.0, (t - 0.22) / 0.3) * std::sin(TWO_PI * 5.3 * (t - 0.22)) : 0.0;
        return midi_hz(n.pitch + vib);
    };
    Segment hz = {hz_at(0.0), 0.0}, level = {0.0, 0.0};
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        if (i % CONTROL_STEP == 0) {
            double tone = tone_at(n, t);
            double cutoff = (600.0 + 6000.0 * tone * tone) * (0.6 + 0.4 * exp_decay(t, 0.25));
            svf_set(&lp_l, cutoff, 1.2);
            svf_set(&lp_r, cutoff, 1.2);
            segment_to(&hz, hz_at(block_end(t)));
            segment_to(&level, adsr_level(AMP, block_end(t), n.length) * n.velocity * 0.5);
        }
        double f = segment_next(&hz);
        // The increments are recomputed for each sample because the oscillators need the current
        // one both to advance and to size their step correction.
        double d1 = f * 1.005 / SAMPLE_RATE, d2 = f * 0.995 / SAMPLE_RATE, d3 = f * 0.5 / SAMPLE_RATE;
        p1 = osc_advance(p1, d1);
        p2 = osc_advance(p2, d2);
        p3 = osc_advance(p3, d3);
        // A square an octave below goes equally into both filters, which anchors the sound in the
        // centre between the two saws.
        double under = 0.3 * osc_square(p3, d3, 0.5);
        double env = segment_next(&level) * end_fade(i, frames);
        double l = svf_run(&lp_l, osc_saw(p1, d1) * 0.8 + under).low;
        double r = svf_run(&lp_r, osc_saw(p2, d2) * 0.8 + under).low;
        mix_into(bus, ch, start + i, (float)(l * env), (float)(r * env));
    }
}

void play_bell(Bus* bus, const Channel& ch, const Note& n)
{
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length + 3.0);
    PanGains pan = pan_gains(n.pan);
    double hz = midi_hz(n.pitch), pc = 0.0, pm = 0.0;
    double dc = hz / SAMPLE_RATE, dm = hz * 3.5 / SAMPLE_RATE;
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        pc = osc_advance(pc, dc);
        pm = osc_advance(pm, dm);
        // The modulation fades with 0.25 s against 0.9 s for the loudness, so a bright strike
        // mellows towards a plain sine. With tone0 at 0.5 the index starts at 2.0 radians;
        // dividing by TWO_PI turns it into about 0.32 cycles.
        double index = 2.5 * exp_decay(t, 0.25) * (0.3 + n.tone0);
        double x = osc_sine(pc + index / TWO_PI * osc_sine(pm));
        x *= (t < 0.003 ? t / 0.003 : 1.0) * exp_decay(t, 0.9) * n.velocity * end_fade(i, frames);
        write_mono(bus, ch, start + i, x, pan);
    }
}

// ---------------------------------------------------------------- effects
void play_riser(Bus* bus, const Channel& ch, const Note& n)
{
    // Band-passed noise climbing from a rumble to a hiss, louder as it climbs.
    Rng rng_l = note_rng(n, 8), rng_r = note_rng(n, 9);
    Svf bp_l{}, bp_r{};
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length);
    for (size_t i = 0; i < frames; i++) {
        // A zero length gives zero frames, so the loop body and its division are not reached.
        double t = (double)i / SAMPLE_RATE, k = t / n.length;
        if (i % CONTROL_STEP == 0) {
            // An exponential sweep spends equal time on each octave: 250 Hz at the start, about
            // 1581 Hz halfway, approaching 10 kHz at the end.
            double hz = 250.0 * std::pow(40.0, k);
            svf_set(&bp_l, hz, 2.5);
            svf_set(&bp_r, hz * 1.07, 2.5);
        }
        // The last factor is close to 1 until the final milliseconds, then pulls the loudest
        // moment down towards zero at the gate end.
        double env = k * k * n.velocity * (1.0 - exp_decay(n.length - t, 0.004));
        mix_into(bus, ch, start + i, (float)(svf_run(&bp_l, rng_float(&rng_l)).band * env),
                  (float)(svf_run(&bp_r, rng_float(&rng_r)).band * env));
    }
}

void play_swell(Bus* bus, const Channel& ch, const Note& n)
{
    Rng rng_l = note_rng(n, 10), rng_r = note_rng(n, 11);
    Svf hp_l{}, hp_r{};
    svf_set(&hp_l, 3500.0, 0.7);
    svf_set(&hp_r, 3500.0, 0.7);
    size_t start = to_frame(n.time), frames = voice_frames(bus, start, n.length);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / SAMPLE_RATE;
        // The growth scales with the note: whatever the length, the level rises from about 3.6 %
        // towards full. The closing factor then shuts it with a 3 ms time constant, giving an
        // abrupt stop without a click.
        double env = std::exp((t - n.length) / (n.length * 0.3)) * n.velocity * (1.0 - exp_decay(n.length - t, 0.003));
        mix_into(bus, ch, start + i, (float)(svf_run(&hp_l, rng_float(&rng_l)).high * env),
                  (float)(svf_run(&hp_r, rng_float(&rng_r)).high * env));
    }
}
