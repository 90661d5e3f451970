// Procedural textures: the shared random generator, the wave image and the two
// noise textures. Identical on every run; they depend on the call order.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- records
struct Texture;

// ---------------------------------------------------------------- globals
extern uint32_t random_state;   // x 69069 + 1 per draw, starts at 0, never reseeded

// ---------------------------------------------------------------- functions
int random_u15();                                                   // top 15 bits of the next state
float random_unit();                                                // next state / (2^32 - 2e6), in [0, 1.0004659)
float wave_length(int width);                                       // a wavelength factor in 5..0.3 width (redrawn otherwise)
uint8_t wave_byte(float value);                                     // accumulated wave value to a byte
uint8_t* wave_noise_image(int width, int height);                   // 25 random plane waves, RGBA; 7 loading steps
Texture* noise_texture_new(int width, int height, uint32_t flags);  // grey noise with random alpha; one step
Texture* noise_texture3d_new(int width, int height, int depth, uint32_t flags);   // RGBA noise volume; one step
