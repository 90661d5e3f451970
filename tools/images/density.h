// The density slices: cuts through one 3D object on black. The opening scene
// samples every 8th pixel; near-black samples become large spinning cubes and
// near-white ones a small dense core, everything in between stays empty.
#pragma once

#include "raster.h"

// ---------------------------------------------------------------- constants
inline constexpr int DENSITY_FIRST = 66;       // number of the first slice file
inline constexpr int DENSITY_STEP = 8;         // file numbers advance by this
inline constexpr int DENSITY_COUNT = 21;       // slices po66 .. po226
inline constexpr int DENSITY_SIZE = 256;       // square slices: 32 x 32 samples each
inline constexpr float DENSITY_DEPTH = 168.0f; // slice k lies at z = (k - 66) / 168

// ---------------------------------------------------------------- functions
Raster density_slice(int k);                   // slice file number k (66, 74, ... 226)
