// Files and folders: reading a whole file into memory, the fatal "error opening
// file" family that loaders share, making an output folder with its reason, and
// std::filesystem's paths to and from the program's UTF-8 text.
#pragma once

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>

// ---------------------------------------------------------------- functions
// A path built from a char string is read in the ANSI code page on Windows; these
// read and write UTF-8 on every system.
std::filesystem::path utf8_path(const char* text);            // the path that UTF-8 text names
std::string path_text(const std::filesystem::path& path);     // a path as UTF-8 text
std::string path_join(const std::string& folder, const char* name);   // folder and name joined by this system's separator, name's own '/' turned into it; name alone for an empty folder
std::string path_shown(const char* dir);                      // a folder as messages name it: the working folder (".", empty or null) by its whole path, any other as given
// Why a file cannot be read, just after an open or read of it failed (errno still
// set): the words a user needs, such as "No such file or directory", "a folder, not a
// file" or, for a file another program holds on Windows, "in use by another program".
std::string unreadable_reason();
uint8_t* read_whole_file(const char* path, long* size, int* opened);   // whole file (a pipe to its end), or null (opened tells why); reports nothing
uint8_t* load_file(const char* path, long* size);             // whole file; fatal "error opening file: PATH: REASON" (a folder says so)
long file_size(const char* path);                             // bytes; the same message on failure
FILE* open_file_or_fail(const char* path);                    // opened "rb"; the same message on failure
int make_folder(const char* dir, std::string* reason);        // dir and its parents exist as a folder: 1, else 0 and the reason
int output_folder_ready(const char* dir, const char* longest_name, std::string* reason);   // made, writable, and dir/longest_name fits a path: 1, else 0 and the reason
