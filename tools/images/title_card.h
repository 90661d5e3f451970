// The 320 x 100 picture at the top of the settings dialog: the production's
// title in our own stroke letterforms over a glowing abstract background.
#pragma once

#include "raster.h"

// ---------------------------------------------------------------- constants
inline constexpr int TITLE_CARD_WIDTH = 320;
inline constexpr int TITLE_CARD_HEIGHT = 100;

// ---------------------------------------------------------------- functions
Raster title_card();                                  // the dialog picture
