// MP3 encoding of the finished soundtrack: constant bit rate, so the player can
// seek to the sample, with the gapless information tag in the first frame.
#pragma once

#include <vector>

struct Stereo;

// ---------------------------------------------------------------- constants
inline constexpr int MP3_KBPS = 256;   // constant bit rate of the stream

// ---------------------------------------------------------------- functions
int encode_mp3(const Stereo& s, std::vector<unsigned char>* mp3);   // 0 on success, -1 on encoder failure
int write_file_atomic(const char* path, const std::vector<unsigned char>& bytes);   // 0 on success; never leaves half a file
