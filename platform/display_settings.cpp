// The viewer's choices and the screen size.
#include "platform/display_settings.h"

#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr DisplaySettings DISPLAY_SETTINGS_AT_LOAD = {1024, 768, 1, 0, 0, -1, 1, 1.2f, 0.75f};

static constexpr double ASPECT_RATIOS[3] = {4.0 / 3.0, 1.6, 16.0 / 9.0};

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

int display_aspect_nearest(int width, int height)
{
    // Nearest by ratio, not by difference: 4:3 is as far below 16:10 as 16:9 is above it.
    double shape = std::log(double(width) / double(height));
    int nearest = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(shape - std::log(ASPECT_RATIOS[i])) < std::fabs(shape - std::log(ASPECT_RATIOS[nearest]))) nearest = i;
    return nearest;
}
