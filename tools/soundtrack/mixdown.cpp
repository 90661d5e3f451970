// Mixdown and mastering of the soundtrack (see mixdown.h).
#include "mixdown.h"

#include "arrangement.h"
#include "dsp.h"

#include <algorithm>
#include <cmath>
#include <deque>

// ---------------------------------------------------------------- constants
static const double REVERB_RETURN = 2.2;      // the room is felt more than heard
static const double ECHO_RETURN = 0.55;
static const double ECHO_INTO_ROOM = 0.35;    // echoes fade into the room instead of ending dry
static const double GLUE_LEVEL_LUFS = -20.0;  // working level of the glue compressor
static const double GLUE_THRESHOLD_DB = -14.0;
static const double GLUE_RATIO = 2.0;
static const double LOOKAHEAD_S = 0.003;      // the limiter sees every peak this early
static const double RELEASE_S = 0.12;         // and lets go slowly enough not to pump
static const int OVERSAMPLE_TAPS = 16;        // interpolation taps per oversampled phase
static const int OVERSAMPLE_PHASES = 3;       // positions between samples: 1/4, 1/2, 3/4

// ---------------------------------------------------------------- globals
// Interpolation filter of the true-peak detector, filled by init_interp.
static double interp_coeffs[OVERSAMPLE_PHASES][OVERSAMPLE_TAPS];
static double interp_bound = 0.0;   // largest sum of |coefficients|: how far a point can exceed its neighbours

// ---------------------------------------------------------------- internal helpers
static void init_interp()
{
    // Hann-windowed sinc, centred between taps 7 and 8.
    interp_bound = 0.0;
    for (int p = 0; p < OVERSAMPLE_PHASES; p++) {
        double frac = (p + 1) * 0.25, sum = 0.0;
        for (int k = 0; k < OVERSAMPLE_TAPS; k++) {
            double x = frac - (k - 7);
            double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            double window = 0.5 * (1.0 + std::cos(M_PI * x / 8.0));
            interp_coeffs[p][k] = sinc * window;
            sum += std::fabs(interp_coeffs[p][k]);
        }
        interp_bound = std::max(interp_bound, sum);
    }
}

// Highest absolute value of one channel around sample i, including the three
// points between i and i + 1, where a reconstructed waveform can overshoot.
static float channel_peak(const std::vector<float>& x, size_t i)
{
    float peak = std::fabs(x[i]);
    if (i < 7 || i + 8 >= x.size()) return peak;
    for (int p = 0; p < OVERSAMPLE_PHASES; p++) {
        double acc = 0.0;
        const float* src = &x[i - 7];
        for (int k = 0; k < OVERSAMPLE_TAPS; k++) acc += src[k] * interp_coeffs[p][k];
        peak = std::max(peak, (float)std::fabs(acc));
    }
    return peak;
}

// Per-sample peak over both channels, oversampled wherever the result could
// reach `threshold`; elsewhere the plain sample peak, which is also below it.
// Skipping the quiet blocks saves most of the interpolation work.
static std::vector<float> peak_envelope(const Stereo& s, double threshold)
{
    init_interp();
    size_t n = s.left.size(), block = 64;
    std::vector<float> peak(n);
    for (size_t b0 = 0; b0 < n; b0 += block) {
        size_t b1 = std::min(n, b0 + block), lo = b0 >= 7 ? b0 - 7 : 0, hi = std::min(n, b1 + 9);
        float near = 0.0f;
        for (size_t j = lo; j < hi; j++) near = std::max(near, std::max(std::fabs(s.left[j]), std::fabs(s.right[j])));
        bool exact = near * interp_bound >= threshold;
        for (size_t i = b0; i < b1; i++)
            peak[i] = exact ? std::max(channel_peak(s.left, i), channel_peak(s.right, i))
                            : std::max(std::fabs(s.left[i]), std::fabs(s.right[i]));
    }
    return peak;
}

static float sample_peak(const Stereo& s)
{
    float top = 0.0f;
    for (size_t i = 0; i < s.left.size(); i++) top = std::max(top, std::max(std::fabs(s.left[i]), std::fabs(s.right[i])));
    return top;
}

// K-weighting at 44.1 kHz: a high shelf for the head's boost around 2 kHz and a
// high-pass below 40 Hz (the two stages of the broadcast loudness meter).
static void k_weighting(Biquad* shelf, Biquad* high)
{
    double k = std::tan(M_PI * 1681.974450955533 / SAMPLE_RATE), q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    *shelf = Biquad{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                    2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0, 0.0, 0.0};
    k = std::tan(M_PI * 38.13547087602444 / SAMPLE_RATE);
    q = 0.5003270373238773;
    a0 = 1.0 + k / q + k * k;
    *high = Biquad{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0, 0.0, 0.0};
}

