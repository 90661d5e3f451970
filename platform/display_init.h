// Opening the display: the settings dialog (or the command line's choices), the
// preliminary window and its GL context, and the capability checks. What the
// render layer builds on that context (targets, textures) is started by main.
#pragma once

// ---------------------------------------------------------------- records
struct DisplayChoices {      // what the command line asks of the display start-up
    int skip_dialog;         // 1: no settings dialog, the dialog's defaults and the choices below
    int headless;            // 1: offscreen video; forces windowed (no display mode to change)
    int fullscreen;          // 1 or 0, -1 when not given
    int mode_number;         // display mode number, -1 when not given
    int width, height;       // picture size, 0 when not given
    int aspect_index;        // 0, 1, 2 for 4:3, 16:10, 16:9; -1 when not given
    int loop;                // 1 turns looping on
    int antialias;           // 1 turns anti-aliasing on
    int adaptive_scale;      // 1: the automatic live scale; the dialog starts from it and decides
};

// ---------------------------------------------------------------- functions
void display_set_choices(const DisplayChoices* choices); // before init_display; without it the dialog runs
void init_display();                                     // dialog (or options), preliminary window, capability checks
