// Windows' side of platform/system.h: files through the wide calls (paths arrive
// as UTF-8), a lock far past the end of the unfinished file, the console's
// Ctrl+C, Ctrl+Break and close as quit requests, and a message box on a thread of
// its own so that a quit request is not held up by it.
#include "platform/system.h"

#include "platform/base.h"
#include "platform/windows/utf16.h"

#include <SDL.h>

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

// ---------------------------------------------------------------- constants
const char* const SYSTEM_SEPARATORS = "/\\";
const char SYSTEM_SEPARATOR = '\\';
const int SYSTEM_DATA_UNDER_SHARE = 0;

static constexpr int BOX_POLL_MS = 20;   // how often a shown box checks for a quit request
static constexpr size_t NAME_SHOWN = 40;  // characters of a name too long to hold that a message shows
// Windows' locks are mandatory for the bytes they cover: the lock sits on one
// byte no file reaches, so the muxer's own handle writes the file freely.
static constexpr DWORD LOCK_OFFSET_HIGH = 0x7fffffff;
static constexpr DWORD LOCK_OFFSET_LOW = 0xfffffffe;

// ---------------------------------------------------------------- records
// A box shown on its own thread; whichever of the box and the run ends last frees it.
struct ShownBox {
    BoxKind kind;
    std::string title;
    std::string text;
    std::atomic<int> closed;   // 1 once the viewer has closed it
};

// ---------------------------------------------------------------- internal helpers
static std::wstring wide(const char* text) { return utf16_from_utf8(text); }

static std::string narrow(const wchar_t* text, size_t length) { return utf8_from_utf16(text, int(length)); }

static std::string error_text(DWORD code) { return windows_error_text(code); }

static HANDLE open_existing(const char* path)
{
    // Backup semantics let a folder be opened too; no access is asked for.
    return CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The part of a name before its first dot, without the blanks Windows drops.
static std::string device_part(const std::string& name)
{
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base;
}

// Windows opens its devices under these names in every folder, whatever extension
// follows (NUL.mp4 is NUL), so a file cannot have one.
static int is_device_name(const std::wstring& name)
{
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    std::string base = device_part(narrow(name.data(), name.size()));
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : DEVICES)
        if (base == device) return 1;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' && base[3] <= '9';
}

// Runs on a thread the system starts for each console event.
static BOOL WINAPI on_console_event(DWORD event)
{
    int number = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? QUIT_SIGINT : QUIT_SIGTERM;
    quit_signal.store(number);
    quit_requests.fetch_add(1);
    // A closed console, a log-off or a shutdown ends the process once this
    // returns: the run gets the time Windows allows to finish its file instead.
    if (number == QUIT_SIGTERM) Sleep(INFINITE);
    return TRUE;
}

