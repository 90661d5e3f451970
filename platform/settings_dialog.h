// The settings dialog shown before any window: display mode, aspect ratio, full
// screen, loop, anti-alias and the live quality (Adaptive or Full detail), with
// Run and Exit. What the dialog does (the lists, the defaults, what Run writes,
// the numbered errors) is the same on every system (platform/settings_dialog.cpp);
// each system builds it with its own toolkit: GTK3 on Linux, a dialog resource on
// Windows (platform/linux/, platform/windows/).
//
// The dialog's own steps (list and check-box operations, the mode enumeration and
// the picture) go through a table of plain function pointers, so that every
// numbered failure can be produced on purpose; the real table is the default.
#pragma once

#include <string>

struct DisplayMode;
struct DialogItem;      // the dialog or one of its controls: a GtkWidget on Linux, a window handle on Windows
struct DialogPicture;   // the loaded 320 x 100 picture
struct DialogCanvas;    // what the picture is painted onto

// ---------------------------------------------------------------- constants
inline constexpr const char* DIALOG_CAPTION = "MORX";
inline constexpr const char* DIALOG_PICTURE_PATH = "data/dialog.png";   // the 320 x 100 picture (Linux reads it at run time)
inline constexpr int DIALOG_RESOURCE = 101;                              // the dialog template in a Windows program
inline constexpr int DIALOG_PICTURE_RESOURCE = 2001;                     // the picture as a bitmap in a Windows program
inline constexpr int MODE_NUMBER_LIMIT = 1023;                           // highest supported mode number
inline constexpr int DIALOG_PICTURE_MAX_SIDE = 4096;                     // a larger picture is refused from its header
inline constexpr int DIALOG_PICTURE_X = 2, DIALOG_PICTURE_Y = 2;         // where the picture sits, in pixels
inline constexpr int DIALOG_RESULT_EXIT = 0, DIALOG_RESULT_RUN = 1;

enum DialogControl {          // control ids (widget names on Linux)
    ID_ANTIALIAS = 102,
    ID_GROUP = 103,
    ID_RUN = 1001,
    ID_EXIT = 1002,
    ID_FULLSCREEN = 1003,
    ID_LOOP = 1004,
    ID_MODE_LIST = 1005,
    ID_ASPECT_LIST = 1006,
    ID_ADAPTIVE = 1007,
    ID_FULL_DETAIL = 1008,
    ID_QUALITY_GROUP = 1009,
};

// ---------------------------------------------------------------- records
struct DialogOps {                                                   // one entry per platform step
    DialogItem* (*find_control)(DialogItem* dialog, int id);        // the control of that id, null when missing
    int (*list_add)(DialogItem* list, const char* text);            // index of the new entry, -1 on failure
    int (*list_set_data)(DialogItem* list, int index, int data);    // 1, or 0 on failure
    int (*list_select)(DialogItem* list, int index);                // 1, or 0 on failure
    int (*list_selection)(DialogItem* list);                        // selected index, -1 on failure or none
    int (*list_data)(DialogItem* list, int index);                  // the entry's data, -1 on failure
    void (*check_set)(DialogItem* dialog, int id, int checked);     // tick or clear a check box
    int (*check_get)(DialogItem* dialog, int id);                   // 1 when ticked
    int (*enumerate_mode)(int mode_number, DisplayMode* mode);      // 1 and the mode, 0 past the last
    DialogPicture* (*picture_load)(const char* source, char* reason, int reason_size);   // the picture, or null and the reason
    int (*picture_size)(DialogPicture* picture, int* width, int* height);   // 1, or 0 on failure
    int (*picture_copy)(DialogPicture* picture, DialogCanvas* target, int x, int y);   // 1, or 0 on failure
    void (*picture_free)(DialogPicture* picture);                   // release a loaded picture
};

// ---------------------------------------------------------------- functions (every system)
const DialogOps* dialog_ops_current();                      // the steps in use: the test's table, else the real one
void dialog_set_ops(const DialogOps* ops);                  // null restores the real steps (tests)
int settings_dialog_init(DialogItem* dialog);               // fill the lists, tick Fullscreen and the quality of DisplaySettings; 0 when no mode qualified
void settings_dialog_paint(DialogItem* dialog, DialogCanvas* canvas);   // draw the picture at 2, 2
void settings_dialog_run(DialogItem* dialog);               // Run: write DisplaySettings from the controls

// ---------------------------------------------------------------- functions (one file per system)
int run_settings_dialog();                                  // 1 for Run (DisplaySettings written), 0 for Exit or closing
const DialogOps* dialog_ops_platform();                     // the real steps
std::string dialog_picture_source();                        // what the real picture_load reads: the picture file, or the program's bitmap
int settings_dialog_toolkit_start();                        // the toolkit up (GTK in the C locale); 0 without a display
DialogItem* settings_dialog_create();                       // the dialog window with its controls, not yet shown
void settings_dialog_destroy(DialogItem* dialog);           // release the window
