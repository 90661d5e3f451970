// Fixed-function conventions every drawing call relies on: the render-flag word,
// the default state of a frame and of a pass, the letterboxed viewport, the two
// projections and the camera, the full-screen quad and the window's read-back.
#include "render/gl_state.h"

#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"

// ---------------------------------------------------------------- constants
// Everything a draw may change except line, transform, colour-buffer, eval and
// scissor state: blend and alpha functions deliberately survive a pop.
static constexpr GLbitfield SAVED_ATTRIB_MASK =
    GL_CURRENT_BIT | GL_POINT_BIT | GL_POLYGON_BIT | GL_POLYGON_STIPPLE_BIT | GL_PIXEL_MODE_BIT | GL_LIGHTING_BIT |
    GL_FOG_BIT | GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT |
    GL_HINT_BIT | GL_LIST_BIT | GL_TEXTURE_BIT;
static_assert(SAVED_ATTRIB_MASK == 0x6AFFB);

// ---------------------------------------------------------------- records
struct BlendMode {
    uint32_t bit;
    GLenum source;
    GLenum destination;
};

// The order is the precedence: the first bit set in a word wins.
static constexpr BlendMode BLEND_MODES[] = {
    {RF_ADD, GL_ONE, GL_ONE},
    {RF_INV_MUL, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {RF_SRC_INV_DST, GL_ONE_MINUS_DST_COLOR, GL_ZERO},
    {RF_MUL, GL_ZERO, GL_SRC_COLOR},
    {RF_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {RF_INV_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
    {RF_INV_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA},
    {RF_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
    {RF_SCREEN, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
    {RF_EXCLUSION, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
};

// The size of the target drawing goes to, handed down by the target stack; the
// window (0 x 0) gets the letterboxed band.
struct ViewportState {
    int target_width;    // pixels, 0 for the window
    int target_height;   // pixels, 0 for the window
};

// ---------------------------------------------------------------- globals (per run)
static ViewportState viewport = {0, 0};

// ---------------------------------------------------------------- internal helpers
static void apply_culling(uint32_t flags)
{
    if (flags & RF_NO_CULL) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace((flags & RF_CULL_FRONT) ? GL_FRONT : GL_BACK);
}

static void apply_depth(uint32_t flags)
{
    if (flags & RF_NO_DEPTH) glDisable(GL_DEPTH_TEST);
    else glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask((flags & (RF_NO_DEPTH | RF_NO_DEPTH_WRITE)) ? GL_FALSE : GL_TRUE);
}

static void apply_blend(uint32_t flags)
{
    for (const BlendMode& mode : BLEND_MODES) {
        if (!(flags & mode.bit)) continue;
        glEnable(GL_BLEND);
        glBlendFunc(mode.source, mode.destination);
        // Blended layers are drawn over geometry at the same depth.
        glDepthFunc(GL_LEQUAL);
        if (mode.bit == RF_ALPHA) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.0f);
        }
        return;
    }
    glDisable(GL_BLEND);
}

static void disable_texgen()
{
    glDisable(GL_TEXTURE_GEN_Q);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

static void set_default_material()
{
    static const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    static const GLfloat specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static const GLfloat emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
}

static void default_culling()
{
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
}

// ---------------------------------------------------------------- render flags and state
void apply_render_flags(uint32_t flags)
{
    apply_culling(flags);
    apply_depth(flags);
    glDisable(GL_ALPHA_TEST);
    apply_blend(flags);
    glShadeModel(GL_SMOOTH);
    // Without the bit the stencil state is left alone on purpose: a decrementing
    // pass keeps its test on until the next full reset or pop.
    if (flags & RF_STENCIL_DECR) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFFu);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    }
}

void begin_screen_pass(uint32_t flags)
{
    apply_render_flags(flags | RF_NO_CULL | RF_NO_DEPTH);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    disable_texgen();
    glShadeModel(GL_SMOOTH);
    glDisable(GL_AUTO_NORMAL);
    set_ortho();
}

void reset_gl_state()
{
    default_culling();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    disable_texgen();
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_NORMALIZE);
    glDisable(GL_AUTO_NORMAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_ALWAYS, 0.0f);
    static const GLenum off[] = {GL_COLOR_MATERIAL, GL_DITHER, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH, GL_POINT_SMOOTH,
                                 GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_LINE_STIPPLE, GL_LOGIC_OP};
    for (GLenum capability : off) glDisable(capability);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; plane++) glDisable(plane);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    set_default_material();
    if (display_settings.antialias == 1) glEnable(GL_MULTISAMPLE);
    clear_target();
}

void reset_pass_state()
{
    default_culling();
    apply_render_flags(0);
    disable_texture_units();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void push_gl_state()
{
    glPushAttrib(SAVED_ATTRIB_MASK);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void pop_gl_state()
{
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// ---------------------------------------------------------------- viewport and projections
void restore_viewport()
{
    if (viewport.target_width > 0 && viewport.target_height > 0) {
        glViewport(0, 0, viewport.target_width, viewport.target_height);
        return;
    }
    // The picture keeps its aspect inside the window: a band of the window's
    // width, height * factor tall, centred (truncation may leave it a pixel low).
    double factor = display_settings.aspect_factor;
    double screen_height = display_settings.height;
    int band_height = (int)(screen_height * factor);
    int band_y = (int)((1.0 - factor) * screen_height * 0.5);
    glViewport(0, band_y, display_settings.width, band_height);
}

void set_target_size(int width, int height)
{
    viewport.target_width = width;
    viewport.target_height = height;
}

void set_ortho()
{
    restore_viewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near 1 and far -1 flip depth relative to the usual -1..1; passes rely on it.
    glOrtho(-1.0, 1.0, -1.0, 1.0, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void set_perspective(float fov, float offset_x, float offset_y, float z_near, float z_far, float roll)
{
    restore_viewport();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Translation first, so the offset shifts the finished image in device
    // coordinates; the roll turns the view about its own axis.
    glTranslatef(offset_x, offset_y, 0.0f);
    float aspect = display_settings.aspect_ratio / display_settings.aspect_factor;
    gluPerspective(fov, aspect, z_near, z_far);
    glRotatef(roll, 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

Camera camera_default(float distance)
{
    Camera camera = {};
    camera.eye[2] = -distance;
    camera.up[1] = 1.0f;
    camera.z_near = 0.1f;
    camera.z_far = 1000.0f;
    camera.fov = 90.0f;
    return camera;
}

void camera_apply(const Camera* camera)
{
    set_perspective(camera->fov, camera->offset[0], camera->offset[1], camera->z_near, camera->z_far, camera->roll);
    gluLookAt(camera->eye[0], camera->eye[1], camera->eye[2], camera->target[0], camera->target[1], camera->target[2],
              camera->up[0], camera->up[1], camera->up[2]);
}

// ---------------------------------------------------------------- drawing
void draw_screen_quad()
{
    static const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    static const float coords[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glMultiTexCoord2fARB(GL_TEXTURE0_ARB, coords[i][0], coords[i][1]);
        glMultiTexCoord2fARB(GL_TEXTURE1_ARB, coords[i][0], coords[i][1]);
        glVertex2f(corners[i][0], corners[i][1]);
    }
    glEnd();
}

void disable_texture_units()
{
    for (int unit = 3; unit >= 0; unit--) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_3D);
        glDisable(GL_TEXTURE_2D);
    }
}

void fill_screen(const Colour* colour, uint32_t flags)
{
    push_gl_state();
    begin_screen_pass(flags);
    disable_texture_units();
    glColor4f(colour->r, colour->g, colour->b, colour->a);
    glBegin(GL_POLYGON);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, -1.0f);
    glEnd();
    pop_gl_state();
}

void clear_target()
{
    restore_viewport();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    // glClear ignores the viewport, so the letterbox margins are cleared too.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Pack alignment 1 keeps rows of any width from overlapping the next one; the
// caller's alignment is given back, so a read-back leaves no trace in the state.
// Four bytes a pixel in the order the window stores them: the cheapest read-back.
void read_window_bgra(int width, int height, uint8_t* out)
{
    GLint saved_alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved_alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, saved_alignment);
}

std::vector<uint8_t> read_window_rgb(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, 0);
    GLint saved_alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved_alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, saved_alignment);
    return pixels;
}
