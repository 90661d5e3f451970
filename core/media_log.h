// FFmpeg's own messages, routed through the program's reports instead of printed
// raw: an error becomes a warning that names the file it is about; what FFmpeg
// tells at any lower level (statistics, a queue flushed at the end) is dropped,
// and so is everything once a quit was asked for, when a read cut short fails on
// purpose about a file that is sound.
#pragma once

#include <string>

// ---------------------------------------------------------------- functions
void media_log_route();                              // from the start of the run: every FFmpeg message goes through here
void media_log_set_file(const std::string& path);   // the file being written, named by messages whose context names none (set before any encoder thread starts)
