// Fixed-function conventions every drawing call relies on: the render-flag word,
// the default state of a frame and of a pass, the letterboxed viewport, the two
// projections and the camera, the full-screen quad and the window's read-back.
#pragma once

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------- render flags
inline constexpr uint32_t RF_NO_CULL = 0x40;              // face culling off
inline constexpr uint32_t RF_CULL_FRONT = 0x80;           // cull front faces instead of back faces
inline constexpr uint32_t RF_NO_DEPTH = 0x100;            // depth test and depth writes off
inline constexpr uint32_t RF_NO_DEPTH_WRITE = 0x200;      // depth test on, writes off
inline constexpr uint32_t RF_ADD = 0x400;                 // ONE, ONE
inline constexpr uint32_t RF_INV_MUL = 0x800;             // ZERO, ONE_MINUS_SRC_COLOR
inline constexpr uint32_t RF_SRC_INV_DST = 0x80000;       // ONE_MINUS_DST_COLOR, ZERO
inline constexpr uint32_t RF_MUL = 0x1000;                // ZERO, SRC_COLOR
inline constexpr uint32_t RF_ALPHA = 0x2000;              // SRC_ALPHA, ONE_MINUS_SRC_ALPHA, alpha test > 0
inline constexpr uint32_t RF_INV_ALPHA = 0x4000;          // ONE_MINUS_SRC_ALPHA, SRC_ALPHA
inline constexpr uint32_t RF_INV_DST_ALPHA = 0x40000000;  // ONE_MINUS_DST_ALPHA, DST_ALPHA
inline constexpr uint32_t RF_DST_ALPHA = 0x20000000;      // DST_ALPHA, ONE_MINUS_DST_ALPHA
inline constexpr uint32_t RF_SCREEN = 0x40000;            // ONE, ONE_MINUS_SRC_COLOR
inline constexpr uint32_t RF_EXCLUSION = 0x10000000;      // ONE_MINUS_DST_COLOR, ONE_MINUS_SRC_COLOR
inline constexpr uint32_t RF_STENCIL_DECR = 0x200000;     // stencil ALWAYS 1, KEEP KEEP DECR

// ---------------------------------------------------------------- records
struct Colour {
    float r, g, b, a;
};

struct Camera {
    float eye[3];      // eye position in world space
    float target[3];   // point looked at
    float up[3];       // up vector
    float offset[2];   // image shift in normalised device coordinates
    float z_near, z_far;
    float fov;         // vertical field of view, degrees
    float roll;        // image rotation about the view axis, degrees
};

// ---------------------------------------------------------------- render flags and state
void apply_render_flags(uint32_t flags);   // culling, depth and one blend mode from the flag word
void begin_screen_pass(uint32_t flags);    // flags | RF_NO_CULL | RF_NO_DEPTH, no lighting/fog/texgen, orthographic -1..1
void reset_gl_state();                     // start-of-frame default, then clear_target
void reset_pass_state();                   // lighter reset at the start of a screen pass; no clear
void push_gl_state();                      // attributes 0x6AFFB and the texture, projection, modelview matrices
void pop_gl_state();                       // the reverse; blend and alpha functions are not restored

// ---------------------------------------------------------------- viewport and projections
void set_target_size(int width, int height);   // the current target's size, handed down by the target stack; 0 x 0: the window
void restore_viewport();                   // the current target's size, or the letterboxed band of the window
void set_ortho();                          // -1..1 with near 1, far -1; modelview identity
void set_perspective(float fov, float offset_x, float offset_y, float z_near, float z_far, float roll);   // translate * perspective * roll
Camera camera_default(float distance);     // eye (0, 0, -distance), fov 90, near 0.1, far 1000
void camera_apply(const Camera* camera);   // set_perspective, then gluLookAt

// ---------------------------------------------------------------- drawing
void draw_screen_quad();                   // -1..1 quad, texture coordinates on units 0 and 1
void disable_texture_units();              // 2D and 3D texturing off on units 3..0; unit 0 active
void fill_screen(const Colour* colour, uint32_t flags);   // fill the viewport with a colour
void clear_target();                       // clear colour (0,0,0,0) and depth 1 of the whole current target
std::vector<uint8_t> read_window_rgb(int width, int height);   // the finished picture from (0, 0), bottom row first, rows packed
void read_window_bgra(int width, int height, uint8_t* out);   // the back buffer's pixels into out (width x height x 4 bytes), blue-green-red-alpha, bottom row first
