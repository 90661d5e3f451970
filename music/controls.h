// The viewer's keys acting on the song: Escape quits, Pause holds the position,
// Page Up/Down step patterns (1/256 of a pattern while held), Home restarts.
// The event pump below hands key codes here through the handler main installs.
#pragma once

// ---------------------------------------------------------------- functions
void handle_control_key(int key);     // one key-down (repeats included), by the codes in platform/messages.h
