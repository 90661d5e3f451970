// The loading bar: one step for each resource that start-up makes, drawn over the
// window's letterboxed band and presented at once, and the hook through which a
// quit request during loading ends the run.
#pragma once

// ---------------------------------------------------------------- constants
inline constexpr int LOADING_STEPS_TOTAL = 92;   // 3 start-up textures + 89 precalculation steps

// ---------------------------------------------------------------- functions
void loading_step();                                 // one step of the loading bar, presented at once; a pending quit request goes to the handler first
void loading_set_quit_handler(void (*handler)());    // called by a loading step once a quit is requested (null: loading goes on)
void loading_check_quit();                           // a pending quit request goes to the handler, without a step of the bar
int loading_steps_drawn();                           // loading-bar steps drawn so far