static void scale(Stereo* s, double gain)
{
    for (size_t i = 0; i < s->left.size(); i++) {
        s->left[i] = (float)(s->left[i] * gain);
        s->right[i] = (float)(s->right[i] * gain);
    }
}

static void add_returns(Bus* bus, Stereo* out)
{
    Reverb room;
    reverb_init(&room, 0.82, 0.4);
    PingPong echo;
    pingpong_init(&echo, (int)std::lround(beat_seconds(0.75) * SAMPLE_RATE), 0.4, 4500.0);
    for (size_t i = 0; i < bus->left.size(); i++) {
        float el, er, rl, rr;
        pingpong_run(&echo, bus->echo[i], bus->echo[i], &el, &er);
        float send = bus->reverb[i] + (float)(ECHO_INTO_ROOM * (el + er) * 0.5);
        reverb_run(&room, send, send, &rl, &rr);
        out->left[i] = (float)(bus->left[i] + ECHO_RETURN * el + REVERB_RETURN * rl);
        out->right[i] = (float)(bus->right[i] + ECHO_RETURN * er + REVERB_RETURN * rr);
    }
}

static void remove_rumble(Stereo* s)
{
    Biquad hl, hr;
    biquad_highpass(&hl, 28.0, 0.7071);
    biquad_highpass(&hr, 28.0, 0.7071);
    for (size_t i = 0; i < s->left.size(); i++) {
        s->left[i] = (float)biquad_run(&hl, s->left[i]);
        s->right[i] = (float)biquad_run(&hr, s->right[i]);
    }
}

// A gentle stereo-linked compressor that holds the parts together before the limiter.
static void glue(Stereo* s)
{
    double loud = integrated_loudness(*s);
    if (std::isfinite(loud)) scale(s, db_gain(GLUE_LEVEL_LUFS - loud));
    double attack = std::exp(-1.0 / (0.008 * SAMPLE_RATE)), release = std::exp(-1.0 / (0.18 * SAMPLE_RATE));
    double env = 0.0;
    for (size_t i = 0; i < s->left.size(); i++) {
        double level = std::max(std::fabs(s->left[i]), std::fabs(s->right[i]));
        env = level > env ? attack * env + (1.0 - attack) * level : release * env + (1.0 - release) * level;
        double over = 20.0 * std::log10(env + 1e-9) - GLUE_THRESHOLD_DB;
        if (over <= 0.0) continue;
        double g = db_gain(-over * (1.0 - 1.0 / GLUE_RATIO));
        s->left[i] = (float)(s->left[i] * g);
        s->right[i] = (float)(s->right[i] * g);
    }
}

static void picture_fade(Stereo* s, double start_s, double end_s)
{
    // Squared, so the music thins out with the picture rather than stopping at its end.
    for (size_t i = 0; i < s->left.size(); i++) {
        double t = (double)i / SAMPLE_RATE;
        if (t <= start_s) continue;
        double k = t >= end_s ? 0.0 : (end_s - t) / (end_s - start_s);
        s->left[i] = (float)(s->left[i] * k * k);
        s->right[i] = (float)(s->right[i] * k * k);
    }
}

// Lookahead limiter on the true-peak envelope. The required gain is spread
// back over the lookahead window by a minimum filter and then smoothed by a
// box average of the same length, which can only lower it at each peak.
static double limit(const Stereo& in, const std::vector<float>& peak, double gain, double ceiling, Stereo* out)
{
    size_t n = in.left.size(), span = (size_t)std::lround(LOOKAHEAD_S * SAMPLE_RATE);
    std::vector<float> need(n);
    for (size_t i = 0; i < n; i++) {
        double p = peak[i] * gain, prev = i > 0 ? peak[i - 1] * gain : 0.0;
        double worst = std::max(p, prev);
        need[i] = worst > ceiling ? (float)(ceiling / worst) : 1.0f;
    }
    // Minimum over [i, i + span], with a deque of candidate indices.
    std::vector<float> held(n);
    std::deque<size_t> window;
    for (size_t j = 0; j < n + span; j++) {
        if (j < n) {
            while (!window.empty() && need[window.back()] >= need[j]) window.pop_back();
            window.push_back(j);
        }
        if (j < span) continue;
        size_t i = j - span;
        while (window.front() < i) window.pop_front();
        held[i] = need[window.front()];
    }
    double release = std::exp(-1.0 / (RELEASE_S * SAMPLE_RATE)), current = 1.0, deepest = 1.0, sum = 0.0;
    for (size_t i = 0; i < n; i++) {
        current = std::min((double)held[i], 1.0 - (1.0 - current) * release);
        held[i] = (float)current;
    }
    out->left.resize(n);
    out->right.resize(n);
    for (size_t i = 0; i < n; i++) {
        sum += held[i];
        if (i > span) sum -= held[i - span - 1];
        double g = sum / (double)std::min(i + 1, span + 1) * gain;
        deepest = std::min(deepest, g / gain);
        out->left[i] = (float)(in.left[i] * g);
        out->right[i] = (float)(in.right[i] * g);
    }
    return -20.0 * std::log10(deepest);
}

