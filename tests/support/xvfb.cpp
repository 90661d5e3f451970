// A private X server for a test. Xvfb picks a free display number itself
// (-displayfd) and reports it once it is ready, so parallel tests never collide.
// libX11 is loaded at run time: only closing a window and listing titles need it.
#include "support/xvfb.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------- constants
static constexpr int XVFB_READY_TIMEOUT_MS = 15000;

// ---------------------------------------------------------------- records
// The few Xlib calls the tests make, loaded at run time.
struct XlibCalls {
    void* lib;
    Display* (*open_display)(const char*);
    int (*close_display)(Display*);
    Atom (*intern_atom)(Display*, const char*, Bool);
    Status (*send_event)(Display*, Window, Bool, long, XEvent*);
    int (*sync)(Display*, Bool);
    Window (*default_root)(Display*);
    Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned int*);
    Status (*get_attributes)(Display*, Window, XWindowAttributes*);
    int (*get_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                        unsigned char**);
    int (*free)(void*);
    XErrorHandler (*set_error_handler)(XErrorHandler);
};

// ---------------------------------------------------------------- internal helpers
// Windows come and go while the tests look at them: one that went between listing
// and reading it answers BadWindow, which is no failure of the test (Xlib's own
// handler would end the process).
static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A connection to the server, or nullptr (with nothing left open) when libX11 or
// the server cannot be had.
static Display* xlib_open(const XvfbServer* server, XlibCalls* x)
{
    x->lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x->lib) return nullptr;
    x->open_display = (Display* (*)(const char*))dlsym(x->lib, "XOpenDisplay");
    x->close_display = (int (*)(Display*))dlsym(x->lib, "XCloseDisplay");
    x->intern_atom = (Atom(*)(Display*, const char*, Bool))dlsym(x->lib, "XInternAtom");
    x->send_event = (Status(*)(Display*, Window, Bool, long, XEvent*))dlsym(x->lib, "XSendEvent");
    x->sync = (int (*)(Display*, Bool))dlsym(x->lib, "XSync");
    x->default_root = (Window(*)(Display*))dlsym(x->lib, "XDefaultRootWindow");
    x->query_tree = (Status(*)(Display*, Window, Window*, Window*, Window**, unsigned int*))dlsym(x->lib, "XQueryTree");
    x->get_attributes = (Status(*)(Display*, Window, XWindowAttributes*))dlsym(x->lib, "XGetWindowAttributes");
    x->get_property = (int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                               unsigned long*, unsigned char**))dlsym(x->lib, "XGetWindowProperty");
    x->free = (int (*)(void*))dlsym(x->lib, "XFree");
    x->set_error_handler = (XErrorHandler(*)(XErrorHandler))dlsym(x->lib, "XSetErrorHandler");
    Display* display = nullptr;
    if (x->open_display && x->close_display && x->intern_atom && x->send_event && x->sync && x->default_root &&
        x->query_tree && x->get_attributes && x->get_property && x->free && x->set_error_handler) {
        x->set_error_handler(ignore_x_error);
        display = x->open_display(server->display.c_str());
    }
    if (!display) dlclose(x->lib);
    return display;
}

static void xlib_close(XlibCalls* x, Display* display)
{
    x->close_display(display);
    dlclose(x->lib);
}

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
int xvfb_start(XvfbServer* server, int width, int height, int with_glx)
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
        // "-extension GLX" takes OpenGL away from the server's clients.
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", with_glx ? "+extension" : "-extension", "GLX", (char*)nullptr);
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
    XlibCalls x;
    Display* display = xlib_open(server, &x);
    if (!display) return 0;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.intern_atom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)x.intern_atom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    int sent = x.send_event(display, window, False, NoEventMask, &event) != 0;
    x.sync(display, False);   // the request has reached the server
    xlib_close(&x, display);
    return sent;
}

