// The song (see arrangement.h). A warm, driving piece in A minor that follows
// the picture: sparse and mysterious while the opening scene plays, punchier
// after the cut at 3.2, a long flight from 6.7 whose nervous start calms down
// with the picture's jitter, a lead that arrives at 20 and grows at 24.4 and 26,
// a build into 36, a breath while the picture fades, the euphoric final part
// with its drop-out at 45.6, the calm at 60.5 and an ending that fades with
// the picture from 63 to 65.
#include "arrangement.h"

#include "dsp.h"

#include <cmath>

// ---------------------------------------------------------------- constants
// Picture events the music answers, in beats (pattern × 16).
static const double CUT_FADE = 50.4;          // opening picture starts to dip (3.15)
static const double CUT = 51.2;               // the cut to the second part (3.2)
static const double FLIGHT = 107.2;           // the long flight starts (6.7)
static const double SETTLED = 267.2;          // the jitter has died away (16.7)
static const double LEAD_IN = 320.0;          // lead enters (20)
static const double LEAD_GROWS = 390.4;       // lead develops (24.4)
static const double FULL = 416.0;             // arpeggios and the full flight (26)
static const double BUILD = 544.0;            // tension rises towards the fade (34)
static const double BREATH = 576.0;           // picture fades out (36)
static const double FINALE = 584.0;           // final part (36.5)
static const double DROP_OUT = 727.6;         // picture dips to black (45.475)
static const double DROP_HIT = 729.6;         // and comes back (45.6)
static const double BREAKDOWN = 840.0;        // a section without kick inside the finale (52.5)
static const double CLIMAX = 904.0;           // the last full section (56.5)
static const double CALM = 968.0;             // calm (60.5)
static const double ENDING = 976.0;           // the ending (61)
static const double SILENT = 1040.0;          // picture fully faded (65)

// ---------------------------------------------------------------- records
struct Chord { double bass; double tones[4]; };              // bass note and a four-note pad voicing
struct MelodyNote { double beat, pitch, length; };          // offset within a pattern, MIDI note, beats

// ---------------------------------------------------------------- globals
// The song's material: read-only tables, alive for the whole run.

// A minor: i, VI, III, VII and friends. Pad voicings keep the common tones in
// place so chord changes glide instead of jumping.
static const Chord AM = {33, {57, 60, 64, 71}};
static const Chord FM = {29, {53, 57, 60, 64}};
static const Chord CM = {36, {55, 60, 64, 67}};
static const Chord GM = {31, {55, 59, 62, 67}};
static const Chord EM = {28, {55, 59, 64, 67}};

static const Chord* const PROG_MAIN[4] = {&AM, &FM, &CM, &GM};     // the hopeful loop of the theme
static const Chord* const PROG_FLIGHT[4] = {&AM, &AM, &FM, &GM};   // darker, stays on the tonic
static const Chord* const PROG_OPENING[4] = {&AM, &FM, &AM, &EM};  // slow, unresolved

// The theme, four bars over Am F C G; the answer climbs higher over the same chords.
static const MelodyNote THEME[] = {
    {0, 69, 0.75}, {0.75, 72, 0.75}, {1.5, 76, 1}, {2.5, 74, 0.5}, {3, 72, 1},
    {4, 69, 0.75}, {4.75, 72, 0.75}, {5.5, 77, 1}, {6.5, 76, 0.5}, {7, 72, 1},
    {8, 67, 0.75}, {8.75, 72, 0.75}, {9.5, 76, 1}, {10.5, 79, 0.5}, {11, 76, 1},
    {12, 74, 0.75}, {12.75, 71, 0.75}, {13.5, 74, 1}, {14.5, 76, 1.5},
};
static const MelodyNote ANSWER[] = {
    {0, 81, 1.5}, {1.5, 79, 0.5}, {2, 76, 1}, {3, 72, 1},
    {4, 77, 1.5}, {5.5, 76, 0.5}, {6, 72, 1}, {7, 69, 1},
    {8, 76, 0.75}, {8.75, 79, 0.75}, {9.5, 84, 1.5}, {11, 83, 1},
    {12, 81, 1}, {13, 79, 0.5}, {13.5, 74, 1}, {14.5, 76, 1.5},
};

