// Shots: the complete frames at chosen song positions, written as PNG files, so
// any moment of the production can be reviewed without playing the song.
#pragma once

int shots_run(const char* dir, const float* positions, int count);   // after precalculate; 0, or 1 after a report
int write_png_rgb(const char* path, const unsigned char* rgb_rows_bottom_first, int width, int height);   // 1 on success
