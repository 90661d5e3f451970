// The instruments of the soundtrack: one free function per sound, each playing
// a single note into the mix bus. A note carries everything a voice needs, so a
// voice keeps its state on the stack and notes never influence each other.
#pragma once

#include <cstddef>
#include <vector>

// ---------------------------------------------------------------- records
struct Note {
    double time;       // start, seconds from the beginning of the song
    double length;     // gate length in seconds (the release rings on after it)
    double pitch;      // MIDI note number (fractions allowed)
    double velocity;   // 0..1, loudness of the note
    double pan;        // -1 left .. 1 right
    double tone0;      // brightness 0..1 at note on (filter opening)
    double tone1;      // brightness 0..1 at the end of the gate, for sweeps
};

struct Channel {
    float gain;        // dry level into the mix
    float reverb;      // send level into the room
    float echo;        // send level into the tempo delay
    float ducked;      // 0..1, how much the kick pushes this channel down
};

struct Bus {
    std::vector<float> left, right;   // dry stereo mix
    std::vector<float> reverb;        // mono send into the room
    std::vector<float> echo;          // mono send into the delay
    std::vector<float> duck;          // gain curve drawn by the kicks, 1 = untouched
};

// ---------------------------------------------------------------- the bus
void bus_init(Bus* bus, size_t frames);                               // silent bus of that length
void bus_duck_kick(Bus* bus, double time, double depth);              // carve the ducking dip of one kick

// ---------------------------------------------------------------- drums
void play_kick(Bus* bus, const Channel& ch, const Note& n);     // pitched sine thump with a click
void play_snare(Bus* bus, const Channel& ch, const Note& n);    // tuned body plus band-passed noise
void play_clap(Bus* bus, const Channel& ch, const Note& n);     // three quick noise bursts and a tail
void play_hat(Bus* bus, const Channel& ch, const Note& n);      // high-passed noise; length sets open/closed
void play_crash(Bus* bus, const Channel& ch, const Note& n);    // long wide noise wash
void play_impact(Bus* bus, const Channel& ch, const Note& n);   // falling sub boom for section hits
void play_perc(Bus* bus, const Channel& ch, const Note& n);     // short pitched tom for fills

// ---------------------------------------------------------------- tonal voices
void play_bass(Bus* bus, const Channel& ch, const Note& n);     // detuned saws and sub through a low-pass
void play_pulse(Bus* bus, const Channel& ch, const Note& n);    // soft rounded heartbeat tone
void play_pad(Bus* bus, const Channel& ch, const Note& n);      // slow wide supersaw chord tone
void play_pluck(Bus* bus, const Channel& ch, const Note& n);    // short filtered saw/square for arpeggios
void play_lead(Bus* bus, const Channel& ch, const Note& n);     // singing detuned saw lead with vibrato
void play_bell(Bus* bus, const Channel& ch, const Note& n);     // two-operator FM bell

// ---------------------------------------------------------------- effects
void play_riser(Bus* bus, const Channel& ch, const Note& n);    // noise sweep that rises over the gate
void play_swell(Bus* bus, const Channel& ch, const Note& n);    // reversed cymbal: grows and stops dead
