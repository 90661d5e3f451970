// A private X server for a test: Xvfb on a display number it picks itself, and
// the few things a window manager or a viewer would do to a window on it.
#pragma once

#include <string>

struct XvfbServer {
    int pid;               // process id of Xvfb, 0 when not running
    std::string display;   // ":N"
};

// Starts Xvfb with one screen of the given size; returns 1 once it accepts clients.
int xvfb_start(XvfbServer* server, int width = 1280, int height = 1024);
void xvfb_stop(XvfbServer* server);   // SIGTERM, then waits for it

// Asks the window to close, as a window manager does when the viewer clicks the
// close box (WM_DELETE_WINDOW). Returns 1 when the request was sent.
int xvfb_close_window(const XvfbServer* server, unsigned long window);
