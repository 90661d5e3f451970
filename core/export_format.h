// Export formats: which containers the export writes (by the file's extension),
// which video codecs go into each, their quality scales and defaults, and the
// audio encoder each container carries. The one table of these rules, read by the
// video export when it checks and encodes and by the join when it names its output.
#pragma once

#include <cstddef>

// ---------------------------------------------------------------- records
struct FormatCodec {
    const char* name;       // --codec
    const char* encoder;    // libavcodec encoder
    int chroma_420;         // 1: yuv420p, limited range; 0: exact RGB
};

// ---------------------------------------------------------------- functions
int format_check(const char* path, const char** codec, int* crf, int width, int height, char* error, size_t error_size);   // container, codec, quality, size fit; fills in the codec and crf defaults; 0, or 2 with one line
const FormatCodec* format_codec(const char* name);   // the row of a --codec name, or null
const char* format_container_for(const char* path, const char* codec);   // the muxer for path's extension if it holds codec (h264, ffv1, ...), else null
const char* format_audio_encoder_for(const char* muxer);   // aac (mp4), flac (matroska), libopus (webm)