// Bells of the opening: an A minor pentatonic call that answers itself across the field.
static const MelodyNote OPENING_BELLS[] = {
    {4, 81, 1}, {14, 76, 1}, {22, 84, 1}, {30, 79, 1}, {38, 88, 1}, {44, 83, 1},
};

static const int ARP_ORDER[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 2, 1, 3, 2, 3, 1, 2};
static const double HAT_ACCENT[4] = {0.45, 0.22, 0.8, 0.3};   // the offbeat eighth leads the groove
static const int STAB_STEPS[5] = {0, 3, 6, 10, 12};           // syncopated chord stabs of the second part

// ---------------------------------------------------------------- internal helpers
static const Chord& chord_at(const Chord* const* prog, double beat, int bars_per_chord)
{
    int bar = (int)std::floor(beat / 4.0);
    return *prog[(bar / bars_per_chord) % 4];
}

static double restlessness(double beat)
{
    // Follows the picture's jitter: full at the start of the flight, gone by 16.7.
    double r = 1.0 - (beat - FLIGHT) / BEATS_PER_PATTERN * 0.1;
    return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
}

static void add(Song* song, int ins, double beat, double length_beats, double pitch, double velocity,
                double pan = 0.0, double tone0 = 0.5, double tone1 = -1.0)
{
    if (beat >= song->end_beat) return;
    // Nothing but the swell that fills the black starts or rings on while the
    // picture dips around 45.6.
    if (ins != INS_SWELL && beat >= DROP_OUT && beat < DROP_HIT) return;
    double length = length_beats;
    if (ins != INS_SWELL && beat < DROP_OUT && beat + length > DROP_OUT) length = DROP_OUT - beat;
    Note n = {beat_seconds(beat), beat_seconds(length), pitch, velocity, pan, tone0, tone1 < 0.0 ? tone0 : tone1};
    song->events.push_back(Event{ins, n});
}

static double ramp(double beat, double from, double to, double v0, double v1)
{
    double k = (beat - from) / (to - from);
    k = k < 0.0 ? 0.0 : (k > 1.0 ? 1.0 : k);
    return v0 + (v1 - v0) * k;
}

// ---------------------------------------------------------------- patterns
static void kicks(Song* song, double from, double to, double velocity)
{
    for (double b = std::ceil(from); b < to; b += 1.0) add(song, INS_KICK, b, 0.5, 29, velocity);
}

static void backbeat(Song* song, double from, double to, double clap, double snare)
{
    for (double b = std::ceil(from); b < to; b += 1.0) {
        if ((int)b % 2 == 0) continue;
        if (clap > 0.0) add(song, INS_CLAP, b, 0.5, 60, clap, 0.1);
        if (snare > 0.0) add(song, INS_SNARE, b, 0.5, 55, snare, -0.05, 0.5);
    }
}

static void hats(Song* song, Rng* rng, double from, double to, double closed, double open)
{
    for (double b = std::ceil(from * 4.0) / 4.0; b < to; b += 0.25) {
        int step = (int)std::lround(b * 4.0) % 4;
        double humanise = 1.0 + 0.12 * rng_float(rng);
        if (closed > 0.0) add(song, INS_HAT, b, 0.03, 0, closed * HAT_ACCENT[step] * humanise, 0.3, 0.4);
        if (open > 0.0 && step == 2) add(song, INS_HAT, b, 0.12, 0, open * humanise, -0.25, 0.7);
    }
}

static void rolling_bass(Song* song, const Chord* const* prog, int bars, double from, double to,
                         double velocity, double tone, Rng* wobble_rng = nullptr, double wobble = 0.0)
{
    // Three sixteenths after every kick; the last one jumps an octave up on the
    // offbeats of even bars to keep the line moving.
    for (double b = std::ceil(from * 4.0) / 4.0; b < to; b += 0.25) {
        int step = (int)std::lround(b * 4.0) % 4;
        if (step == 0) continue;
        const Chord& c = chord_at(prog, b, bars);
        int bar_step = (int)std::lround(b * 4.0) % 16;
        double pitch = c.bass + ((bar_step == 7 || bar_step == 15) ? 12 : 0);
        double t = tone + (wobble_rng ? wobble * rng_float(wobble_rng) : 0.0);
        add(song, INS_BASS, b, 0.2, pitch, velocity * (step == 2 ? 1.0 : 0.85), 0.0, t < 0.05 ? 0.05 : t);
    }
}

