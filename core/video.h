// Video export: the production rendered offline, frame by frame from the frame
// counter, into one file with its soundtrack. The picture of frame n is the one
// capture writes at song time n / fps; an encoder thread behind a short queue
// converts, encodes and writes while the next frame renders.
//
// Every export carries two format-level tags so that pieces of one export can be
// checked before they are joined (Matroska stores tag names in capitals; read
// them with av_dict_get, which ignores case by default):
//   driftglow_range    "A:B@N"  frames A up to B-1 at N frames a second (the range
//                      asked for; after an interrupt the file holds fewer frames,
//                      and the exit status says so)
//   driftglow_settings "codec=h264 crf=18 size=320x180 pix_fmt=yuv420p time_base=1/25"
//                      identical for every piece of one export (codec, quality,
//                      size, pixel format, encoder time base)
// The video stream's timestamps start at 0 in every file, in steps of 1 / N s.
//
// The soundtrack part stands alone for other writers (a join of pieces): add it to
// an output before the header is written, write it in step with the video, then
// finish it:
//   VideoSoundtrack s;
//   video_add_soundtrack(&s, out, SOUNDTRACK_PATH, A, B, N, error, size);
//   avformat_write_header(out, ...);
//   for each frame n (or now and then): video_soundtrack_write_until(&s, n + 1, ...);
//   video_soundtrack_finish(&s, B, ...);   av_write_trailer(out);   video_soundtrack_close(&s);
// Its samples are the decoder's samples [A x 44100 / N, B x 44100 / N) (rounded
// down), so consecutive ranges meet without a gap; the encoder's delay is declared
// in the stream, so players start sound and picture together.
#pragma once

#include "music/music.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

// ---------------------------------------------------------------- constants
inline constexpr int VIDEO_QUEUE_FRAMES = 3;   // rendered frames waiting for the encoder at most
inline constexpr const char* VIDEO_RANGE_TAG = "driftglow_range";
inline constexpr const char* VIDEO_SETTINGS_TAG = "driftglow_settings";
inline constexpr int VIDEO_DEFAULT_WIDTH = 1920;
inline constexpr int VIDEO_DEFAULT_HEIGHT = 1080;

// ---------------------------------------------------------------- records
struct VideoSettings {
    const char* path;       // the final file; written as path.part and renamed once complete
    int fps;                // frames per second, 1..240
    const char* codec;      // h264, ffv1, av1, vp9; null: the container's default
    int crf;                // constant quality; -1: the codec's default
    int no_audio;           // 1: a video stream only (a piece)
    int width, height;      // picture size
    int64_t first_frame;    // first frame of the range at fps
    int64_t end_frame;      // one past the last, already cut at the song's end
};

struct VideoSoundtrack {
    AVFormatContext* out;    // the output it writes into (not owned)
    AVCodecContext* codec;   // the audio encoder
    AVStream* stream;        // its stream in out
    SwrContext* convert;     // 44100 Hz 16-bit stereo to the encoder's format and rate
    AVAudioFifo* fifo;       // converted samples waiting for a whole encoder frame
    AVFrame* frame;          // one encoder frame
    AVPacket* packet;        // encoder output
    uint8_t* mp3;            // the soundtrack file in memory
    Mp3Stream decoder;       // reading it
    int fps;                 // frames per second of the range
    int64_t first_frame;     // the range, frames at fps
    int64_t end_frame;
    int64_t first_sample;    // decoder sample of the range's first frame
    int64_t read_samples;    // decoder samples taken so far from first_sample on
    int64_t sent_samples;    // encoder samples handed to the encoder so far
    int64_t pts_offset;      // added to sent_samples for the encoder's pts (the delay, where the container takes it off)
};

// ---------------------------------------------------------------- export
int video_check(VideoSettings* settings, char* error, size_t error_size);   // container, codec, quality, size fit; fills in the codec; 0, or 2 with one line
int video_prepare(const VideoSettings* settings);   // before loading: path.part can be written; 1, or 0 after a report
int video_run(const VideoSettings* settings);       // after precalculate: 0; 1 after a report; 128 + signal when interrupted
const char* video_container_for(const char* path, const char* codec);   // the muxer for path's extension if it holds codec (h264, ffv1, ...), else null
AVDictionary* video_muxer_options(const AVFormatContext* out);   // what avformat_write_header needs for our files (MP4: index in front, our tags kept)

// ---------------------------------------------------------------- messages (shared with other writers)
void video_set_error(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));   // one line into the caller's buffer
std::string video_av_reason(int code);   // FFmpeg's words for an error code

// ---------------------------------------------------------------- soundtrack (usable by any writer)
const char* video_audio_encoder_for(const AVFormatContext* out);   // aac (mp4), flac (matroska), libopus (webm)
int video_add_soundtrack(VideoSoundtrack* track, AVFormatContext* out, const char* mp3_path, int64_t first_frame, int64_t end_frame, int fps, char* error, size_t error_size);   // stream added before the header; 1, or 0 with the reason
int video_soundtrack_write_until(VideoSoundtrack* track, int64_t frame, char* error, size_t error_size);   // audio before frame's start written; 1, or 0 with the reason
int video_soundtrack_finish(VideoSoundtrack* track, int64_t end_frame, char* error, size_t error_size);    // the rest up to end_frame (cut there), encoder drained; 1, or 0
void video_soundtrack_close(VideoSoundtrack* track);   // releases everything but the output
