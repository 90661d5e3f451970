// Runs the real binary (or any program) as a user would, with a time limit, and
// collects its exit status and output.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_status;      // exit code, or 128 + signal when killed by one, -1 if it could not start
    int timed_out;        // 1 when the time limit ended it (SIGKILL)
    std::string out;      // standard output
    std::string err;      // standard error
    int signalled = 0;    // 1 once the signal was sent (the run reached the point it waits for)
};

// Where a run is when the test sends it a quit signal. The run is brought there by
// something the test holds, so that a fast machine and a slow one meet the signal
// in the same state; a time limit only ends a run that hangs.
struct SignalPoint {
    std::string held_file;             // a named pipe in place of a data file: the run waits on it; once it
    std::vector<uint8_t> held_bytes;   // has opened it the signal goes, then the pipe delivers these bytes
    int held_reads_before = 0;         // reads answered at once before the one the signal waits for (a file over 64 KB)
    int stdout_full = 0;               // 1: standard output is a one-page pipe the test leaves full until the signal
    std::string err_has;               // the signal goes once standard error holds this text
    std::string grown_file;            // the signal goes once this file has grown to grown_bytes
    long long grown_bytes = 0;
    const std::atomic<int>* released = nullptr;   // the signal goes once the test sets this (a window it waited for showed)
};

// The write end of a held pipe, once a run has opened it for reading (it then
// waits for the bytes), or -1 if none has within limit_seconds.
int wait_for_held_reader(const std::string& fifo, double limit_seconds);
// Writes the held file's bytes into the pipe and closes it, so that the run goes on.
void release_held_file(int fd, const std::vector<uint8_t>& bytes);

// env entries are "NAME=value" added to (or replacing in) the current environment;
// "NAME=" with nothing after the '=' removes NAME.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          double timeout_seconds = 120.0, const std::string& working_dir = "");

// The environment of a run with no display and no sound card (and no override).
std::vector<std::string> headless_env();

// The production binary from the build folder, where its data and programs are;
// args follow the program name, env and the limits are as for run_process.
ProcessResult run_driftglow(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                            double timeout_seconds = 120.0);

// Any program, sent signal_number once it has reached `point` (the held-file point
// watches the program's own open files, so a child's reads do not count).
ProcessResult run_process_signalled(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    double timeout_seconds, const SignalPoint& point, int signal_number);

// Any program at a terminal of its own, as a person starts it from a console:
// standard input, output and error are a pseudo-terminal (300 columns, so that no
// line the tests look for wraps), and `out` holds the text it showed (console_text).
// Once the run has reached `point`, Ctrl+C is typed there, which the terminal turns
// into SIGINT for its job, or hands on as the character to a program that reads
// it raw.
ProcessResult run_process_at_console(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     double timeout_seconds, const std::string& working_dir, const SignalPoint& point);

// The text a terminal shows for these bytes, line by line, once its cursor moves
// and erases are done (a console host draws its screen with them), with no blanks
// at line ends; colours and the like are left out.
std::string console_text(const std::string& bytes);

// The production, sent signal_number once it has reached `point`.
ProcessResult run_driftglow_signalled(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                      double timeout_seconds, const SignalPoint& point, int signal_number);

// The production, sent signal_number once watched_file has grown to `bytes`.
ProcessResult run_driftglow_signalled_at_size(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                              double timeout_seconds, const std::string& watched_file,
                                              long long bytes, int signal_number);