static void offbeat_bass(Song* song, const Chord* const* prog, int bars, double from, double to, double velocity, double tone)
{
    for (double b = std::ceil(from) + 0.5; b < to; b += 1.0) {
        const Chord& c = chord_at(prog, b, bars);
        add(song, INS_BASS, b, 0.4, c.bass, velocity, 0.0, tone);
        if ((int)b % 4 == 3) add(song, INS_BASS, b + 0.25, 0.2, c.bass + 12, velocity * 0.8, 0.0, tone);
    }
}

static void pads(Song* song, const Chord* const* prog, int bars, double from, double to,
                 double velocity, double tone0, double tone1)
{
    // One held chord per change; the tone ramps over the whole stretch.
    double span = 4.0 * bars;
    for (double b = std::floor(from / span) * span; b < to; b += span) {
        double start = b < from ? from : b, end = b + span > to ? to : b + span;
        const Chord& c = chord_at(prog, start, bars);
        double t0 = ramp(start, from, to, tone0, tone1), t1 = ramp(end, from, to, tone0, tone1);
        for (int k = 0; k < 4; k++)
            add(song, INS_PAD, start, end - start, c.tones[k], velocity * (k == 3 ? 0.6 : 1.0), 0.0, t0, t1);
    }
}

static void arpeggio(Song* song, const Chord* const* prog, int bars, double from, double to,
                     double velocity, double tone0, double tone1, int octave_up)
{
    for (double b = std::ceil(from * 4.0) / 4.0; b < to; b += 0.25) {
        int step = (int)std::lround(b * 4.0) % 16;
        const Chord& c = chord_at(prog, b, bars);
        double pitch = c.tones[ARP_ORDER[step]] + 12 + (octave_up && step >= 8 && step % 2 == 1 ? 12 : 0);
        double pan = (step % 2 == 0) ? -0.35 : 0.35;
        add(song, INS_PLUCK, b, 0.2, pitch, velocity * (step % 4 == 0 ? 1.0 : 0.75), pan, ramp(b, from, to, tone0, tone1));
    }
}

static void melody(Song* song, const MelodyNote* notes, int count, double from, double to,
                   double velocity, double tone0, double tone1, double transpose = 0.0)
{
    for (double p = std::floor(from / BEATS_PER_PATTERN) * BEATS_PER_PATTERN; p < to; p += BEATS_PER_PATTERN) {
        for (int i = 0; i < count; i++) {
            double b = p + notes[i].beat;
            if (b < from || b >= to) continue;
            add(song, INS_LEAD, b, notes[i].length * 0.92, notes[i].pitch + transpose, velocity, 0.0, ramp(b, from, to, tone0, tone1));
        }
    }
}

// Theme and answer alternate by pattern, the answer on odd patterns.
static void theme_and_answer(Song* song, double from, double to, double velocity, double tone, int doubled)
{
    static const int THEME_COUNT = sizeof(THEME) / sizeof(THEME[0]);
    static const int ANSWER_COUNT = sizeof(ANSWER) / sizeof(ANSWER[0]);
    for (double p = std::floor(from / BEATS_PER_PATTERN) * BEATS_PER_PATTERN; p < to; p += BEATS_PER_PATTERN) {
        double a = p < from ? from : p, z = p + BEATS_PER_PATTERN > to ? to : p + BEATS_PER_PATTERN;
        int odd = (int)(p / BEATS_PER_PATTERN) % 2;
        const MelodyNote* notes = odd ? ANSWER : THEME;
        int count = odd ? ANSWER_COUNT : THEME_COUNT;
        melody(song, notes, count, a, z, velocity, tone, tone);
        if (doubled) melody(song, notes, count, a, z, velocity * 0.45, tone, tone, 12.0);
    }
}

static void snare_roll(Song* song, double from, double to, double v0, double v1)
{
    // Eighths, then sixteenths, then thirty-seconds over the last quarter of the roll.
    double span = to - from;
    for (double b = from; b < to - 1e-9;) {
        double k = (b - from) / span;
        double step = k < 0.5 ? 0.5 : (k < 0.75 ? 0.25 : 0.125);
        add(song, INS_SNARE, b, 0.3, 55 + 12 * k, v0 + (v1 - v0) * k, 0.0, 0.3 + 0.6 * k);
        b += step;
    }
}

