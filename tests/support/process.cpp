// Runs a program with a time limit and collects its status and output.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <cstring>

static void apply_env(const std::vector<std::string>& env)
{
    for (const std::string& entry : env) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
}

// Sends the signal once `signal_now` says so (given the seconds since the start).
static ProcessResult run_signalled(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   double timeout_seconds, const std::string& working_dir,
                                   const std::function<bool(double)>& signal_now, int signal_number)
{
    ProcessResult result{-1, 0, "", ""};
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]); close(err_pipe[0]); close(out_pipe[1]); close(err_pipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        apply_env(env);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    auto start = std::chrono::steady_clock::now();
    int signalled = 0, open_pipes = 2;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    while (open_pipes > 0) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!signalled && signal_now && signal_now(elapsed)) {
            kill(pid, signal_number);
            signalled = 1;
        }
        if (elapsed >= timeout_seconds) {
            kill(pid, SIGKILL);
            result.timed_out = 1;
            break;
        }
        if (poll(fds, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) { close(fds[i].fd); fds[i].fd = -1; open_pipes--; continue; }
            (i == 0 ? result.out : result.err).append(buffer, (size_t)n);
        }
    }
    for (int i = 0; i < 2; i++) if (fds[i].fd >= 0) close(fds[i].fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_status = 128 + WTERMSIG(status);
    return result;
}

ProcessResult run_driftglow(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            double timeout_seconds, double signal_after_seconds, int signal_number)
{
    std::vector<std::string> argv = {DRIFTGLOW_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env, timeout_seconds, DRIFTGLOW_BUILD_DIR, signal_after_seconds, signal_number);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          double timeout_seconds, const std::string& working_dir,
                          double signal_after_seconds, int signal_number)
{
    std::function<bool(double)> signal_now;
    if (signal_after_seconds > 0) signal_now = [signal_after_seconds](double elapsed) { return elapsed >= signal_after_seconds; };
    return run_signalled(argv, env, timeout_seconds, working_dir, signal_now, signal_number);
}

ProcessResult run_driftglow_signalled_at_size(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                              double timeout_seconds, const std::string& watched_file,
                                              long long bytes, int signal_number)
{
    std::vector<std::string> argv = {DRIFTGLOW_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    auto grown = [watched_file, bytes](double) {
        std::error_code error;
        auto size = std::filesystem::file_size(watched_file, error);
        return !error && (long long)size >= bytes;
    };
    return run_signalled(argv, env, timeout_seconds, DRIFTGLOW_BUILD_DIR, grown, signal_number);
}

std::vector<std::string> headless_env()
{
    return {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=", "SDL_VIDEODRIVER=", "FUCK_MORX="};
}
