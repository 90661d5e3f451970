// Shots: the complete frames at chosen song positions, written as PNG files, so
// any moment of the production can be reviewed without playing the song.
#pragma once

#include <string>

int shots_prepare(const char* dir, const float* positions, int count);   // before loading: the folder made and every name fits; 0 after a report
int shots_run(const char* dir, const float* positions, int count);   // after precalculate; 0 (also when a quit request stops it between shots), or 1 after a report
std::string shot_file_name(float position);   // "at_P.png", P to three decimals
int write_png_rgb(const char* path, const unsigned char* rgb_rows_bottom_first, int width, int height);   // 1 on success
