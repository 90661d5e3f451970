// Render targets: framebuffer objects with a colour texture and a depth buffer,
// and the push/pop stack through which all drawing selects its destination.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int RT_STACK_SIZE = 256;   // slot 0 is the window

// ---------------------------------------------------------------- records
struct RenderTarget {
    uint32_t framebuffer;      // GL framebuffer name, 0 for the window
    uint32_t depth_buffer;     // GL renderbuffer name of the depth attachment
    uint32_t colour_texture;   // GL texture name of the colour attachment
    int32_t width;
    int32_t height;
};

// ---------------------------------------------------------------- set-up and creation
void rt_init();                                         // entry points and the window record
RenderTarget* rt_create(int width, int height, uint32_t flags);   // TF_NO_MIPMAP: no mip levels
RenderTarget* rt_create_cube(int size);                 // colour texture is a cube map
RenderTarget* rt_create_with_image(int width, int height, uint32_t flags, uint8_t* pixels);   // starts from an RGBA image
void rt_resize(RenderTarget* target, int width, int height);   // new empty storage of another size (no mip levels); names and attachments stay
void rt_check_status();                                 // fatal unless the bound framebuffer is complete

// ---------------------------------------------------------------- the stack
void rt_push(RenderTarget* target);                     // make target current; fatal past 255
void rt_pop();                                          // back to the previous target; fatal at depth 0
int rt_stack_depth();                                   // 0 when drawing goes to the window
RenderTarget* rt_stack_top();                           // the current target (the window record at depth 0)

// ---------------------------------------------------------------- drawing with targets
void bind_target_texture(const RenderTarget* target, uint32_t unit, uint32_t flags);   // unit is GL_TEXTURE0_ARB + n
void draw_target(const RenderTarget* target, float alpha, uint32_t flags);            // full-viewport quad
void draw_target_rotated(const RenderTarget* target, float angle, float alpha, uint32_t flags);   // turned about the centre
