// Runs the real binary (or any program) as a user would, with a time limit, and
// collects its exit status and output.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exit_status;      // exit code, or 128 + signal when killed by one, -1 if it could not start
    int timed_out;        // 1 when the time limit ended it (SIGKILL)
    std::string out;      // standard output
    std::string err;      // standard error
};

// env entries are "NAME=value" added to (or replacing in) the current environment;
// "NAME=" with nothing after the '=' removes NAME.
// signal_after_seconds > 0 sends signal_number once that much time has passed.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          double timeout_seconds = 120.0, const std::string& working_dir = "",
                          double signal_after_seconds = 0.0, int signal_number = 15);

// The environment of a run with no display and no sound card (and no override).
std::vector<std::string> headless_env();

// The production binary from the build folder, where its data and programs are;
// args follow the program name, env and the limits are as for run_process.
ProcessResult run_driftglow(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                            double timeout_seconds = 120.0, double signal_after_seconds = 0.0, int signal_number = 15);

// The production, sent signal_number once watched_file has grown to `bytes` (a run
// that is surely under way, whatever the machine's speed).
ProcessResult run_driftglow_signalled_at_size(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                              double timeout_seconds, const std::string& watched_file,
                                              long long bytes, int signal_number);
