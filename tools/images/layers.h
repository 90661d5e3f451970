// The six grey layers that the later segments zoom, cross-fade and ray-cast:
// each has its own character and structure at every scale, around the centre
// too, because the zoom magnifies the middle of the picture up to ~160 times.
#pragma once

#include "raster.h"

// ---------------------------------------------------------------- constants
inline constexpr int LAYER_COUNT = 6;     // gray1 .. gray6
inline constexpr int LAYER_SIZE = 512;    // square, a power of two (no padding on load)

// ---------------------------------------------------------------- functions
Raster layer_gray(int number);            // grey layer 1..6, full tonal range
