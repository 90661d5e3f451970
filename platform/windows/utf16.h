// Text at the Windows calls: the program keeps every text and path in UTF-8 and
// turns it into UTF-16 only where a wide Windows call takes it, and back.
#pragma once

#include <string>

// ---------------------------------------------------------------- functions
std::wstring utf16_from_utf8(const char* text);           // empty for null or text that is not UTF-8
std::string utf8_from_utf16(const wchar_t* text, int length = -1);   // length -1: up to the terminating zero
std::string windows_error_text(unsigned long code);        // Windows' words for an error code, without the line end it adds; "in use by another program" for a file another program holds (a sharing or lock violation)
