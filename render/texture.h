// Textures: the Texture record, the texture-flag word, binding, solid textures,
// the windowed-sinc mip chain and the scratch arena it works in.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- texture flags
inline constexpr uint32_t TF_NEAREST = 0x1;               // nearest-neighbour filtering
inline constexpr uint32_t TF_CLAMP = 0x2;                 // clamp S and T to the edge
inline constexpr uint32_t TF_SPHERE_MAP = 0x4;            // S, T from GL_SPHERE_MAP
inline constexpr uint32_t TF_EYE_LINEAR = 0x8;            // S, T from GL_EYE_LINEAR
inline constexpr uint32_t TF_OBJECT_LINEAR = 0x10;        // S, T from GL_OBJECT_LINEAR (x, z)
inline constexpr uint32_t TF_NO_MIPMAP = 0x20;            // level 0 only
inline constexpr uint32_t TF_MIPMAP_LINEAR = 0x4000000;   // blend between mip levels
inline constexpr uint32_t TF_CUBE = 0x8000000;            // S, T, R from GL_REFLECTION_MAP
inline constexpr uint32_t TF_APPLY_MASK = 0x0C00003F;     // the bits apply_texture_flags reads
inline constexpr uint32_t TF_STORED_MASK = 0x08000020;    // the bits a Texture keeps
inline constexpr size_t TEMP_ARENA_SIZE = 33554432;       // 32 MiB scratch for the mip filter

// ---------------------------------------------------------------- records
struct Texture {
    uint32_t name;      // GL name of a GL_TEXTURE_2D texture
    float scale[3];     // s, t, r loaded into the texture matrix by bind_texture
    int32_t width;      // level 0
    int32_t height;
    uint32_t flags;     // creation flags & TF_STORED_MASK
};

// The three textures start-up makes before precalculation; no frame draws them.
struct StartupTextures {
    Texture* blank_a;   // 128 x 128 transparent black, mipmapped
    Texture* blank_b;   // the same
    Texture* white;     // 1 x 1 opaque white, no mipmaps
};

// ---------------------------------------------------------------- binding
void apply_texture_flags(uint32_t flags);   // filters, wrap and coordinate generation of the active unit
void bind_texture(const Texture* texture, uint32_t flags);   // on unit 0 with the texture's scale; fatal for null
void bind_texture_unit(uint32_t name, int unit, uint32_t target, uint32_t flags);   // any unit 0..7; flags 0 keep parameters

// ---------------------------------------------------------------- creation
Texture* create_solid_texture(int width, int height, int red, int green, int blue, int alpha,
                              float scale_s, float scale_t, float scale_r, uint32_t flags);   // one colour, one loading step
void upload_mipmapped(int width, int height, uint8_t* pixels);   // levels 0..last with the windowed-sinc filter; overwrites pixels
void mip_kernel(float kernel[16]);         // the 16 normalised filter weights
void texture_setup();                      // the start-up textures: three loading steps
const StartupTextures* texture_startup_set();   // what texture_setup made (null members before)

// ---------------------------------------------------------------- scratch arena
void* temp_alloc(size_t size);             // 16-byte aligned; size 0 gives a mark; null and fatal when exhausted
void temp_release(void* mark);             // frees everything after the mark