// A falling tom fill on the last beat of every second pattern marks the phrase.
static void fills(Song* song, double from, double to)
{
    static const double PITCHES[4] = {57, 55, 52, 48};
    const double phrase = 2.0 * BEATS_PER_PATTERN;
    for (double p = std::ceil(from / phrase) * phrase; p <= to; p += phrase) {
        if (p - 1.0 < from) continue;
        for (int k = 0; k < 4; k++) add(song, INS_PERC, p - 1.0 + 0.25 * k, 0.2, PITCHES[k], 0.5 + 0.12 * k, k % 2 ? 0.4 : -0.4);
    }
}

static void section_hit(Song* song, double beat, double strength)
{
    add(song, INS_IMPACT, beat, 1, 28, 0.9 * strength);
    add(song, INS_CRASH, beat, 1, 0, 0.55 * strength, 0.0, 0.5);
}

// ---------------------------------------------------------------- sections
static void compose_opening(Song* song)
{
    // Pads alone, a heartbeat in the low end, bells far away; a riser pulls
    // towards the cut and stops dead when the picture goes black.
    pads(song, PROG_OPENING, 2, 0.0, CUT_FADE - 0.8, 0.75, 0.2, 0.45);
    for (double b = 8.0; b < CUT_FADE - 2.0; b += 1.0) {
        double pitch = chord_at(PROG_OPENING, b, 2).bass + 12;
        add(song, INS_PULSE, b, 0.3, pitch, ramp(b, 8.0, 24.0, 0.25, 0.6), 0.0, 0.3);
        if (b >= 24.0) add(song, INS_PULSE, b + 0.75, 0.2, pitch, 0.3, 0.0, 0.2);
    }
    for (const MelodyNote& m : OPENING_BELLS) add(song, INS_BELL, m.beat, m.length, m.pitch, 0.5, ((int)m.beat % 4 == 0) ? -0.6 : 0.6, 0.4);
    add(song, INS_RISER, 36.0, CUT_FADE - 36.0, 0, 0.5);
    add(song, INS_SWELL, 44.0, CUT_FADE - 44.0, 0, 0.3);
}

static void compose_second_part(Song* song, Rng* rng)
{
    section_hit(song, CUT, 1.0);
    double groove = std::ceil(CUT);
    kicks(song, groove, FLIGHT - 3.0, 1.0);
    backbeat(song, groove, FLIGHT - 3.0, 0.8, 0.0);
    hats(song, rng, groove, FLIGHT - 3.0, 0.5, 0.0);
    offbeat_bass(song, PROG_MAIN, 1, groove, FLIGHT - 3.0, 0.9, 0.45);
    pads(song, PROG_MAIN, 1, groove, FLIGHT, 0.45, 0.3, 0.45);
    for (double bar = groove; bar < FLIGHT - 4.0; bar += 4.0) {
        const Chord& c = chord_at(PROG_MAIN, bar, 1);
        for (int s : STAB_STEPS)
            for (int k = 0; k < 3; k++) add(song, INS_PLUCK, bar + s * 0.25, 0.15, c.tones[k] + 12, 0.45, (k - 1) * 0.4, 0.55);
    }
    // A tom fill over the last bar hands over to the flight.
    for (double b = FLIGHT - 3.0; b < FLIGHT - 0.1; b += 0.25)
        add(song, INS_PERC, b, 0.2, 45 + 2.0 * (b - (FLIGHT - 3.0)), ramp(b, FLIGHT - 3.0, FLIGHT, 0.4, 0.9), ((int)(b * 4) % 2) ? 0.4 : -0.4);
    snare_roll(song, FLIGHT - 2.0, FLIGHT, 0.3, 0.8);
}

