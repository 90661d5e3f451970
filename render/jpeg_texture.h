// JPEG textures: decoding with libjpeg, the power-of-two canvas and its
// texture-matrix scale, the optional alpha image and pixel function.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int JPEG_SIZE_MIN = 2;        // smaller or larger images are refused
inline constexpr int JPEG_SIZE_MAX = 65536;

// ---------------------------------------------------------------- records
struct Texture;
typedef uint32_t (*PixelFunction)(uint32_t packed_rgba);   // red in bits 0..7, alpha in 24..31

// ---------------------------------------------------------------- functions
uint8_t* decode_jpeg(const char* path, int* width, int* height);   // RGB rows, top first; null after a report
int next_pow2(int n);                                              // p with p/2 < n <= p, 2..65536; 0 otherwise
Texture* load_jpeg_texture(const char* colour_path, const char* alpha_path, PixelFunction pixel_function,
                           float scale_s, float scale_t, float scale_r, uint32_t flags);   // one loading step
