// The settings dialog shown before any window: display mode, aspect ratio, full
// screen, loop, anti-alias and the live quality (Adaptive or Full detail), with
// Run and Exit. Built with GTK3.
//
// The dialog's own steps (list and check-box operations, the mode enumeration and
// the picture) go through a table of plain function pointers, so that every
// numbered failure can be produced on purpose; the real table is the default.
#pragma once

struct _GtkWidget;
struct _GdkPixbuf;
struct _cairo;
struct DisplayMode;

// ---------------------------------------------------------------- constants
inline constexpr const char* DIALOG_CAPTION = "MORX";
inline constexpr const char* DIALOG_PICTURE_PATH = "data/dialog.png";   // the 320 x 100 picture
inline constexpr int MODE_NUMBER_LIMIT = 1023;                           // highest supported mode number
inline constexpr int DIALOG_PICTURE_MAX_SIDE = 4096;                     // a larger picture is refused from its header

enum DialogControl {          // control ids, also the widgets' names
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
    _GtkWidget* (*find_control)(_GtkWidget* dialog, int id);        // the control of that id, null when missing
    int (*list_add)(_GtkWidget* list, const char* text);            // index of the new entry, -1 on failure
    int (*list_set_data)(_GtkWidget* list, int index, int data);    // 1, or 0 on failure
    int (*list_select)(_GtkWidget* list, int index);                // 1, or 0 on failure
    int (*list_selection)(_GtkWidget* list);                        // selected index, -1 on failure or none
    int (*list_data)(_GtkWidget* list, int index);                  // the entry's data, -1 on failure
    void (*check_set)(_GtkWidget* dialog, int id, int checked);     // tick or clear a check box
    int (*check_get)(_GtkWidget* dialog, int id);                   // 1 when ticked
    int (*enumerate_mode)(int mode_number, DisplayMode* mode);      // 1 and the mode, 0 past the last
    _GdkPixbuf* (*picture_load)(const char* path, char* reason, int reason_size);   // the picture, or null and the reason
    int (*picture_size)(_GdkPixbuf* picture, int* width, int* height);   // 1, or 0 on failure
    int (*picture_copy)(_GdkPixbuf* picture, _cairo* target, int x, int y);   // 1, or 0 on failure
    void (*picture_free)(_GdkPixbuf* picture);                      // release a loaded picture
};

// ---------------------------------------------------------------- functions
int run_settings_dialog();                                  // 1 for Run (DisplaySettings written), 0 for Exit or closing
int settings_dialog_gtk_start();                           // GTK up in the C locale; 0 without a display
const DialogOps* dialog_ops_platform();                     // the real steps
void dialog_set_ops(const DialogOps* ops);                  // null restores the real steps (tests)
_GtkWidget* settings_dialog_create();                       // the dialog window with its controls, not yet shown
int settings_dialog_init(_GtkWidget* dialog);               // fill the lists, tick Fullscreen and the quality of DisplaySettings; 0 when no mode qualified
void settings_dialog_paint(_GtkWidget* dialog, _cairo* cr); // draw the picture at 2, 2
void settings_dialog_run(_GtkWidget* dialog);               // Run: write DisplaySettings from the controls
void settings_dialog_destroy(_GtkWidget* dialog);           // release the window