static void compose_flight(Song* song, Rng* rng)
{
    section_hit(song, FLIGHT, 1.0);
    double groove = std::ceil(FLIGHT);

    // The nervous start: glitchy hats, stray toms, a bass whose filter twitches,
    // all in proportion to the picture's jitter, which is gone by 16.7.
    kicks(song, groove, BUILD + 24.0, 1.0);
    backbeat(song, groove, BUILD + 24.0, 0.75, 0.0);
    hats(song, rng, groove, SETTLED, 0.75, 0.0);
    for (double b = groove; b < SETTLED; b += 0.25) {
        double r = restlessness(b);
        int step = (int)std::lround(b * 4.0) % 4;
        if (step != 0 && rng_float(rng) * 0.5 + 0.5 < 0.22 * r)
            add(song, INS_PERC, b, 0.2, 50 + 7 * std::floor((rng_float(rng) + 1.0) * 2.0), 0.55 * r, rng_float(rng) * 0.7);
        if (step == 3 && rng_float(rng) * 0.5 + 0.5 < 0.35 * r)
            for (int k = 0; k < 3; k++) add(song, INS_HAT, b + k * 0.0833, 0.02, 0, 0.35 * r, 0.5 * rng_float(rng), 0.8);
    }
    rolling_bass(song, PROG_FLIGHT, 1, groove, SETTLED, 0.85, 0.45, rng, 0.3);
    pads(song, PROG_FLIGHT, 1, groove, SETTLED, 0.4, 0.35, 0.55);
    // A dark arpeggio whose filter opens over the whole stretch: the first long sweep of the flight.
    arpeggio(song, PROG_FLIGHT, 1, groove, SETTLED, 0.4, 0.15, 0.5, 0);

    // Settled: the groove opens up with offbeat open hats and the hopeful chords.
    section_hit(song, std::ceil(SETTLED), 0.5);
    double settled = std::ceil(SETTLED);
    hats(song, rng, settled, BUILD, 0.6, 0.5);
    rolling_bass(song, PROG_MAIN, 1, settled, BUILD + 24.0, 0.9, 0.5);
    fills(song, settled, BUILD);
    pads(song, PROG_MAIN, 1, settled, BUILD, 0.45, 0.4, 0.6);

    // The lead arrives quietly, grows brighter, then answers itself higher.
    section_hit(song, LEAD_IN, 0.6);
    melody(song, THEME, sizeof(THEME) / sizeof(THEME[0]), LEAD_IN, LEAD_GROWS, 0.7, 0.25, 0.6);
    add(song, INS_CRASH, LEAD_GROWS, 1, 0, 0.5);
    melody(song, ANSWER, sizeof(ANSWER) / sizeof(ANSWER[0]), std::ceil(LEAD_GROWS / 4.0) * 4.0, FULL, 0.75, 0.65, 0.7);
    backbeat(song, LEAD_GROWS, BUILD + 24.0, 0.0, 0.55);

    // Full flight: arpeggios join, theme and answer take turns.
    section_hit(song, FULL, 0.9);
    arpeggio(song, PROG_MAIN, 1, FULL, BUILD, 0.5, 0.45, 0.6, 0);
    theme_and_answer(song, FULL, BUILD, 0.8, 0.75, 0);

    // The build: everything opens up, a riser climbs, the snare rolls into the fade.
    arpeggio(song, PROG_MAIN, 1, BUILD, BREATH, 0.55, 0.6, 1.0, 1);
    pads(song, PROG_MAIN, 1, BUILD, BREATH, 0.5, 0.55, 0.95);
    hats(song, rng, BUILD, BUILD + 24.0, 0.55, 0.5);
    melody(song, THEME, sizeof(THEME) / sizeof(THEME[0]), BUILD, BUILD + 16.0, 0.8, 0.8, 0.9);
    add(song, INS_RISER, BUILD + 8.0, BREATH - BUILD - 8.0, 0, 0.6);
    snare_roll(song, BUILD + 16.0, BREATH, 0.25, 0.9);
}

static void compose_breath(Song* song)
{
    // The picture fades out and in: the drums stop, a dominant chord hangs in
    // the room and a reversed cymbal pulls into the final part.
    add(song, INS_IMPACT, BREATH, 1, 28, 0.6);
    for (int k = 0; k < 4; k++) add(song, INS_PAD, BREATH, FINALE - BREATH, GM.tones[k], 0.6, 0.0, 0.5, 0.25);
    add(song, INS_BELL, BREATH, 1, 83, 0.4, 0.5, 0.5);
    add(song, INS_BELL, BREATH + 3.0, 1, 86, 0.3, -0.5, 0.5);
    add(song, INS_SWELL, BREATH + 3.0, FINALE - BREATH - 3.0, 0, 0.5);
}

