// Runs a program with a time limit and collects its status and output.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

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

// Runs argv; with a point, sends signal_number once the run has reached it, or at
// a console types Ctrl+C there.
static ProcessResult run_signalled(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   double timeout_seconds, const std::string& working_dir,
                                   const SignalPoint* point, int signal_number, int console = 0)
{
    ProcessResult result{-1, 0, "", ""};
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, terminal = -1, terminal_side = -1;
    if (console) {
        winsize size = {25, 300, 0, 0};
        if (openpty(&terminal, &terminal_side, nullptr, nullptr, &size) != 0) return result;
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
    } else if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return result;
    }
    // One page: a run that writes more than that waits in its write until the
    // test reads, which the test does only after the signal.
    int hold_stdout = point && point->stdout_full;
    int stdout_capacity = hold_stdout ? fcntl(out_pipe[0], F_SETPIPE_SZ, 4096) : 0;
    if (hold_stdout && stdout_capacity <= 0) return result;
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (console) {
            // A session of its own with the terminal as its controlling one, as a
            // terminal window starts its shell.
            if (login_tty(terminal_side) != 0) _exit(126);
        } else {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            close(out_pipe[0]); close(err_pipe[0]); close(out_pipe[1]); close(err_pipe[1]);
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
        }
        apply_env(env);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (console) {
        close(terminal_side);
    } else {
        close(out_pipe[1]);
        close(err_pipe[1]);
    }
    auto start = std::chrono::steady_clock::now();
    int open_pipes = console ? 1 : 2, passed_reads = 0, status = 0, ended = 0;
    std::thread releaser;
    pollfd fds[2] = {{console ? terminal : out_pipe[0], POLLIN, 0}, {console ? -1 : err_pipe[0], POLLIN, 0}};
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
                now = (console ? console_text(result.out) : result.err).find(point->err_has) != std::string::npos;
            } else if (!point->grown_file.empty()) {
                now = file_has_grown(point->grown_file, point->grown_bytes);
            } else if (point->released) {
                now = point->released->load();
            }
            if (now && console) {
                const char ctrl_c = 0x03;   // what the key sends, whatever the terminal's settings
                if (write(terminal, &ctrl_c, 1) == 1) result.signalled = 1;
            } else if (now) {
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
        // Programs the run started may hold the terminal open after it ended (a
        // console host); once the run has ended, what they wrote so far is all.
        if (console && ended) {
            if (poll(fds, 1, 0) <= 0 || !(fds[0].revents & POLLIN)) break;
        } else if (console && waitpid(pid, &status, WNOHANG) == pid) {
            ended = 1;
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
    if (!ended) waitpid(pid, &status, 0);
    if (releaser.joinable()) releaser.join();
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_status = 128 + WTERMSIG(status);
    if (console) result.out = console_text(result.out);
    return result;
}

std::string console_text(const std::string& bytes)
{
    // Cells hold a character's UTF-8 bytes; the screen is the last 25 lines.
    constexpr int ROWS = 25;
    std::vector<std::vector<std::string>> lines(1);
    size_t row = 0, column = 0;
    auto screen_top = [&] { return lines.size() > ROWS ? lines.size() - ROWS : 0; };
    auto go_to_row = [&](size_t wanted) {
        while (lines.size() <= wanted) lines.emplace_back();
        row = wanted;
    };
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = (unsigned char)bytes[i];
        if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) end++;
            if (end >= bytes.size()) break;
            std::string params = bytes.substr(i + 2, end - i - 2);
            int first = params.empty() || params[0] == '?' ? 0 : std::atoi(params.c_str());
            int count = first > 0 ? first : 1;
            switch (bytes[end]) {
            case 'C': column += size_t(count); break;
            case 'D': column = column > size_t(count) ? column - size_t(count) : 0; break;
            case 'A': row = row > screen_top() + size_t(count) ? row - size_t(count) : screen_top(); break;
            case 'B': go_to_row(row + size_t(count)); break;
            case 'G': column = size_t(count - 1); break;
            case 'H': case 'f': {
                size_t semicolon = params.find(';');
                int at_column = semicolon == std::string::npos ? 1 : std::atoi(params.c_str() + semicolon + 1);
                go_to_row(screen_top() + size_t(count - 1));
                column = size_t(at_column > 0 ? at_column - 1 : 0);
                break;
            }
            case 'K':
                if (first == 0 && lines[row].size() > column) lines[row].resize(column);
                else if (first == 2) lines[row].clear();
                else if (first == 1) for (size_t x = 0; x <= column && x < lines[row].size(); x++) lines[row][x] = " ";
                break;
            case 'J':
                if (first == 2) for (size_t y = screen_top(); y < lines.size(); y++) lines[y].clear();
                else if (first == 0) {
                    if (lines[row].size() > column) lines[row].resize(column);
                    lines.resize(row + 1);
                }
                break;
            default: break;   // colours, cursor shape and the like
            }
            i = end + 1;
        } else if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == ']') {
            // A title: up to BEL or ESC backslash.
            size_t end = bytes.find_first_of("\a\x1b", i + 2);
            i = end == std::string::npos ? bytes.size() : end + (bytes[end] == 0x1b ? 2 : 1);
        } else if (c == '\r') {
            column = 0;
            i++;
        } else if (c == '\n') {
            go_to_row(row + 1);
            i++;
        } else if (c == '\b') {
            if (column > 0) column--;
            i++;
        } else if (c == '\t') {
            column = (column / 8 + 1) * 8;
            i++;
        } else if (c < 0x20 || c == 0x7f || c == 0x1b) {
            i++;
        } else {
            size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            if (lines[row].size() <= column) lines[row].resize(column + 1, " ");
            lines[row][column++] = bytes.substr(i, length);
            i += length;
        }
    }
    std::string text;
    for (const std::vector<std::string>& line : lines) {
        std::string joined;
        for (const std::string& cell : line) joined += cell.empty() ? " " : cell;
        while (!joined.empty() && joined.back() == ' ') joined.pop_back();
        text += joined + "\n";
    }
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    return text;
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

ProcessResult run_process_at_console(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     double timeout_seconds, const std::string& working_dir, const SignalPoint& point)
{
    return run_signalled(argv, env, timeout_seconds, working_dir, &point, SIGINT, 1);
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
