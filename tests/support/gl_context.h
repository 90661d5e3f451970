// A real GL context for tests: Mesa llvmpipe through SDL's offscreen driver
// (EGL, no X server) on Linux, a hidden window's WGL context on Windows (Wine's,
// on Mesa under Xvfb), compatibility profile, every entry point fetched.
#pragma once

// Opens the context once per process (later calls reuse it and only resize the
// screen size in display_settings). Returns 1 on success.
int gl_test_context_open(int width = 1024, int height = 768);
// The same context in a window on the display in DISPLAY (Xvfb for a bench), so
// that presenting a frame costs what it costs a viewer; later calls as above.
int gl_test_window_open(int width = 1024, int height = 768);
void gl_test_context_swap();   // present, so the back buffer is defined again
