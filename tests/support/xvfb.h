// A private X server for a test: Xvfb on a display number it picks itself, the
// production and xdotool run as its clients, and the few things a window manager
// or a viewer would do to a window on it.
#pragma once

#include "support/process.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct XvfbServer {
    int pid;               // process id of Xvfb, 0 when not running
    std::string display;   // ":N"
};

// Starts Xvfb with one screen of the given size (with_glx 0: a server without
// OpenGL); returns 1 once it accepts clients.
int xvfb_start(XvfbServer* server, int width = 1280, int height = 1024, int with_glx = 1);
void xvfb_stop(XvfbServer* server);   // SIGTERM, then waits for it

// Asks the window to close, as a window manager does when the viewer clicks the
// close box (WM_DELETE_WINDOW). Returns 1 when the request was sent.
int xvfb_close_window(const XvfbServer* server, unsigned long window);
// The viewable top-level windows whose title is exactly `title`, in any encoding
// (a message box's too, which xdotool's search misses).
std::vector<unsigned long> xvfb_windows_titled(const XvfbServer* server, const std::string& title);

// ---------------------------------------------------------------- clients of the server
// The environment of a client on this server: its display and nothing else to
// show on (no Wayland, SDL's own choice of driver), no sound card, no override.
std::vector<std::string> xvfb_client_env(const XvfbServer* server);
// The same for Windows programs under Wine in `prefix`, made on first use; *error
// says why when it could not be made.
std::vector<std::string> xvfb_wine_env(const XvfbServer* server, const std::string& prefix, std::string* error);
// What a test of the Windows program needs: driftglow.exe in windows_dir (and
// win_probe.exe at probe, unless it is empty), a private server of 1280 x 1024
// and Wine's environment in `prefix`: "" once all is there, else what is missing.
std::string xvfb_wine_session(XvfbServer* server, std::vector<std::string>* env, const std::string& windows_dir,
                              const std::string& prefix, const std::string& probe);
ProcessResult xvfb_xdotool(const XvfbServer* server, const std::vector<std::string>& args, double timeout_seconds = 10.0);   // xdotool as a client
// The first visible window of exactly that title (other than `besides`), once one
// shows; 0 once *ended is set without one (the run it waits for has ended), or
// after timeout_seconds.
unsigned long xvfb_wait_for_window(const XvfbServer* server, const std::string& title, double timeout_seconds,
                                   const std::atomic<int>* ended = nullptr, unsigned long besides = 0);
int xvfb_press_key(const XvfbServer* server, unsigned long window, const std::string& key);   // focus the window, then the key; 1 once pressed
// The production as a client, on a thread of its own that sets *ended once the
// run has ended; join before reading *result.
std::thread xvfb_start_driftglow(const XvfbServer* server, const std::vector<std::string>& args, double limit_seconds,
                                 ProcessResult* result, std::atomic<int>* ended);
