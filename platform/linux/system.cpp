// Linux's side of platform/system.h: POSIX files and flock, signals as quit
// requests, and a message box shown by a child process that a quit can end.
#include "platform/system.h"

#include "platform/base.h"

#include <SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr int BOX_POLL_MS = 20;   // how often a shown box checks for a quit request
static constexpr size_t NAME_SHOWN = 40;  // bytes of a name too long to hold that a message shows

const char* const SYSTEM_SEPARATORS = "/";
const char SYSTEM_SEPARATOR = '/';
const int SYSTEM_DATA_UNDER_SHARE = 1;

// ---------------------------------------------------------------- internal helpers
// Runs inside a signal handler: lock-free atomic stores are all it may do.
static void on_quit_signal(int number)
{
    quit_signal.store(number);
    quit_requests.fetch_add(1);
}

// ---------------------------------------------------------------- public functions: files
// Linux takes a name's bytes as they are: UTF-8 or not, the C library's calls serve.
FILE* system_open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

int system_remove_file(const char* path) { return std::remove(path); }

FileKind system_file_kind(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0) return FILE_KIND_NONE;
    if (S_ISREG(info.st_mode)) return FILE_KIND_REGULAR;
    if (S_ISDIR(info.st_mode)) return FILE_KIND_FOLDER;
    if (S_ISFIFO(info.st_mode)) return FILE_KIND_FIFO;
    return FILE_KIND_OTHER;
}

long long system_file_size(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) ? (long long)info.st_size : -1;
}

int system_same_file(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

intptr_t system_lock_file(const char* path, int* busy, std::string* reason)
{
    *busy = 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    // flock belongs to the open file, not the process: a run that dies loses it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        close(fd);
        *busy = code == EWOULDBLOCK;
        *reason = std::string("cannot lock it: ") + std::strerror(code);
        return -1;
    }
    return fd;
}

void system_unlock_file(intptr_t handle)
{
    if (handle >= 0) close((int)handle);
}

int system_replace_file(const char* from, const char* to, std::string* reason)
{
    if (std::rename(from, to) == 0) return 1;
    *reason = std::strerror(errno);
    return 0;
}

int system_folder_writable(const char* dir, std::string* reason)
{
    if (access(dir, W_OK | X_OK) == 0) return 1;
    *reason = std::strerror(errno);
    return 0;
}

int system_name_fits(const char* path, std::string* reason)
{
    // Linux itself takes any bytes but '/' and the end; the file systems it mounts
    // hold names of 255 bytes at most, and refuse a longer one only when it is made.
    const char* name = path;
    for (const char* at = path;; at++) {
        if (*at != '/' && *at != 0) continue;
        size_t length = size_t(at - name);
        if (length > SYSTEM_NAME_MAX) {
            size_t shown = NAME_SHOWN;
            while (shown > 0 && (static_cast<unsigned char>(name[shown]) & 0xC0) == 0x80) shown--;   // where a character starts
            *reason = "the name \"" + std::string(name, shown) + "...\" is " + std::to_string(length) +
                      " bytes long; a name in a folder holds at most " + std::to_string(SYSTEM_NAME_MAX) + " (" +
                      std::strerror(ENAMETOOLONG) + ")";
            return 0;
        }
        if (*at == 0) return 1;
        name = at + 1;
    }
}

// A rename replaces a file that other programs hold open: they keep reading the
// old bytes, and the name goes to the new file.
int system_file_replaceable(const char*, int* in_use, std::string*)
{
    *in_use = 0;
    return 1;
}

int system_move_file_new(const char* from, const char* to, int* taken, std::string* reason)
{
    *taken = 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
    int code = errno;
    // File systems that cannot rename without replacing still link without it.
    if (code == EINVAL || code == ENOSYS) {
        if (link(from, to) == 0) {
            unlink(from);
            return 1;
        }
        code = errno;
    }
    *taken = code == EEXIST;
    *reason = std::strerror(code);
    return 0;
}

std::string system_error_text(int code) { return std::strerror(code); }

// ---------------------------------------------------------------- public functions: the process
// A Linux program shares its starter's terminal from the start.
void system_console_start() {}

void system_install_quit_requests()
{
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal stops a run as SIGTERM does, unless the run was started to
    // outlive it (nohup leaves SIGHUP ignored).
    struct sigaction hangup = {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
}

const char* system_offscreen_video_driver() { return "offscreen"; }

void system_set_env(const char* name, const char* value, int replace) { setenv(name, value, replace); }

int system_get_env(const char* name, std::string* value)
{
    const char* text = std::getenv(name);
    if (!text) return 0;
    *value = text;
    return 1;
}

int system_stderr_is_terminal() { return isatty(STDERR_FILENO); }

int system_stdout_pending() { return __fpending(stdout) != 0; }

void system_show_box(BoxKind kind, const char* title, const char* text)
{
    Uint32 flags = kind == BOX_ERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
    // The box is shown by a child of its own process group while this process
    // waits for it and for a quit request: SDL's box waits for the viewer alone,
    // and a quit signal must end the run while it is up. On a quit the whole
    // group goes (SDL may show the box from a child of its own).
    pid_t box = fork();
    if (box < 0) {
        SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
        return;
    }
    if (box == 0) {
        setpgid(0, 0);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
        _exit(0);
    }
    setpgid(box, box);
    int status = 0;
    while (waitpid(box, &status, WNOHANG) == 0) {
        if (quit_requests.load()) {
            kill(-box, SIGTERM);
            waitpid(box, &status, 0);
            return;
        }
        SDL_Delay(BOX_POLL_MS);
    }
}

// A closed standard error is the one way a Linux program's text reaches nobody: a
// desktop's launcher hands it a log of its own.
int system_stderr_reaches_someone() { return fcntl(STDERR_FILENO, F_GETFD) != -1; }

// Linux's manual and shells name a variable by its name alone.
std::string system_variable_shown(const char* name) { return name; }

// A terminal takes the UTF-8 bytes as they are.
void system_write_text(FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }
