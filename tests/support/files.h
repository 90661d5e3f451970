// Files in tests: a fresh folder for each test, and reading back what the
// production writes (whole files, little-endian header fields, BMP rows in the
// standard layout, PNG pictures) independently of its own writers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// ---------------------------------------------------------------- records
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;       // packed red, green, blue; empty when the file could not be read
    std::vector<uint8_t> padding;   // BMP only: every padding byte of every row
};

// A test with an empty folder of its own, `dir`, removed again after the test.
class FolderTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override;      // under the temporary folder, named after the suite and the process
    void TearDown() override;   // removes it with everything in it
};

// ---------------------------------------------------------------- bytes
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path);   // the whole file; empty when unreadable
std::vector<std::string> files_in(const std::filesystem::path& dir);   // the names in a folder, sorted; empty when it is missing
// A data root at `root` whose every file links to the one under `from` (its data
// and glsl folders), so that a test can take away or spoil one file alone.
void link_data_root(const std::filesystem::path& from, const std::filesystem::path& root);
// A data root of links to the build's data, made anew under the temporary folder,
// whose soundtrack is one byte: a run fails on it once its window is open. The
// caller removes it.
std::filesystem::path data_root_without_soundtrack(const std::string& name);
// Puts a named pipe in place of one file of a linked data root (`relative` as in
// "data/plasma.jpg") and returns the file's bytes: a run that reads it waits until
// the test writes them (see SignalPoint).
std::vector<uint8_t> hold_data_file(const std::filesystem::path& root, const std::string& relative);
uint32_t le_u32(const std::vector<uint8_t>& bytes, size_t at);             // little-endian field at a byte offset
uint16_t le_u16(const std::vector<uint8_t>& bytes, size_t at);             // the same, two bytes

// ---------------------------------------------------------------- pictures
RgbImage bmp_decode(const std::vector<uint8_t>& file);         // 24-bit rows padded to 4 bytes, bottom first as stored
RgbImage png_decode_file(const std::filesystem::path& path);   // as RGB, top row first
std::vector<uint8_t> rgb_rows_reversed(const RgbImage& image);   // its rows in the other order (BMP against PNG)
