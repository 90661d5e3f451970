// The display start-up: the settings (from the dialog, or from the command line
// with the dialog's defaults), the preliminary window and the capability checks
// that end with the final window. Kept apart from window.cpp so that code which
// only reports or presents does not pull the whole start-up into a link.
#include "platform/display_init.h"

#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/gl_caps.h"
#include "platform/messages.h"
#include "platform/report.h"
#include "platform/settings_dialog.h"
#include "platform/window.h"

#include <cstdlib>

// ---------------------------------------------------------------- constants
static constexpr int PRESET_WIDTH = 1024, PRESET_HEIGHT = 768;
static constexpr int DEPTH_BITS = 16;
static constexpr int DEFAULT_ASPECT = 0;   // 4:3

// ---------------------------------------------------------------- globals (per run)
static DisplayChoices choices = {0, 0, -1, -1, 0, 0, -1, 0, 0, 1};

// ---------------------------------------------------------------- internal helpers
// What Run does with the dialog untouched: full screen, the first listed mode,
// 4:3, loop and anti-alias off.
static void apply_dialog_defaults()
{
    display_settings.fullscreen = 1;
    display_settings.loop = 0;
    display_settings.antialias = 0;
    display_settings.mode_number = first_qualifying_mode();
    // The offscreen driver lists no real mode: its desktop mode (-1) serves.
    if (display_settings.mode_number < 0 && !choices.headless)
        fatal_errorf("Could not find any suitable display modes");
    display_settings_set_aspect(DEFAULT_ASPECT);
}

static void apply_size_choice()
{
    if (choices.width <= 0 || choices.height <= 0) return;
    if (!display_settings.fullscreen) {
        platform_override_mode(choices.width, choices.height);
        return;
    }
    // Full screen changes the display mode, so only a listed size can be had.
    int mode = find_mode_of_size(choices.width, choices.height);
    if (mode < 0) {
        fatal_errorf("No display mode of %i x %i for full screen; use --windowed for any size", choices.width, choices.height);
        return;
    }
    display_settings.mode_number = mode;
}

// Options given on the command line win over the dialog and its defaults.
static void apply_choices()
{
    if (choices.fullscreen >= 0) display_settings.fullscreen = choices.fullscreen;
    if (choices.headless) display_settings.fullscreen = 0;   // no display mode to change
    if (choices.mode_number >= 0) display_settings.mode_number = choices.mode_number;
    if (choices.aspect_index >= 0) display_settings_set_aspect(choices.aspect_index);
    // Square pixels: a window or an offscreen picture of a given size has that
    // size's shape. Full screen keeps the default, as the monitor's shape is unknown.
    else if (choices.skip_dialog && !display_settings.fullscreen && choices.width > 0 && choices.height > 0)
        display_settings_set_aspect(display_aspect_nearest(choices.width, choices.height));
    if (choices.loop) display_settings.loop = 1;
    if (choices.antialias) display_settings.antialias = 1;
    apply_size_choice();
}

// ---------------------------------------------------------------- public functions
void display_set_choices(const DisplayChoices* given) { choices = *given; }

void init_display()
{
    display_settings.width = PRESET_WIDTH;
    display_settings.fullscreen = 1;
    display_settings.height = PRESET_HEIGHT;
    display_settings.adaptive_scale = choices.adaptive_scale;   // the dialog preselects it

    if (choices.skip_dialog) apply_dialog_defaults();
    else if (!run_settings_dialog()) std::exit(0);   // Exit: nothing exists yet that needs releasing
    apply_choices();
    // Main installs the quit signals first thing; a request during the dialog
    // closes it like Exit, and one made since is answered after the first window.

    if (!create_window(display_settings.fullscreen, DEPTH_BITS, PRODUCTION_TITLE, 0, 0))
        fatal_errorf("Error occured while creating a window!%s", window_failure_reason().c_str());
    check_gl_capabilities();
}
