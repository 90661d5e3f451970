// Files as other programs hold them, for the tests that run the Windows program
// under Wine: a file held open with a chosen sharing (win_probe hold), as a player
// holds what it shows, and the wait for a file that a run makes.
#pragma once

#include "support/process.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------- records
struct FileHolder {
    std::filesystem::path file;    // the file held
    std::filesystem::path until;   // made by file_let_go: the holder then closes the file
    std::atomic<int> ended{0};     // 1 once the holder has ended
    ProcessResult result;          // the holder's run, once ended
    std::thread thread;
};

// ---------------------------------------------------------------- functions
// 1 once `file` exists (and holds at least `bytes`), 0 when `ended` came first.
int wait_for_file(const std::filesystem::path& file, const std::atomic<int>& ended, long long bytes = 0);
// `file` open in win_probe under Wine (env, the Wine prefix's), sharing `share`
// (none, read, read-write, all), from when this returns 1 until file_let_go; 0
// when the holder could not open it (holder->result says why).
int file_hold(FileHolder* holder, const std::string& probe, const std::vector<std::string>& env,
              const std::filesystem::path& file, const char* share, double limit_seconds);
void file_let_go(FileHolder* holder);   // the file closed, the holder ended, its marker files gone
