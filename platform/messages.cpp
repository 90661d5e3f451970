// Window messages: the event queue is drained once per frame; closing the window
// and SDL's own quit event become quit requests, the five control keys go to
// the key handler that main installs by their key codes. Quit requests from
// outside the window (signals, the console) come through platform/system.h.
#include "platform/messages.h"

#include "platform/base.h"
#include "platform/window.h"

#include <SDL.h>

// ---------------------------------------------------------------- globals (per run)
static void (*key_handler)(int key) = nullptr;   // the control keys' owner, above this layer

// ---------------------------------------------------------------- internal helpers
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
