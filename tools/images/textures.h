// The colour textures: the ray-cast flight's texture (its red channel doubles as
// alpha), the ice on the opening scene's cubes, and the small pictures that are
// loaded with the production but not shown.
#pragma once

#include "raster.h"

// ---------------------------------------------------------------- functions
Raster texture_v5();                    // 512 x 512, rich colour; red = opacity mask
Raster texture_snow();                  // 256 x 256, bright icy facets (snow1_disp)
Raster texture_plasma();                // 256 x 256, sine plasma
Raster texture_v(int number);           // 128 x 128 colour variants 1..3
Raster texture_wood(int number);        // 256 x 256 wood grain 0..2 (puu0..puu2)
Raster texture_water();                 // 256 x 256, rippling water with caustics
Raster texture_empty();                 // 64 x 64, nothing: black
Raster texture_sky();                   // 256 x 128, sky with clouds, tiles horizontally
