// Soundtrack writer: the soundtrack of a frame range, encoded as the audio stream
// of an export file (the video export, a join of pieces). Add it to an output
// before the header is written, write it in step with the video, then finish it:
//   SoundtrackWriter s;
//   soundtrack_add(&s, out, SOUNDTRACK_PATH, A, B, N, error, size);
//   export_start(out, ...);
//   for each frame n (or now and then): soundtrack_write_until(&s, n + 1, ...);
//   soundtrack_finish(&s, B, ...);   export_finish(out, ...);   soundtrack_close(&s);
// Its samples are the decoder's samples [A x 44100 / N, B x 44100 / N) (rounded
// down), so consecutive ranges meet without a gap.
#pragma once

#include "music/music.h"

#include <cstddef>
#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

// ---------------------------------------------------------------- records
struct SoundtrackWriter {
    AVFormatContext* out;    // the output it writes into (not owned)
    AVCodecContext* codec;   // the audio encoder; null until added
    AVStream* stream;        // its stream in out
    SwrContext* convert;     // 44100 Hz 16-bit stereo to the encoder's format and rate
    AVAudioFifo* fifo;       // converted samples waiting for a whole encoder frame
    AVFrame* frame;          // one encoder frame
    AVPacket* packet;        // encoder output
    uint8_t* mp3;            // the soundtrack file in memory
    Mp3Stream decoder;       // reading it
    int fps;                 // frames per second of the range
    int64_t first_frame;     // the range, frames at fps
    int64_t end_frame;       // one past its last frame
    int64_t first_sample;    // decoder sample of the range's first frame
    int64_t read_samples;    // decoder samples taken so far from first_sample on
    int64_t sent_samples;    // encoder samples handed to the encoder so far
    int64_t pts_offset;      // added to sent_samples for the encoder's pts (the delay, where the container takes it off)
};

// ---------------------------------------------------------------- functions
int soundtrack_add(SoundtrackWriter* track, AVFormatContext* out, const char* mp3_path, int64_t first_frame, int64_t end_frame, int fps, char* error, size_t error_size);   // stream added before the header (the container's audio codec); 1, or 0 with the reason
int soundtrack_write_until(SoundtrackWriter* track, int64_t frame, char* error, size_t error_size);   // audio before frame's start written; 1, or 0 with the reason
int soundtrack_finish(SoundtrackWriter* track, int64_t end_frame, char* error, size_t error_size);    // the rest up to end_frame (cut there), encoder drained; 1, or 0
void soundtrack_close(SoundtrackWriter* track);   // releases everything but the output
