// What differs between the operating systems the production runs on: opening,
// removing, the kinds, identity and locks of files, replacing a file by another,
// the environment, the quit requests
// that come from outside (signals on Linux, the console's Ctrl+C, Ctrl+Break and
// close on Windows), whether standard error is a terminal and whether it reaches
// anyone at all, and a message box that a quit request can end. One file per
// system implements it (platform/linux/, platform/windows/); the build picks one.
// Paths are UTF-8 on both.
#pragma once

// On Windows SDL's own main (SDL2main) starts the program: it reads the UTF-16
// command line and calls the program's main, which SDL's compiler flags rename
// to SDL_main; this declares it with the C linkage SDL2main calls. Elsewhere it
// changes nothing.
#include <SDL_main.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------- constants
// The quit requests by their POSIX signal numbers on every system: a run they
// stop exits with 128 + the number, so scripts read the same status everywhere.
inline constexpr int QUIT_SIGHUP = 1;     // the terminal went away (Linux)
inline constexpr int QUIT_SIGINT = 2;     // Ctrl+C (and Ctrl+Break on Windows)
inline constexpr int QUIT_SIGTERM = 15;   // asked to end (kill; the console window closed on Windows)
inline constexpr size_t SYSTEM_NAME_MAX = 255;    // bytes of one name in a folder that every system takes
inline constexpr size_t SYSTEM_PATH_MAX = 4096;   // bytes of a whole path, its end included

extern const char* const SYSTEM_SEPARATORS;      // the characters that end a folder's name in a path: "/" on Linux, "/\\" on Windows
extern const char SYSTEM_SEPARATOR;               // the one that joins a folder and a name: '/' on Linux, '\\' on Windows (a \\?\ path takes no other)
extern const int SYSTEM_DATA_UNDER_SHARE;        // 1 where an install keeps the data in share/driftglow beside bin/ and under the install prefix (Linux); 0 where it sits beside the program (Windows)

enum FileKind {
    FILE_KIND_NONE,      // nothing of that name (or it cannot be looked at)
    FILE_KIND_REGULAR,   // a file that holds bytes
    FILE_KIND_FOLDER,
    FILE_KIND_FIFO,      // a named pipe
    FILE_KIND_OTHER,     // a device or a socket
};

enum BoxKind { BOX_ERROR, BOX_WARNING };

// ---------------------------------------------------------------- files
FILE* system_open_file(const char* path, const char* mode);   // std::fopen's file for a UTF-8 path, or null with errno set
int system_remove_file(const char* path);                  // the file removed: 0, or -1 with errno set (as std::remove)
FileKind system_file_kind(const char* path);               // what path names, links followed
long long system_file_size(const char* path);              // bytes of a regular file, -1 when there is none
int system_same_file(const char* a, const char* b);        // 1 when both name one file (a link, a second name)
intptr_t system_lock_file(const char* path, int* busy, std::string* reason);   // path opened for writing (made when missing) and locked for this process alone: a handle, or -1 with busy 1 when another process holds it, else the reason
void system_unlock_file(intptr_t handle);                  // the lock let go and the handle closed (the file stays)
int system_replace_file(const char* from, const char* to, std::string* reason);   // from renamed to to, replacing a file there: 1, or 0 and the reason
int system_folder_writable(const char* dir, std::string* reason);   // a file can be made in dir: 1, or 0 and the reason
int system_name_fits(const char* path, std::string* reason);   // every name in path is one the file system can hold (its length; on Windows no device's name such as NUL or COM1): 1, or 0 and the reason naming it
int system_file_replaceable(const char* path, int* in_use, std::string* reason);   // the regular file at path can be replaced by a rename now: 1, or 0 with in_use 1 when another program holds it open, else the reason
int system_move_file_new(const char* from, const char* to, int* taken, std::string* reason);   // from renamed to to only where nothing has that name: 1, or 0 with taken 1 when to exists, else the reason
std::string system_error_text(int code);   // why a file call that just failed with errno code failed: the C library's words; on Windows, whose C library says EACCES for a file another program holds too, "in use by another program" then

// ---------------------------------------------------------------- the process
void system_console_start();                // standard output and error reach the console the program was started from (Windows' windows-subsystem program has none of its own), unless they were redirected
void system_install_quit_requests();        // outside quit requests raise quit_requests and set quit_signal (see QUIT_SIGINT)
const char* system_offscreen_video_driver();   // SDL's video driver for a run without a display, or null where hidden windows of the usual one serve
void system_set_env(const char* name, const char* value, int replace);   // an environment variable for this process and the libraries in it (replace 0: only when unset)
int system_get_env(const char* name, std::string* value);   // 1 and its value in UTF-8 when the variable is set, else 0
int system_stderr_is_terminal();            // 1 when a person reads standard error as it is written
int system_stdout_pending();                // 1 when standard output holds bytes not yet handed to the system
void system_show_box(BoxKind kind, const char* title, const char* text);   // a message box until the viewer closes it or a quit request comes
int system_stderr_reaches_someone();       // 1 when standard error goes somewhere (a console or terminal, a file, a pipe); on Windows asked after system_console_start
std::string system_variable_shown(const char* name);   // an environment variable as this system's messages name it: NAME on Linux, %NAME% on Windows
void system_write_text(FILE* stream, const std::string& text);   // UTF-8 text to standard output or error: at a Windows console as characters (the C library hands a console bytes, one at a time, in its code page), elsewhere the bytes as they are
