// The viewer's choices and the screen size.
#include "platform/display_settings.h"

// ---------------------------------------------------------------- constants
static constexpr DisplaySettings DISPLAY_SETTINGS_AT_LOAD = {1024, 768, 1, 0, 0, -1, 1.2f, 0.75f};

// ---------------------------------------------------------------- globals (per run)
DisplaySettings display_settings = DISPLAY_SETTINGS_AT_LOAD;

// ---------------------------------------------------------------- public functions
void display_settings_reset() { display_settings = DISPLAY_SETTINGS_AT_LOAD; }

void display_settings_set_aspect(int aspect_index)
{
    // The ratio is stored as float, the factor divided in double and stored as float:
    // 0.75, 0.9 and exactly 1.0.
    if (aspect_index == 0) display_settings.aspect_ratio = (float)(4.0 / 3.0);
    else if (aspect_index == 1) display_settings.aspect_ratio = 1.6f;
    else if (aspect_index == 2) display_settings.aspect_ratio = (float)(16.0 / 9.0);
    display_settings.aspect_factor = (float)((double)display_settings.aspect_ratio / 1.7777777777777777);
}
