// Video export: the production rendered offline, frame by frame from the frame
// counter, into one file with its soundtrack. The picture of frame n is the one
// capture writes at song time n / fps; an encoder thread behind a short queue
// converts, encodes and writes while the next frame renders. The file is made,
// tagged and finished as every export file is (core/export_file.h); its formats
// are those of core/export_format.h, its audio comes from core/soundtrack_writer.h.
// The video stream's timestamps start at 0 in every file, in steps of 1 / N s.
#pragma once

#include <cstddef>
#include <cstdint>

struct Options;

// ---------------------------------------------------------------- constants
inline constexpr int VIDEO_QUEUE_FRAMES = 3;   // rendered frames waiting for the encoder at most

// ---------------------------------------------------------------- records
struct VideoSettings {
    const char* path;       // the final file; written as path.part and renamed once complete
    int fps;                // frames per second, 1..240
    const char* codec;      // h264, ffv1, av1, vp9
    int crf;                // constant quality; -1 for ffv1, which has none
    int no_audio;           // 1: a video stream only (a piece)
    int width, height;      // picture size
    int64_t first_frame;    // first frame of the range at fps
    int64_t end_frame;      // one past the last, already cut at the song's end
};

// ---------------------------------------------------------------- export
int video_settings(const Options* options, VideoSettings* settings, char* error, size_t error_size);   // from the settled options, the format's defaults filled in: 0, or 2 with one line when container, codec, quality and size do not fit
int video_prepare(const VideoSettings* settings);   // before loading: path.part can be written and is this run's alone; 1, or 0 after a report
int video_run(const VideoSettings* settings);       // after precalculate: 0; 1 after a report; 128 + signal when interrupted
