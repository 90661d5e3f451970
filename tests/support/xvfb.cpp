// A private X server for a test. Xvfb picks a free display number itself
// (-displayfd) and reports it once it is ready, so parallel tests never collide.
// libX11 is loaded at run time: only the close request needs it.
#include "support/xvfb.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static constexpr int XVFB_READY_TIMEOUT_MS = 15000;

// ---------------------------------------------------------------- internal helpers
static int read_display_number(int fd)
{
    std::string text;
    int waited = 0;
    while (waited < XVFB_READY_TIMEOUT_MS) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) { waited += 100; continue; }
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) return -1;   // Xvfb ended before it was ready
        if (c == '\n') return text.empty() ? -1 : std::atoi(text.c_str());
        text += c;
    }
    return -1;
}

// ---------------------------------------------------------------- public functions
int xvfb_start(XvfbServer* server, int width, int height)
{
    server->pid = 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd_text = std::to_string(fds[1]);
    pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) { dup2(devnull, 1); dup2(devnull, 2); }
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    int number = read_display_number(fds[0]);
    close(fds[0]);
    server->pid = (int)pid;
    if (number < 0) {
        xvfb_stop(server);
        return 0;
    }
    server->display = ":" + std::to_string(number);
    return 1;
}

void xvfb_stop(XvfbServer* server)
{
    if (server->pid <= 0) return;
    kill(server->pid, SIGTERM);
    waitpid(server->pid, nullptr, 0);
    server->pid = 0;
}

int xvfb_close_window(const XvfbServer* server, unsigned long window)
{
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 0;
    auto open_display = (Display* (*)(const char*))dlsym(lib, "XOpenDisplay");
    auto intern_atom = (Atom(*)(Display*, const char*, Bool))dlsym(lib, "XInternAtom");
    auto send_event = (Status(*)(Display*, Window, Bool, long, XEvent*))dlsym(lib, "XSendEvent");
    auto sync = (int (*)(Display*, Bool))dlsym(lib, "XSync");
    auto close_display = (int (*)(Display*))dlsym(lib, "XCloseDisplay");
    int sent = 0;
    Display* display = open_display && intern_atom && send_event && sync && close_display
                           ? open_display(server->display.c_str()) : nullptr;
    if (display) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)intern_atom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        sent = send_event(display, window, False, NoEventMask, &event) != 0;
        sync(display, False);   // the request has reached the server
        close_display(display);
    }
    dlclose(lib);
    return sent;
}

std::vector<std::string> xvfb_client_env(const XvfbServer* server)
{
    return {"DISPLAY=" + server->display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=", "FUCK_MORX=", "WAYLAND_DISPLAY="};
}

ProcessResult xvfb_xdotool(const XvfbServer* server, const std::vector<std::string>& args, double timeout_seconds)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, xvfb_client_env(server), timeout_seconds);
}

unsigned long xvfb_wait_for_window(const XvfbServer* server, const std::string& title_pattern, double timeout_seconds)
{
    ProcessResult r = xvfb_xdotool(server, {"search", "--sync", "--onlyvisible", "--name", title_pattern}, timeout_seconds);
    if (r.exit_status != 0 || r.out.empty()) return 0;
    return std::strtoul(r.out.c_str(), nullptr, 10);
}

// Focus first and wait for it: a key sent before the window has the focus goes
// to whatever had it before.
int xvfb_press_key(const XvfbServer* server, unsigned long window, const std::string& key)
{
    xvfb_xdotool(server, {"windowfocus", "--sync", std::to_string(window)});
    return xvfb_xdotool(server, {"key", key}).exit_status == 0;
}

std::thread xvfb_start_driftglow(const XvfbServer* server, const std::vector<std::string>& args, double limit_seconds,
                                 ProcessResult* result)
{
    // The thread gets its own copies: the caller's vectors may be gone before it ends.
    std::vector<std::string> env = xvfb_client_env(server);
    return std::thread([args, env, limit_seconds, result] { *result = run_driftglow(args, env, limit_seconds); });
}
