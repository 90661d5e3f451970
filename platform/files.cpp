// Files and folders shared by every loader and writer: one whole-file reader
// (each caller keeps its own message) and one way to make an output folder.
#include "platform/files.h"

#include "platform/report.h"
#include "platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

// ---------------------------------------------------------------- internal helpers
// A file opened for reading, or null with errno set: a folder opens on Linux but
// holds no bytes, so it is refused here with EISDIR (Windows refuses it itself).
static FILE* open_for_reading(const char* path)
{
    FILE* file = system_open_file(path, "rb");
    if (file && system_file_kind(path) == FILE_KIND_FOLDER) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    if (!file && errno != EISDIR && system_file_kind(path) == FILE_KIND_FOLDER) errno = EISDIR;
    return file;
}

// The rest of a stream that has no size (a named pipe, a process's output), read
// to its end in growing steps. Null when it holds more than a file may.
static uint8_t* read_stream(FILE* file, long* size)
{
    size_t capacity = 1 << 16, length = 0;
    uint8_t* buffer = (uint8_t*)std::malloc(capacity);
    while (buffer) {
        length += std::fread(buffer + length, 1, capacity - length, file);
        if (length < capacity) break;
        uint8_t* grown = capacity <= 0x3fffffff ? (uint8_t*)std::realloc(buffer, capacity * 2) : nullptr;
        if (!grown) {
            std::free(buffer);
            return nullptr;
        }
        buffer = grown;
        capacity *= 2;
    }
    if (!buffer || std::ferror(file) || length > 0x7fffffff) {
        std::free(buffer);
        return nullptr;
    }
    *size = (long)length;
    return buffer;
}

// A path without the separators that end it (a root keeps its own).
static std::string without_end_separators(std::string path)
{
    while (path.size() > 1 && std::strchr(SYSTEM_SEPARATORS, path.back())) path.pop_back();
    return path;
}

// ---------------------------------------------------------------- public functions
std::filesystem::path utf8_path(const char* text)
{
    std::string_view bytes(text);
    return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

std::string path_text(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string path_join(const std::string& folder, const char* name)
{
    std::string joined = folder;
    // A \\?\ path goes to Windows' file system as it is, where '/' is no separator.
    if (!joined.empty() && !std::strchr(SYSTEM_SEPARATORS, joined.back())) joined += SYSTEM_SEPARATOR;
    for (const char* at = name; *at; at++) joined += *at == '/' ? SYSTEM_SEPARATOR : *at;
    return joined;
}

std::string path_shown(const char* dir)
{
    std::string normal = without_end_separators(dir ? path_text(utf8_path(dir).lexically_normal()) : "");
    if (!normal.empty() && normal != ".") return dir;
    // "." tells a viewer nothing about where the files are.
    std::error_code error;
    std::string here = path_text(std::filesystem::current_path(error));
    return error ? (dir && dir[0] ? dir : ".") : here;
}

std::string unreadable_reason()
{
    int code = errno;
    if (code == EISDIR) return "a folder, not a file";
    return code ? system_error_text(code) : "cannot be read";
}

uint8_t* read_whole_file(const char* path, long* size, int* opened)
{
    *size = 0;
    FILE* file = open_for_reading(path);
    *opened = file != nullptr;
    if (!file) return nullptr;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0 && errno == ESPIPE) {
        // A pipe has no size to ask for; what it delivers up to its end is the file.
        uint8_t* streamed = read_stream(file, size);
        std::fclose(file);
        return streamed;
    }
    if (length < 0 || length > 0x7fffffff || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    // Never null for an empty file: the caller decides what zero bytes mean.
    uint8_t* buffer = (uint8_t*)std::malloc(length > 0 ? (size_t)length : 1);
    size_t got = buffer ? std::fread(buffer, 1, (size_t)length, file) : 0;
    std::fclose(file);
    // A short read would hand over bytes that were never in the file.
    if (!buffer || got != (size_t)length) {
        std::free(buffer);
        return nullptr;
    }
    *size = length;
    return buffer;
}

uint8_t* load_file(const char* path, long* size)
{
    int opened = 0;
    errno = 0;
    uint8_t* buffer = read_whole_file(path, size, &opened);
    if (!buffer) fatal_errorf(opened ? "error reading file: %s: %s" : "error opening file: %s: %s", path, unreadable_reason().c_str());
    return buffer;
}

long file_size(const char* path)
{
    FILE* file = open_for_reading(path);
    if (!file) {
        fatal_errorf("error opening file: %s: %s", path, unreadable_reason().c_str());
        return 0;
    }
    long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    std::fclose(file);
    return length > 0 ? length : 0;
}

FILE* open_file_or_fail(const char* path)
{
    FILE* file = open_for_reading(path);
    if (!file) fatal_errorf("error opening file: %s: %s", path, unreadable_reason().c_str());
    return file;
}

// Every look at what a path names goes to the system: Windows' C library, which
// std::filesystem asks, reads the '?' of a path given whole (\\?\C:\...) as a
// wildcard and finds nothing there.
int make_folder(const char* dir, std::string* reason)
{
    std::string path = without_end_separators(dir);
    FileKind kind = system_file_kind(path.c_str());
    if (kind == FILE_KIND_FOLDER) return 1;
    if (kind != FILE_KIND_NONE) {
        *reason = "not a folder";
        return 0;
    }
    // Up to the deepest folder that is there, then each one below it, in order.
    std::vector<std::string> missing = {path};
    for (size_t end = path.find_last_of(SYSTEM_SEPARATORS); end != std::string::npos && end > 0; end = path.find_last_of(SYSTEM_SEPARATORS)) {
        path = without_end_separators(path.substr(0, end));
        if (system_file_kind(path.c_str()) != FILE_KIND_NONE) break;
        missing.push_back(path);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        std::error_code error;
        std::filesystem::create_directory(utf8_path(folder->c_str()), error);
        kind = system_file_kind(folder->c_str());
        if (kind != FILE_KIND_FOLDER) {
            *reason = error ? error.message() : "not a folder";
            return 0;
        }
    }
    return 1;
}

int output_folder_ready(const char* dir, const char* longest_name, std::string* reason)
{
    // Said in the file system's own terms now: making the folder would fail with a
    // vaguer reason on some systems ("File not found" on Windows).
    if (!system_name_fits(dir, reason)) return 0;
    if (!make_folder(dir, reason)) return 0;
    // The system refuses a path this long at the first file; say so before any work.
    if (std::strlen(dir) + 1 + std::strlen(longest_name) >= SYSTEM_PATH_MAX) {
        *reason = std::strerror(ENAMETOOLONG);
        return 0;
    }
    return system_folder_writable(dir, reason);
}