// The viewable top-level windows and their titles. A title is read as raw bytes:
// SDL's message box stores it as UTF8_STRING, which XFetchName (and so xdotool's
// search) does not return.
static std::vector<std::pair<unsigned long, std::string>> viewable_windows(const XvfbServer* server)
{
    std::vector<std::pair<unsigned long, std::string>> found;
    XlibCalls x;
    Display* display = xlib_open(server, &x);
    if (!display) return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Atom wm_name = x.intern_atom(display, "WM_NAME", False);
    if (x.query_tree(display, x.default_root(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes attributes;
            if (!x.get_attributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* bytes = nullptr;
            if (x.get_property(display, children[i], wm_name, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                               &left, &bytes) == Success && bytes) {
                if (format == 8) found.emplace_back(children[i], std::string(reinterpret_cast<char*>(bytes), items));
                x.free(bytes);
            }
        }
        if (children) x.free(children);
    }
    xlib_close(&x, display);
    return found;
}

std::vector<std::string> xvfb_client_env(const XvfbServer* server)
{
    return {"DISPLAY=" + server->display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=", "FUCK_MORX=", "WAYLAND_DISPLAY="};
}

std::vector<std::string> xvfb_wine_env(const XvfbServer* server, const std::string& prefix, std::string* error)
{
    std::vector<std::string> env = xvfb_client_env(server);
    // No add-ons are asked for. Wine spells Unix names, arguments and variables in
    // the locale's character set: UTF-8, as every name a test makes is.
    env.insert(env.end(), {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C.UTF-8"});
    error->clear();
    if (access((prefix + "/system.reg").c_str(), F_OK) == 0) return env;
    // Made once, on first use (a minute or more on a busy machine). Tests that start
    // side by side on a new prefix take turns: one makes it, the others then find it
    // (two at once broke each other's wineserver).
    std::string lock_path = prefix + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        *error = "cannot lock " + lock_path + ": " + std::strerror(errno);
        if (lock >= 0) close(lock);
        return env;
    }
    if (access((prefix + "/system.reg").c_str(), F_OK) != 0) {
        ProcessResult boot = run_process({"wine", "wineboot", "--init"}, env, 600.0);
        if (boot.exit_status != 0) *error = "wineboot --init for " + prefix + " ended with " + std::to_string(boot.exit_status) + ": " + boot.err;
    }
    close(lock);   // and with it the lock
    return env;
}

ProcessResult xvfb_xdotool(const XvfbServer* server, const std::vector<std::string>& args, double timeout_seconds)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, xvfb_client_env(server), timeout_seconds);
}

std::vector<unsigned long> xvfb_windows_titled(const XvfbServer* server, const std::string& title)
{
    std::vector<unsigned long> found;
    for (const auto& [id, name] : viewable_windows(server))
        if (name == title) found.push_back(id);
    return found;
}

// Read here rather than by xdotool's search, which ends with an X error when a
// window goes away while it walks the tree (as a dialog does when the production
// window opens), and so once missed the window it was waiting for.
unsigned long xvfb_wait_for_window(const XvfbServer* server, const std::string& title, double timeout_seconds,
                                   const std::atomic<int>* ended, unsigned long besides)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        // Read before the windows: a window that showed before the run ended is found.
        int over = ended && ended->load();
        for (const auto& [id, name] : viewable_windows(server))
            if (name == title && id != besides) return id;
        if (over || std::chrono::steady_clock::now() >= until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Focus first and wait for it: a key sent before the window has the focus goes
// to whatever had it before.
int xvfb_press_key(const XvfbServer* server, unsigned long window, const std::string& key)
{
    xvfb_xdotool(server, {"windowfocus", "--sync", std::to_string(window)});
    return xvfb_xdotool(server, {"key", key}).exit_status == 0;
}

std::thread xvfb_start_driftglow(const XvfbServer* server, const std::vector<std::string>& args, double limit_seconds,
                                 ProcessResult* result, std::atomic<int>* ended)
{
    // The thread gets its own copies: the caller's vectors may be gone before it ends.
    std::vector<std::string> env = xvfb_client_env(server);
    ended->store(0);
    return std::thread([args, env, limit_seconds, result, ended] {
        *result = run_driftglow(args, env, limit_seconds);
        ended->store(1);
    });
}

std::string xvfb_wine_session(XvfbServer* server, std::vector<std::string>* env, const std::string& windows_dir,
                              const std::string& prefix, const std::string& probe)
{
    if (!std::filesystem::exists(std::filesystem::path(windows_dir) / "driftglow.exe")) return windows_dir + " holds no driftglow.exe";
    if (!probe.empty() && !std::filesystem::exists(probe))
        return probe + ": no win_probe.exe (scripts/windows.sh --with-tests builds it)";
    if (!xvfb_start(server, 1280, 1024)) return "Xvfb did not start";
    std::string error;
    *env = xvfb_wine_env(server, prefix, &error);
    return error;
}