// ---------------------------------------------------------------- public functions
void mix_bus(Bus* bus, Stereo* out, double fade_start_s, double fade_end_s)
{
    out->left.assign(bus->left.size(), 0.0f);
    out->right.assign(bus->right.size(), 0.0f);
    add_returns(bus, out);
    *bus = Bus{};
    remove_rumble(out);
    glue(out);
    picture_fade(out, fade_start_s, fade_end_s);
}

double integrated_loudness(const Stereo& s)
{
    Biquad shelf[2], high[2];
    k_weighting(&shelf[0], &high[0]);
    k_weighting(&shelf[1], &high[1]);
    size_t hop = SAMPLE_RATE / 10;
    std::vector<double> quarter;   // mean square of every 100 ms, both channels summed
    double acc = 0.0;
    for (size_t i = 0; i < s.left.size(); i++) {
        double l = biquad_run(&high[0], biquad_run(&shelf[0], s.left[i]));
        double r = biquad_run(&high[1], biquad_run(&shelf[1], s.right[i]));
        acc += l * l + r * r;
        if ((i + 1) % hop == 0) {
            quarter.push_back(acc / hop);
            acc = 0.0;
        }
    }
    // 400 ms blocks overlapping by 75 %, an absolute gate at -70 and a relative one 10 LU down.
    std::vector<double> blocks;
    for (size_t b = 3; b < quarter.size(); b++) blocks.push_back((quarter[b] + quarter[b - 1] + quarter[b - 2] + quarter[b - 3]) / 4.0);
    auto mean_above = [&](double gate_lufs) {
        double power = std::pow(10.0, (gate_lufs + 0.691) / 10.0);
        double sum = 0.0;
        size_t count = 0;
        for (double z : blocks)
            if (z > power) {
                sum += z;
                count++;
            }
        return count ? sum / count : 0.0;
    };
    double ungated = mean_above(-70.0);
    if (ungated <= 0.0) return -INFINITY;
    double relative = -0.691 + 10.0 * std::log10(ungated) - 10.0;
    double gated = mean_above(relative);
    return -0.691 + 10.0 * std::log10(gated);
}

double true_peak_db(const Stereo& s)
{
    // Only points that could beat the highest sample need oversampling.
    std::vector<float> peak = peak_envelope(s, sample_peak(s));
    float top = peak.empty() ? 0.0f : *std::max_element(peak.begin(), peak.end());
    return 20.0 * std::log10(top + 1e-12);
}

MasterReport master(Stereo* s, double target_lufs, double ceiling_dbtp)
{
    // The limiter lowers loudness a little; a few rounds settle the gain. The
    // peak envelope is exact for every gain up to envelope_db and is redone
    // should the gain ever climb past it.
    static const double ENVELOPE_HEADROOM_DB = 3.0;
    // Too short or silent to measure (a render of a fraction of a second): no gain.
    double loudness = integrated_loudness(*s);
    double ceiling = db_gain(ceiling_dbtp), gain_db = std::isfinite(loudness) ? target_lufs - loudness : 0.0;
    double envelope_db = gain_db + ENVELOPE_HEADROOM_DB;
    std::vector<float> peak = peak_envelope(*s, ceiling / db_gain(envelope_db));
    MasterReport report = {0.0, 0.0, 0.0, 0.0};
    Stereo limited;
    for (int round = 0; round < 4; round++) {
        if (gain_db > envelope_db) {
            envelope_db = gain_db + ENVELOPE_HEADROOM_DB;
            peak = peak_envelope(*s, ceiling / db_gain(envelope_db));
        }
        report.max_reduction_db = limit(*s, peak, db_gain(gain_db), ceiling, &limited);
        report.loudness = integrated_loudness(limited);
        report.gain_db = gain_db;
        double miss = target_lufs - report.loudness;
        if (!std::isfinite(miss) || std::fabs(miss) < 0.05) break;
        gain_db += miss;
    }
    *s = std::move(limited);
    report.true_peak_db = true_peak_db(*s);
    return report;
}
