// The soundtrack stream and the song clock: the MP3 is read whole into memory,
// decoded with libmpg123 and played through an SDL audio device; every frame reads
// its song position in patterns from the samples actually heard.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- globals
extern float song_bpm;          // beats per minute, 130
extern float frozen_position;   // 0 while the clock runs, else the held position

// ---------------------------------------------------------------- options set before music_start
void music_configure(int mute, int headless, int av_offset_ms);   // silent output / dummy driver / picture delay

// ---------------------------------------------------------------- stream
void music_init(float bpm);                                   // audio back end; fatal with the reason on failure
void music_start(const char* path, float bpm, int loop);      // load, open, start playing
void music_stop();                                            // close the stream and the device
float song_position();                                        // patterns, from what is heard; frozen: sleep, seek, hold
void seek_pattern(float pattern);                             // ms = 16 p / bpm x 60000, truncated
void seek_milliseconds(int ms);                               // jump the stream there
int music_length_ms();                                        // length of the open stream

// ---------------------------------------------------------------- files
uint8_t* load_file(const char* path, long* size);             // whole file; fatal "error opening file: %s"
long file_size(const char* path);                             // bytes; the same message on failure
FILE* open_file_or_fail(const char* path);                    // opened "rb"; the same message on failure
