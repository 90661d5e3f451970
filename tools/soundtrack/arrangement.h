// The song itself: sections laid out on the picture's timeline, the chords,
// the drum and bass patterns and the melodies, turned into a list of notes and
// played into the mix bus. Positions are counted in beats of 130 per minute;
// a pattern of the picture is 16 beats.
#pragma once

#include "instruments.h"

#include <vector>

// ---------------------------------------------------------------- constants
inline constexpr double SONG_BPM = 130.0;              // tempo shared with the picture's clock
inline constexpr double BEATS_PER_PATTERN = 16.0;      // one pattern of the picture
inline constexpr double SONG_PATTERNS = 66.0;          // the stream ends here, after the picture is black

// ---------------------------------------------------------------- records
enum Instrument {
    INS_KICK, INS_SNARE, INS_CLAP, INS_HAT, INS_CRASH, INS_IMPACT, INS_PERC,
    INS_BASS, INS_PULSE, INS_PAD, INS_PLUCK, INS_LEAD, INS_BELL, INS_RISER, INS_SWELL,
    INS_COUNT
};

struct Event { int instrument; Note note; };   // one note of one instrument

struct Song {
    std::vector<Event> events;   // every note, in the order it was written
    double end_beat;             // where rendering stops (short test renders end early)
};

// ---------------------------------------------------------------- functions
double beat_seconds(double beat);                  // song time of a beat position
double pattern_beat(double pattern);               // beat position of a pattern position
void compose_song(Song* song, double end_pattern); // the whole arrangement, cut at end_pattern
void play_song(const Song* song, Bus* bus);        // ducking curve, then every note into the bus
