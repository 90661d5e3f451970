// Window messages and keyboard controls: closing the window and Escape quit;
// Pause freezes the song position; Page Up/Down step patterns; Home restarts.
#pragma once

// ---------------------------------------------------------------- constants
enum ControlKey { KEY_PAUSE = 19, KEY_ESCAPE = 27, KEY_PAGE_UP = 33, KEY_PAGE_DOWN = 34, KEY_HOME = 36 };
inline constexpr float FROZEN_STEP = 0.00390625f;   // 1/256 pattern while frozen

// ---------------------------------------------------------------- functions
int pump_messages();                  // drain the event queue; 1 once a quit request is pending
void messages_set_key_handler(void (*handler)(int key));   // where control keys go; none: they are ignored
