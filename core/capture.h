// Capture: frame-exact output. Frame n shows the song at n x 40 ms, from the frame
// counter alone (no sound device), and is written as an uncompressed 24-bit BMP
// "kro%05i.bmp" (rows padded to 4 bytes as BMP requires; no padding for widths
// that are a multiple of 4). The capture run draws capture_frame once per turn of
// the main loop in place of the live timeline_frame.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int CAPTURE_FRAME_MS = 40;
inline constexpr int BMP_HEADER_SIZE = 54;

// ---------------------------------------------------------------- capture run
int capture_prepare(const char* dir, int first_frame, int end_frame);   // counters at first_frame, a quit after end_frame - 1 (-1: none); dir created; 0 after a report
void capture_preroll();                                             // before the first frame: rebuild the volume feed a run from 0 would hold; the progress line starts
void capture_frame();                                               // one frame at the next capture step into the back buffer and its file
float capture_clock();                                              // the next frame's position (n x 40 ms); counts it as begun
void capture_finish();                                              // ends the progress line on a terminal, if one is open
int capture_result();                                               // after the run: 0 when every frame of the range was written; else 128 + the quit signal's number, after a line that says where it stopped and which files the folder holds
int32_t capture_take_frame();                                       // the frame the clock shows next; counts it as begun
int32_t capture_next_frame();                                       // frames begun so far
int32_t capture_next_file_index();                                  // number in the next file name

// ---------------------------------------------------------------- files
void save_frame_bmp();                                              // read the back buffer, write the next file
int write_bmp(const char* path, const uint8_t* rgb_rows_bottom_first, int width, int height);   // 1 on success
void bmp_header(uint8_t header[BMP_HEADER_SIZE], int width, int height);   // the 54 header bytes
