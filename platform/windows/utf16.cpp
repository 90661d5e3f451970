// UTF-8 and UTF-16 for the wide Windows calls, and Windows' own words for its
// error codes.
#include "platform/windows/utf16.h"

#include <windows.h>

// ---------------------------------------------------------------- constants
static constexpr const char* IN_USE_TEXT = "in use by another program";

// ---------------------------------------------------------------- public functions
std::wstring utf16_from_utf8(const char* text)
{
    if (!text) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    result.resize(size_t(length) - 1);
    return result;
}

std::string utf8_from_utf16(const wchar_t* text, int length)
{
    if (!text || length == 0) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    if (length < 0) result.resize(size_t(bytes) - 1);   // the terminating zero was counted
    return result;
}

std::string windows_error_text(unsigned long code)
{
    // Windows' own words for a file another program holds speak of "the process"
    // and of a "portion of the file", which leave a viewer nothing to do; the fix
    // is to close that program.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return IN_USE_TEXT;
    wchar_t* words = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPWSTR)&words, 0, nullptr);
    std::string text = length > 0 && words ? utf8_from_utf16(words, int(length)) : std::string();
    if (words) LocalFree(words);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}