static void full_groove(Song* song, Rng* rng, double from, double to, double tone, int doubled)
{
    kicks(song, from, to, 1.0);
    backbeat(song, from, to, 0.8, 0.6);
    hats(song, rng, from, to, 0.55, 0.5);
    rolling_bass(song, PROG_MAIN, 1, from, to, 0.95, 0.55);
    pads(song, PROG_MAIN, 1, from, to, 0.5, 0.7, 0.75);
    arpeggio(song, PROG_MAIN, 1, from, to, 0.5, 0.6, 0.7, 1);
    theme_and_answer(song, from, to, 0.85, tone, doubled);
    fills(song, from, to);
    for (double p = std::ceil(from / BEATS_PER_PATTERN) * BEATS_PER_PATTERN; p < to; p += 4.0 * BEATS_PER_PATTERN)
        if (p > from) add(song, INS_CRASH, p, 1, 0, 0.4);
}

static void compose_finale(Song* song, Rng* rng)
{
    section_hit(song, FINALE, 1.1);
    full_groove(song, rng, FINALE, DROP_OUT, 0.85, 1);

    // The drop-out: everything stops, a swell fills the black, and a hit brings it back.
    add(song, INS_SWELL, DROP_OUT, DROP_HIT - DROP_OUT, 0, 0.6);
    // The chords return with the hit; the beat waits for the next bar.
    section_hit(song, DROP_HIT, 1.1);
    add(song, INS_KICK, DROP_HIT, 0.5, 29, 1.0);
    double next_bar = std::ceil(DROP_HIT / 4.0) * 4.0;
    pads(song, PROG_MAIN, 1, DROP_HIT, next_bar, 0.5, 0.75, 0.75);
    full_groove(song, rng, next_bar, BREAKDOWN, 0.9, 1);

    // Breakdown: no kick, soft lead, a roll back into the climax.
    section_hit(song, BREAKDOWN, 0.6);
    pads(song, PROG_MAIN, 1, BREAKDOWN, CLIMAX, 0.55, 0.35, 0.8);
    arpeggio(song, PROG_MAIN, 1, BREAKDOWN, CLIMAX, 0.45, 0.3, 0.9, 0);
    melody(song, THEME, sizeof(THEME) / sizeof(THEME[0]), BREAKDOWN, CLIMAX - 16.0, 0.7, 0.3, 0.5);
    for (double b = BREAKDOWN; b < CLIMAX; b += 4.0) add(song, INS_BASS, b, 3.8, chord_at(PROG_MAIN, b, 1).bass, 0.7, 0.0, 0.15);
    hats(song, rng, BREAKDOWN + 32.0, CLIMAX, 0.45, 0.0);
    add(song, INS_RISER, CLIMAX - 16.0, 16.0, 0, 0.55);
    snare_roll(song, CLIMAX - 8.0, CLIMAX, 0.25, 0.85);

    section_hit(song, CLIMAX, 1.1);
    full_groove(song, rng, CLIMAX, CALM, 1.0, 1);
}

static void compose_ending(Song* song)
{
    // Calm: one chord and a bell. Then the heartbeat of the opening returns
    // under the slow chords while the picture fades to black.
    for (int k = 0; k < 4; k++) add(song, INS_PAD, CALM, ENDING - CALM, AM.tones[k], 0.6, 0.0, 0.45, 0.35);
    add(song, INS_BELL, CALM, 1, 81, 0.45, -0.4, 0.5);
    add(song, INS_BELL, CALM + 3.0, 1, 76, 0.35, 0.4, 0.5);
    // The slow chords come home to A minor for the last two bars of the fade.
    const double home = SILENT - 16.0;
    pads(song, PROG_OPENING, 2, ENDING, home, 0.6, 0.35, 0.25);
    for (int k = 0; k < 4; k++) add(song, INS_PAD, home, SILENT - 2.0 - home, AM.tones[k], 0.6 * (k == 3 ? 0.6 : 1.0), 0.0, 0.25, 0.2);
    for (double b = ENDING; b < SILENT - 2.0; b += 1.0)
        add(song, INS_PULSE, b, 0.3, (b < home ? chord_at(PROG_OPENING, b, 2).bass : AM.bass) + 12, 0.5, 0.0, 0.3);
    for (int i = 0; i < 6; i++) {
        const MelodyNote& m = OPENING_BELLS[i];
        add(song, INS_BELL, ENDING + m.beat, 1, m.pitch, 0.4, (i % 2) ? 0.6 : -0.6, 0.3);
    }
}

