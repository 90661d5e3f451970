// Reading video files back in tests with libavformat and libavcodec, independently
// of the production's writer: the container's tags, each stream's codec and colour
// tags, every decoded picture with its time, and the audio as 16-bit samples.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------- records
struct ProbedVideo {
    std::string error;                          // empty when the file opened and decoded
    std::string format;                         // the demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm")
    std::map<std::string, std::string> tags;    // format-level metadata, names in small letters
    int video_streams = 0, audio_streams = 0, other_streams = 0;
    // video
    std::string video_codec;                    // "h264", "ffv1", "av1", "vp9"
    int width = 0, height = 0;
    std::string pixel_format;                   // as decoded: "yuv420p", "bgr0", ...
    int primaries = 0, transfer = 0, matrix = 0, range = 0;   // AVColorPrimaries, ...Transfer..., AVColorSpace, AVColorRange
    std::vector<double> frame_seconds;          // each decoded picture's time, in output order
    std::vector<int> key_frames;                // 1 for each picture that is a key frame
    std::vector<std::vector<uint8_t>> pictures; // with decode_pictures: RGB top row first for RGB formats, else the planes packed (Y, then U, then V)
    // audio
    std::string audio_codec;                    // "aac", "flac", "opus"
    int sample_rate = 0, channels = 0;
    std::vector<int16_t> samples;               // with decode_audio: interleaved, after the stream's declared delay is dropped
};

// ---------------------------------------------------------------- functions
ProbedVideo video_probe(const std::string& path, bool decode_pictures, bool decode_audio);
// The RGB picture (top row first) in BT.709 limited-range 4:2:0 planes, as an export converts it.
std::vector<uint8_t> video_probe_rgb_to_yuv420(const std::vector<uint8_t>& rgb, int width, int height);
double video_probe_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);   // over all bytes; inf when equal
