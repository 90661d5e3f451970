// Deterministic noise for the generated pictures: hashed lattices (no random
// state, so every picture depends only on its own seeds), gradient noise that
// tiles with a chosen period, fractal sums and cellular distances.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- records
struct CellDistances {
    float f1, f2;        // distance to the nearest and second-nearest feature point
    uint32_t id;         // hash of the nearest feature point's cell
};

// ---------------------------------------------------------------- functions
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed);   // well-mixed 32-bit hash
float hash_unit(uint32_t h);                                        // hash to 0..1
float gradient_noise(float x, float y, int period, uint32_t seed);  // about -1..1, tiles every `period` units (0: never)
float gradient_noise3(float x, float y, float z, uint32_t seed);    // 3D gradient noise, about -1..1
float fbm(float x, float y, int period, int octaves, float gain, uint32_t seed);   // fractal sum, periodic, about -1..1
float ridged(float x, float y, int period, int octaves, uint32_t seed);            // sharp creases, 0..1
float fbm3(float x, float y, float z, int octaves, uint32_t seed);                 // 3D fractal sum, about -1..1
CellDistances cells(float x, float y, int period, uint32_t seed);  // Worley distances in cell units, periodic
