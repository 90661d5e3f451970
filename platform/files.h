// Files and folders: reading a whole file into memory, the fatal "error opening
// file" family that loaders share, and making an output folder with its reason.
#pragma once

#include <cstdio>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- functions
// Why a file cannot be read, just after an open or read of it failed (errno still
// set): the words a user needs, such as "No such file or directory" or "a folder, not a file".
std::string unreadable_reason();
uint8_t* read_whole_file(const char* path, long* size, int* opened);   // whole file (a pipe to its end), or null (opened tells why); reports nothing
uint8_t* load_file(const char* path, long* size);             // whole file; fatal "error opening file: PATH: REASON" (a folder says so)
long file_size(const char* path);                             // bytes; the same message on failure
FILE* open_file_or_fail(const char* path);                    // opened "rb"; the same message on failure
int make_folder(const char* dir, std::string* reason);        // dir and its parents exist as a folder: 1, else 0 and the reason
int output_folder_ready(const char* dir, const char* longest_name, std::string* reason);   // made, writable, and dir/longest_name fits a path: 1, else 0 and the reason
