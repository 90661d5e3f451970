// Window messages: the event queue is drained once per frame; closing the window
// and SDL's own quit event become quit requests, the five control keys go to
// the key handler that main installs by their key codes, and SIGINT, SIGTERM and
// SIGHUP are quit requests too.
#include "platform/messages.h"

#include "platform/base.h"
#include "platform/window.h"

#include <SDL.h>

#include <csignal>

// ---------------------------------------------------------------- globals (per run)
static void (*key_handler)(int key) = nullptr;   // the control keys' owner, above this layer

// ---------------------------------------------------------------- internal helpers
// Runs inside a signal handler: lock-free atomic stores are all it may do.
static void on_quit_signal(int number)
{
    quit_signal.store(number);
    quit_requests.fetch_add(1);
}

static int control_key_code(SDL_Keycode key)
{
    switch (key) {
    case SDLK_PAUSE: return KEY_PAUSE;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_PAGEUP: return KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDLK_HOME: return KEY_HOME;
    default: return 0;
    }
}

static void handle_event(const SDL_Event* event)
{
    if (event->type == SDL_QUIT) {
        request_quit();
    } else if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE) {
        // Closing a window destroys it; only the final window's end is a quit.
        if (!window_recreating) request_quit();
    } else if (event->type == SDL_KEYDOWN) {
        // Auto-repeats act like fresh presses: holding Page Down keeps stepping.
        int code = control_key_code(event->key.keysym.sym);
        if (code && key_handler) key_handler(code);
    }
}

// ---------------------------------------------------------------- public functions
void messages_set_key_handler(void (*handler)(int key)) { key_handler = handler; }

int pump_messages()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handle_event(&event);
        // A pending quit ends the drain: no further event and no further frame.
        if (quit_requests.load() != 0) return 1;
    }
    return quit_requests.load() != 0;
}

void install_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal stops a run as SIGTERM does, unless the run was started to
    // outlive it (nohup leaves SIGHUP ignored).
    struct sigaction hangup = {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
}