// Called as the box's thread activates a window: the box itself. It is made
// topmost there, as MB_TOPMOST asks; Wine leaves that flag unheeded.
static LRESULT CALLBACK on_box_thread_event(int code, WPARAM w, LPARAM l)
{
    if (code == HCBT_ACTIVATE) SetWindowPos((HWND)w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return CallNextHookEx(nullptr, code, w, l);
}

// Windows' own box, with no owner: Return and Escape close it, and it comes to
// the front above every window, the run's own full-screen one (topmost) included,
// which would otherwise hide it and leave the viewer a frozen picture.
static void show_box_on_thread(std::shared_ptr<ShownBox> box)
{
    UINT flags = MB_OK | (box->kind == BOX_ERROR ? MB_ICONERROR : MB_ICONWARNING) | MB_TOPMOST | MB_SETFOREGROUND;
    HHOOK hook = SetWindowsHookExW(WH_CBT, on_box_thread_event, nullptr, GetCurrentThreadId());
    MessageBoxW(nullptr, wide(box->text.c_str()).c_str(), wide(box->title.c_str()).c_str(), flags);
    if (hook) UnhookWindowsHookEx(hook);
    box->closed.store(1);
}

// ---------------------------------------------------------------- public functions: files
// The C library's narrow calls read a name in the ANSI code page, which cannot
// spell most names; its wide calls take every name Windows can hold.
FILE* system_open_file(const char* path, const char* mode) { return _wfopen(wide(path).c_str(), wide(mode).c_str()); }

int system_remove_file(const char* path) { return _wremove(wide(path).c_str()); }

// What path names (see system_file_kind).
static FileKind file_kind_of(const char* path)
{
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FILE_KIND_NONE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FILE_KIND_FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FILE_KIND_OTHER;
    HANDLE handle = open_existing(path);
    if (handle == INVALID_HANDLE_VALUE) return FILE_KIND_REGULAR;
    DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_PIPE ? FILE_KIND_FIFO : type == FILE_TYPE_CHAR ? FILE_KIND_OTHER : FILE_KIND_REGULAR;
}

// Windows' last error is left as it was: a caller looks at a path between an open
// that failed and the reason it gives (system_error_text).
FileKind system_file_kind(const char* path)
{
    DWORD last = GetLastError();
    FileKind kind = file_kind_of(path);
    SetLastError(last);
    return kind;
}

long long system_file_size(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return -1;
    return (long long)(((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow);
}

int system_same_file(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION first = {}, second = {};
    HANDLE one = open_existing(a);
    if (one == INVALID_HANDLE_VALUE) return 0;
    int known = GetFileInformationByHandle(one, &first);
    CloseHandle(one);
    HANDLE two = known ? open_existing(b) : INVALID_HANDLE_VALUE;
    if (two == INVALID_HANDLE_VALUE) return 0;
    known = GetFileInformationByHandle(two, &second);
    CloseHandle(two);
    return known && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

intptr_t system_lock_file(const char* path, int* busy, std::string* reason)
{
    *busy = 0;
    // Shared for reading, writing and deleting: the muxer opens the file again to
    // write it, and the finished file is renamed while this handle holds the lock.
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = error_text(GetLastError());
        return -1;
    }
    OVERLAPPED at = {};
    at.Offset = LOCK_OFFSET_LOW;
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD code = GetLastError();
        CloseHandle(handle);
        *busy = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
        *reason = "cannot lock it: " + error_text(code);
        return -1;
    }
    return (intptr_t)handle;
}

void system_unlock_file(intptr_t handle)
{
    // Closing the handle lets go of its locks.
    if (handle >= 0) CloseHandle((HANDLE)handle);
}

int system_replace_file(const char* from, const char* to, std::string* reason)
{
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    *reason = error_text(GetLastError());
    return 0;
}

int system_folder_writable(const char* dir, std::string* reason)
{
    // Windows has no permission bits to ask: a file made and gone again answers.
    std::string probe = std::string(dir) + "\\~driftglow-" + std::to_string(GetCurrentProcessId()) + ".probe";
    HANDLE handle = CreateFileW(wide(probe.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = error_text(GetLastError());
        return 0;
    }
    CloseHandle(handle);
    return 1;
}

int system_name_fits(const char* path, std::string* reason)
{
    std::wstring whole = wide(path);
    size_t at = 0;
    // A path given as \\?\ or \\.\ goes to the file system as it is: device names
    // there are plain names. A drive or a server's share is no name to check.
    int verbatim = whole.rfind(L"\\\\?\\", 0) == 0 || whole.rfind(L"\\\\.\\", 0) == 0;
    if (verbatim) at = 4;
    if (whole.size() >= at + 2 && whole[at + 1] == L':') at += 2;
    while (at <= whole.size()) {
        size_t end = whole.find_first_of(L"/\\", at);
        if (end == std::wstring::npos) end = whole.size();
        std::wstring name = whole.substr(at, end - at);
        if (name.size() > SYSTEM_NAME_MAX) {
            *reason = "the name \"" + narrow(name.data(), NAME_SHOWN) + "...\" is " + std::to_string(name.size()) +
                      " characters long; a name in a folder holds at most " + std::to_string(SYSTEM_NAME_MAX) + " (" +
                      error_text(ERROR_FILENAME_EXCED_RANGE) + ")";
            return 0;
        }
        if (!verbatim && is_device_name(name)) {
            std::string shown = narrow(name.data(), name.size());
            *reason = "\"" + shown + "\" is the name of the device " + device_part(shown) +
                      " on Windows, not of a file; give the file another name";
            return 0;
        }
        at = end + 1;
    }
    return 1;
}

int system_file_replaceable(const char* path, int* in_use, std::string* reason)
{
    *in_use = 0;
    std::wstring name = wide(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;   // nothing there to replace
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        *reason = "it is read-only";
        return 0;
    }
    // Windows renames nothing over a file that another program has open, whatever
    // it shares: opened here for deleting and sharing nothing, the file answers
    // for every other handle on it.
    HANDLE handle = CreateFileW(name.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 1;
    }
    DWORD code = GetLastError();
    *in_use = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    *reason = *in_use ? std::string("in use by another program") : error_text(code);
    return 0;
}

int system_move_file_new(const char* from, const char* to, int* taken, std::string* reason)
{
    *taken = 0;
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) return 1;
    DWORD code = GetLastError();
    *taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    *reason = error_text(code);
    return 0;
}

// The C library reads a file that another program holds (a sharing or lock
// violation) as EACCES, like one that may not be read; Windows' own code, still
// the last one, tells them apart.
std::string system_error_text(int code)
{
    DWORD last = GetLastError();
    if (code == EACCES && (last == ERROR_SHARING_VIOLATION || last == ERROR_LOCK_VIOLATION)) return error_text(last);
    return std::strerror(code);
}

// ---------------------------------------------------------------- public functions: the process
// A program of the windows subsystem starts without a console. It joins the
// console of the process that started it, when that has one (cmd, PowerShell),
// so that the console's Ctrl+C reaches the run; standard output and error that
// the starter redirected (a file, a pipe) keep going there, the others go to
// that console, where --help, progress and errors are then seen.
void system_console_start()
{
    static const DWORD STREAMS[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    FILE* const files[] = {stdout, stderr};
    int missing[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        HANDLE handle = GetStdHandle(STREAMS[i]);
        missing[i] = handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
    }
    // Fails when the starter has none (Explorer, the Start menu: boxes only) and
    // when the program has one already (Wine gives a terminal's program that one).
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    for (int i = 0; i < 2; i++) {
        if (!missing[i] || !std::freopen("CONOUT$", "w", files[i])) continue;
        // Windows' own handle follows, so that the terminal check sees the console.
        SetStdHandle(STREAMS[i], (HANDLE)_get_osfhandle(_fileno(files[i])));
        if (files[i] == stderr) std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
}

// Ctrl+C may come switched off (a windows-subsystem program, one started in a
// new process group): the run wants it, as a quit request.
void system_install_quit_requests()
{
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// SDL's offscreen driver draws with EGL, which Windows lacks; a hidden window's
// WGL context renders the same frames.
const char* system_offscreen_video_driver() { return nullptr; }

void system_set_env(const char* name, const char* value, int replace)
{
    // The C library's copy, which the libraries read, and the process's, which SDL reads.
    if (!replace && std::getenv(name)) return;
    _putenv_s(name, value);
}

int system_get_env(const char* name, std::string* value)
{
    // The process's own block, in UTF-16: the C library's narrow copy holds the
    // ANSI code page's spelling, which loses a path's other characters.
    std::wstring key = wide(name);
    DWORD length = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (length == 0) return 0;
    std::wstring text(length, L'\0');
    DWORD got = GetEnvironmentVariableW(key.c_str(), text.data(), length);
    // A value that grew between the two calls is read as the later call found it: gone.
    if (got >= length) return 0;
    *value = narrow(text.data(), got);
    return 1;
}

int system_stderr_is_terminal()
{
    // A console answers for its mode; a file, a pipe or NUL does not.
    DWORD mode = 0;
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Windows' C library keeps no count to ask; a write that failed has set the
// stream's error, which the caller checks as well.
int system_stdout_pending() { return 0; }

void system_show_box(BoxKind kind, const char* title, const char* text)
{
    auto box = std::make_shared<ShownBox>();
    box->kind = kind;
    box->title = title;
    box->text = text;
    box->closed.store(0);
    // On a quit request the run goes on without waiting for the viewer: the box
    // goes with the process.
    std::thread(show_box_on_thread, box).detach();
    while (!box->closed.load() && !quit_requests.load()) SDL_Delay(BOX_POLL_MS);
}

// What the program found at its start, or the console system_console_start joined:
// a program Explorer, the Start menu or a shortcut opens has neither.
int system_stderr_reaches_someone()
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::string system_variable_shown(const char* name) { return std::string("%") + name + "%"; }

// The C library hands a console bytes to read in its code page, which is not UTF-8
// unless someone typed chcp 65001, and even then a character of several bytes
// arrives split (an unbuffered stream writes them one at a time). The console takes
// UTF-16 whole; a file or a pipe gets the UTF-8 bytes as they are.
void system_write_text(FILE* stream, const std::string& text)
{
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);   // what the stream holds comes first
    std::wstring characters = wide(text.c_str());
    for (size_t at = 0; at < characters.size();) {
        DWORD written = 0;
        DWORD count = DWORD(std::min<size_t>(characters.size() - at, 0x4000));
        if (!WriteConsoleW(handle, characters.data() + at, count, &written, nullptr) || written == 0) break;
        at += written;
    }
}