// A pad tone that the next chord keeps is held instead of struck again, as a
// player would: the voicing glides and the common tones do not pulse.
static void tie_pad_notes(Song* song)
{
    std::vector<Event> kept;
    std::vector<size_t> last(128, (size_t)-1);
    for (const Event& e : song->events) {
        if (e.instrument == INS_PAD) {
            int key = (int)std::lround(e.note.pitch) & 127;
            size_t prev = last[key];
            if (prev != (size_t)-1) {
                Note& p = kept[prev].note;
                if (std::fabs(p.time + p.length - e.note.time) < 1e-6 && p.velocity == e.note.velocity) {
                    p.length += e.note.length;
                    p.tone1 = e.note.tone1;
                    continue;
                }
            }
            last[key] = kept.size();
        }
        kept.push_back(e);
    }
    song->events.swap(kept);
}

// Every kick and every impact makes the sustained parts step aside.
static void duck_all_kicks(const Song* song, Bus* bus)
{
    for (const Event& e : song->events)
        if (e.instrument == INS_KICK || e.instrument == INS_IMPACT) bus_duck_kick(bus, e.note.time, 0.6);
}

// ---------------------------------------------------------------- public functions
double beat_seconds(double beat) { return beat * 60.0 / SONG_BPM; }

double pattern_beat(double pattern) { return pattern * BEATS_PER_PATTERN; }

void compose_song(Song* song, double end_pattern)
{
    song->events.clear();
    song->end_beat = pattern_beat(end_pattern);
    Rng rng = {20261215u};
    compose_opening(song);
    compose_second_part(song, &rng);
    compose_flight(song, &rng);
    compose_breath(song);
    compose_finale(song, &rng);
    compose_ending(song);
    tie_pad_notes(song);
}

void play_song(const Song* song, Bus* bus)
{
    // Kick, sub and drums are dry and centred; sustained parts sit in the room
    // and step aside for each kick; plucks and the lead also echo on the beat.
    static const Channel CHANNELS[INS_COUNT] = {
        /* kick   */ {0.70f, 0.00f, 0.00f, 0.0f},
        /* snare  */ {0.50f, 0.18f, 0.00f, 0.0f},
        /* clap   */ {0.55f, 0.22f, 0.00f, 0.0f},
        /* hat    */ {0.38f, 0.05f, 0.00f, 0.0f},
        /* crash  */ {0.30f, 0.10f, 0.00f, 0.0f},
        /* impact */ {0.60f, 0.25f, 0.00f, 0.0f},
        /* perc   */ {0.35f, 0.15f, 0.20f, 0.3f},
        /* bass   */ {0.36f, 0.00f, 0.00f, 1.0f},
        /* pulse  */ {0.30f, 0.10f, 0.00f, 0.0f},
        /* pad    */ {0.26f, 0.30f, 0.00f, 0.8f},
        /* pluck  */ {0.26f, 0.20f, 0.35f, 0.6f},
        /* lead   */ {0.42f, 0.25f, 0.25f, 0.5f},
        /* bell   */ {0.30f, 0.45f, 0.45f, 0.0f},
        /* riser  */ {0.30f, 0.30f, 0.00f, 0.0f},
        /* swell  */ {0.30f, 0.20f, 0.00f, 0.0f},
    };
    typedef void (*Player)(Bus*, const Channel&, const Note&);
    static const Player PLAYERS[INS_COUNT] = {
        play_kick, play_snare, play_clap, play_hat, play_crash, play_impact, play_perc,
        play_bass, play_pulse, play_pad, play_pluck, play_lead, play_bell, play_riser, play_swell,
    };
    duck_all_kicks(song, bus);
    for (const Event& e : song->events) PLAYERS[e.instrument](bus, CHANNELS[e.instrument], e.note);
}
