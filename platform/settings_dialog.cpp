// What the settings dialog does on every system: it lists the qualifying display
// modes and the three aspect ratios, ticks the defaults, paints the picture, and
// on Run writes the viewer's choices into display_settings. Every failing step
// stops with its own numbered message, so a report from a viewer names the exact
// step; the steps go through a table of function pointers (each system's
// toolkit fills it) so that each of them can be made to fail on purpose.
#include "platform/settings_dialog.h"

#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/window.h"

#include <cstdio>
#include <cstdlib>

// ---------------------------------------------------------------- constants
static constexpr const char* MODE_ENTRY_FORMAT = "%s: %d x %d, %d bpp %d Hz";
static constexpr const char* ASPECT_TEXTS[] = {"4:3", "16:10", "16:9"};

// ---------------------------------------------------------------- globals (per run)
static const DialogOps* ops = nullptr;   // null: the real steps

// ---------------------------------------------------------------- internal helpers
static void numbered_error(int number)
{
    fatal_errorf("Error %04d", number);
}

static int override_set() { return std::getenv("FUCK_MORX") != nullptr; }

// One qualifying mode: its entry, its number, the number check and, for the
// first one, the selection.
static void list_mode(DialogItem* list, int mode_number, const DisplayMode& mode, int first)
{
    const DialogOps* s = dialog_ops_current();
    char text[256];
    std::snprintf(text, sizeof text, MODE_ENTRY_FORMAT, mode.device_name ? mode.device_name : "", mode.width,
                  mode.height, mode.bits_per_pixel, mode.refresh_rate);
    int index = s->list_add(list, text);
    if (index < 0) numbered_error(5127);
    if (!s->list_set_data(list, index, mode_number)) numbered_error(1189);
    if (mode_number > MODE_NUMBER_LIMIT) numbered_error(7661);
    if (first && !s->list_select(list, index)) numbered_error(8812);
}

static int fill_mode_list(DialogItem* dialog)
{
    const DialogOps* s = dialog_ops_current();
    DialogItem* list = s->find_control(dialog, ID_MODE_LIST);
    if (!list) numbered_error(7251);
    int any_size = override_set();
    int listed = 0;
    DisplayMode mode;
    for (int n = 0; s->enumerate_mode(n, &mode); n++) {
        if (!display_mode_qualifies(&mode, any_size)) continue;
        listed++;
        list_mode(list, n, mode, listed == 1);
    }
    return listed;
}

static void fill_aspect_list(DialogItem* dialog)
{
    static constexpr int ADD_ERRORS[] = {7989, 8661, 8491};
    static constexpr int DATA_ERRORS[] = {7619, 6561, 9914};
    const DialogOps* s = dialog_ops_current();
    DialogItem* list = s->find_control(dialog, ID_ASPECT_LIST);
    if (!list) numbered_error(6109);
    for (int i = 0; i < 3; i++) {
        int index = s->list_add(list, ASPECT_TEXTS[i]);
        if (index < 0) numbered_error(ADD_ERRORS[i]);
        if (!s->list_set_data(list, index, i)) numbered_error(DATA_ERRORS[i]);
        if (i == 0 && !s->list_select(list, index)) numbered_error(1231);
    }
}

// A failed read yields -1 (the display's current mode, or an aspect value the
// switch below rejects), and the dialog goes on with it under the override.
static int read_list(DialogItem* dialog, int id, int find_error, int selection_error, int data_error)
{
    const DialogOps* s = dialog_ops_current();
    DialogItem* list = s->find_control(dialog, id);
    if (!list) numbered_error(find_error);
    int index = s->list_selection(list);
    if (index < 0) numbered_error(selection_error);
    int data = s->list_data(list, index);
    if (data < 0) numbered_error(data_error);
    return data;
}

// ---------------------------------------------------------------- public functions
const DialogOps* dialog_ops_current() { return ops ? ops : dialog_ops_platform(); }

void dialog_set_ops(const DialogOps* given) { ops = given; }

int settings_dialog_init(DialogItem* dialog)
{
    const DialogOps* s = dialog_ops_current();
    s->check_set(dialog, ID_FULLSCREEN, 1);
    s->check_set(dialog, ID_LOOP, 0);
    s->check_set(dialog, ID_ANTIALIAS, 0);
    // One of a pair of radio buttons is ticked by ticking it, never by clearing the other.
    s->check_set(dialog, display_settings.adaptive_scale ? ID_ADAPTIVE : ID_FULL_DETAIL, 1);
    int listed = fill_mode_list(dialog);
    if (listed == 0) fatal_errorf("Could not find any suitable display modes");
    fill_aspect_list(dialog);
    return listed > 0;
}

void settings_dialog_paint(DialogItem* dialog, DialogCanvas* canvas)
{
    (void)dialog;
    const DialogOps* s = dialog_ops_current();
    char reason[512] = "unknown reason";
    std::string source = dialog_picture_source();
    DialogPicture* picture = s->picture_load(source.c_str(), reason, int(sizeof reason));
    if (!picture) {
        // The number stays first, so reports from viewers still sort by it.
        fatal_errorf("Error %04d: cannot load %s: %s", 1299, source.c_str(), reason);
        return;   // nothing to draw under the override
    }
    int width = 0, height = 0;
    if (!s->picture_size(picture, &width, &height)) numbered_error(8162);
    if (!s->picture_copy(picture, canvas, DIALOG_PICTURE_X, DIALOG_PICTURE_Y)) numbered_error(1712);
    s->picture_free(picture);
}

void settings_dialog_run(DialogItem* dialog)
{
    const DialogOps* s = dialog_ops_current();
    display_settings.fullscreen = s->check_get(dialog, ID_FULLSCREEN) ? 1 : 0;
    display_settings.loop = s->check_get(dialog, ID_LOOP) ? 1 : 0;
    display_settings.antialias = s->check_get(dialog, ID_ANTIALIAS) ? 1 : 0;
    display_settings.adaptive_scale = s->check_get(dialog, ID_FULL_DETAIL) ? 0 : 1;
    display_settings.mode_number = read_list(dialog, ID_MODE_LIST, 9456, 7678, 3256);
    int aspect = read_list(dialog, ID_ASPECT_LIST, 4589, 9822, 6123);
    if (aspect < 0 || aspect > 2) numbered_error(9218);
    display_settings_set_aspect(aspect);   // any other value keeps the ratio and derives the factor
}
