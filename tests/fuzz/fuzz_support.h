// What every fuzz target shares: the input as a file for loaders that read a
// path, and a report layer that returns from fatal reports, so that a clean
// refusal of bad input is told apart from a crash.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- functions
void fuzz_reports_return();   // fatal reports go to standard error and return (the developer override), no boxes
const char* fuzz_input_file(const uint8_t* data, size_t size, const char* suffix);   // the bytes in this process's own temporary file; its path
[[noreturn]] void fuzz_fail(const char* what);   // a broken promise of the code under test: a crash that libFuzzer keeps
