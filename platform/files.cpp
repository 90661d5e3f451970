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

std::string unreadable_reason()
{
    int code = errno;
    if (code == EISDIR) return "a folder, not a file";
    return code ? std::strerror(code) : "cannot be read";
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

int make_folder(const char* dir, std::string* reason)
{
    std::error_code error;
    std::filesystem::path folder = utf8_path(dir);
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return 1;
    *reason = error ? error.message() : "not a folder";
    return 0;
}

int output_folder_ready(const char* dir, const char* longest_name, std::string* reason)
{
    if (!make_folder(dir, reason)) return 0;
    // The system refuses a path this long at the first file; say so before any work.
    if (std::strlen(dir) + 1 + std::strlen(longest_name) >= SYSTEM_PATH_MAX) {
        *reason = std::strerror(ENAMETOOLONG);
        return 0;
    }
    return system_folder_writable(dir, reason);
}
