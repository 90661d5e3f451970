// Post-processing passes: full-screen image operations chained between render
// targets, the three ray-casting passes, and the enlarged textured quad.
// A pass never chooses its output: it draws into the current render target.
#pragma once

#include <cstdint>

struct RenderTarget;
struct Texture;

// ---------------------------------------------------------------- screen passes
void pass_distort(const RenderTarget* source, float power, float metallic);   // displacement with a metallic sheen
void pass_achromatopsia(const RenderTarget* source, float bri, float intensity, float fade, float xmul,
                        float ymul, float bw, float contrast, float ofade);  // colour grading towards grey
void pass_sharpen(const RenderTarget* source, float intensity);              // one of the two sharpen passes
void pass_sum4(const RenderTarget* source);                                  // halve: the bloom pyramid's down step
void pass_dither(const RenderTarget* low, const RenderTarget* high, float mult, float steps);   // combine and quantise

// ---------------------------------------------------------------- ray-casting passes
void pass_set_ray_bounds(int on);   // 1 (default): draw only where rays can meet the object; 0: the whole target
void pass_raycast_obu(const RenderTarget* source, uint32_t volume_texture, int32_t volume_slice, float f, float t,
                      float p1, float p2, float p3, float p4, int viewport_width,
                      int viewport_height);   // the fed 3D texture, read from its next slice to write on
void pass_raycast_q2(float angle, float f, float c0x, float c0y, float c0z, float c0w, float viewport_width,
                     float viewport_height, const Texture* texture);               // 4D Julia quad, turned 70 x angle
void pass_raycast_q3(float f, float c0x, float c0y, float c0z, float c0w, float viewport_width,
                     float viewport_height, const Texture* texture, float angle);  // 4D Julia quad, tilted

// ---------------------------------------------------------------- textured quad
void draw_texture_scaled(const Texture* texture, float intensity, float scale_x, float scale_y, float scale_z,
                         uint32_t flags);   // texture on the -1..1 square, clamped edges out to 1.5
