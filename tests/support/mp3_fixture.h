// Small MP3 files made at test time with libmp3lame: constant bit rate, with the
// encoder's gapless tag, so the decoder knows the exact first and last sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes `seconds` of a deterministic test signal (a sweep plus noise, different
// on each channel, so every stretch of it is unlike every other) at 44100 Hz.
// kbps 0 encodes with variable bit rate instead.
std::vector<uint8_t> mp3_fixture_encode(double seconds, int channels = 2, int kbps = 128);

// The same, written to a file under a per-process temporary folder; returns its path.
std::string mp3_fixture_file(const std::string& name, double seconds, int channels = 2, int kbps = 128);

// A path in that folder for a test to write itself (or to leave missing); the
// folder exists, the file is not touched.
std::string fixture_file_path(const std::string& name);

// Writes arbitrary bytes to a file in that folder (broken inputs); returns its path.
std::string fixture_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes);
