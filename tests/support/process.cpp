// Runs a program with a time limit and collects its status and output.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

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

// Opens the write end of a held pipe without waiting: it succeeds only once the
// run has the pipe open for reading (or waits in that open), -1 before.
static int open_held_pipe(const std::string& path) { return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); }

// Hands the held file's bytes to the run and closes the pipe, on a thread of its
// own: a pipe takes 64 KB at a time while the run reads it at its own pace. A run
// that stops reading early closes its end; the write then fails instead of raising
// SIGPIPE in the test.
static std::thread release_held_pipe(int fd, const std::vector<uint8_t>* bytes)
{
    return std::thread([fd, bytes] { release_held_file(fd, *bytes); });
}

// Whether process pid holds the file open (a read of it under way).
static int holds_open(pid_t pid, const std::string& path)
{
    struct stat wanted;
    if (stat(path.c_str(), &wanted) != 0) return 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        struct stat info;
        if (stat(entry.path().c_str(), &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) return 1;
    }
    return 0;
}

static int file_has_grown(const std::string& path, long long bytes)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return !error && (long long)size >= bytes;
}

// Runs argv; with a point, sends signal_number once the run has reached it.
static ProcessResult run_signalled(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   double timeout_seconds, const std::string& working_dir,
                                   const SignalPoint* point, int signal_number)
{
    ProcessResult result{-1, 0, "", ""};
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    // One page: a run that writes more than that waits in its write until the
    // test reads, which the test does only after the signal.
    int hold_stdout = point && point->stdout_full;
    int stdout_capacity = hold_stdout ? fcntl(out_pipe[0], F_SETPIPE_SZ, 4096) : 0;
    if (hold_stdout && stdout_capacity <= 0) return result;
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
    int open_pipes = 2, passed_reads = 0;
    std::thread releaser;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    while (open_pipes > 0) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.signalled && point) {
            int held = -1, now = 0;
            if (!point->held_file.empty()) {
                // Reads before the one the signal is for get their bytes at once;
                // the next is only looked for once the run has closed the file.
                held = passed_reads < point->held_reads_before || !holds_open(pid, point->held_file)
                           ? open_held_pipe(point->held_file) : -1;
                if (held >= 0 && passed_reads < point->held_reads_before) {
                    release_held_file(held, point->held_bytes);
                    passed_reads++;
                    held = -1;
                    while (holds_open(pid, point->held_file)) poll(nullptr, 0, 5);
                }
                now = held >= 0;
            } else if (hold_stdout) {
                int queued = 0;
                now = ioctl(out_pipe[0], FIONREAD, &queued) == 0 && queued >= stdout_capacity;
            } else if (!point->err_has.empty()) {
                now = result.err.find(point->err_has) != std::string::npos;
            } else if (!point->grown_file.empty()) {
                now = file_has_grown(point->grown_file, point->grown_bytes);
            }
            if (now) {
                kill(pid, signal_number);
                result.signalled = 1;
                // The signal is pending before the run can read a byte of the file.
                if (held >= 0) releaser = release_held_pipe(held, &point->held_bytes);
            }
        }
        if (elapsed >= timeout_seconds) {
            kill(pid, SIGKILL);
            result.timed_out = 1;
            break;
        }
        // Standard output stays unread while it holds the run.
        fds[0].events = hold_stdout && !result.signalled ? 0 : POLLIN;
        if (poll(fds, 2, 20) <= 0) continue;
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
    if (releaser.joinable()) releaser.join();
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_status = 128 + WTERMSIG(status);
    return result;
}

int wait_for_held_reader(const std::string& fifo, double limit_seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
    for (;;) {
        int fd = open_held_pipe(fifo);
        if (fd >= 0 || std::chrono::steady_clock::now() > until) return fd;
        poll(nullptr, 0, 10);
    }
}

void release_held_file(int fd, const std::vector<uint8_t>& bytes)
{
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    // A SIGPIPE that a run which stopped reading raised stays pending while it is
    // blocked: take it before unblocking, so that it never reaches the test.
    timespec none = {0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {}
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ProcessResult run_driftglow(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            double timeout_seconds)
{
    std::vector<std::string> argv = {DRIFTGLOW_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env, timeout_seconds, DRIFTGLOW_BUILD_DIR);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          double timeout_seconds, const std::string& working_dir)
{
    return run_signalled(argv, env, timeout_seconds, working_dir, nullptr, 0);
}

ProcessResult run_process_signalled(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    double timeout_seconds, const SignalPoint& point, int signal_number)
{
    return run_signalled(argv, env, timeout_seconds, "", &point, signal_number);
}

ProcessResult run_driftglow_signalled(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                      double timeout_seconds, const SignalPoint& point, int signal_number)
{
    std::vector<std::string> argv = {DRIFTGLOW_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_signalled(argv, env, timeout_seconds, DRIFTGLOW_BUILD_DIR, &point, signal_number);
}

ProcessResult run_driftglow_signalled_at_size(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                              double timeout_seconds, const std::string& watched_file,
                                              long long bytes, int signal_number)
{
    SignalPoint point;
    point.grown_file = watched_file;
    point.grown_bytes = bytes;
    return run_driftglow_signalled(args, env, timeout_seconds, point, signal_number);
}

std::vector<std::string> headless_env()
{
    return {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=", "SDL_VIDEODRIVER=", "FUCK_MORX="};
}
