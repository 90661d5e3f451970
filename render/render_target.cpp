// Render targets: framebuffer objects with a colour texture and a depth buffer,
// and the push/pop stack through which all drawing selects its destination.
#include "render/render_target.h"

#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/texture.h"

#include <string>

// ---------------------------------------------------------------- constants
static constexpr int RT_STACK_TOP_SLOT = RT_STACK_SIZE - 1;
static constexpr uint32_t RT_DRAW_TEXTURE_BITS = TF_CLAMP | TF_NO_MIPMAP;

// Faces in the order they are allocated and attached; the last one stays attached.
static constexpr GLenum CUBE_FACES[6] = {
    GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
};

// ---------------------------------------------------------------- records
struct StatusMessage {
    GLenum status;
    const char* text;
};

static constexpr StatusMessage STATUS_MESSAGES[] = {
    {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT, "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT, "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT, "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT, "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT\n"},
    {GL_FRAMEBUFFER_UNSUPPORTED_EXT, "GL_FRAMEBUFFER_UNSUPPORTED_EXT\n"},
};

// The window record and the target stack; the stack is back at depth 0 after
// every frame.
struct TargetState {
    RenderTarget* window;                  // the window as a target, made by rt_init
    // All framebuffer entry points were found. Only the developer override can
    // carry a run past a missing one; then targets degrade to the window instead
    // of calling through null.
    int framebuffer_calls_ready;
    RenderTarget* stack[RT_STACK_SIZE];    // pushed targets, bottom first
    int depth;                             // entries in use
};

// ---------------------------------------------------------------- globals (per run)
static TargetState targets = {};

// ---------------------------------------------------------------- internal helpers
static void bind_framebuffer(uint32_t framebuffer)
{
    if (targets.framebuffer_calls_ready) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
}

// Halved and shifted sizes of a small picture reach zero; a target is never
// smaller than one pixel each way, so every size the options allow can be made.
static RenderTarget* new_target(int width, int height)
{
    RenderTarget* target = new RenderTarget{};
    target->width = width > 0 ? width : 1;
    target->height = height > 0 ? height : 1;
    return target;
}

// The viewport follows the current target: its size, or the window's band at depth 0.
static void hand_down_size()
{
    const RenderTarget* top = targets.depth >= 1 ? targets.stack[targets.depth] : nullptr;
    if (top) set_target_size(top->width, top->height);
    else set_target_size(0, 0);
}

static const char* status_name(GLenum status)
{
    for (const StatusMessage& message : STATUS_MESSAGES)
        if (message.status == status) return message.text;
    return "UNKNWON\n";
}

// Framebuffer bound, depth renderbuffer attached; the colour attachment follows.
static void begin_target(RenderTarget* target)
{
    glGenFramebuffersEXT(1, &target->framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->framebuffer);
    glGenRenderbuffersEXT(1, &target->depth_buffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, target->depth_buffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, target->width, target->height);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 target->depth_buffer);
}

static void begin_colour_texture(RenderTarget* target, GLenum texture_target)
{
    glGenTextures(1, &target->colour_texture);
    glBindTexture(texture_target, target->colour_texture);
    glTexParameteri(texture_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(texture_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

static void attach_colour_2d(const RenderTarget* target)
{
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target->colour_texture, 0);
}

// Every constructor ends on the window, whatever the stack holds, and counts
// as one step of the loading bar.
static RenderTarget* finish_target(RenderTarget* target)
{
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        // The driver's name for the failure ends with a line break of its own.
        std::string name = status_name(status);
        while (!name.empty() && name.back() == '\n') name.pop_back();
        fatal_errorf("Cannot make a render target of %d x %d pixels: the driver reports %s", int(target->width),
                     int(target->height), name.c_str());
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    loading_step();
    return target;
}

// A straight copy onto a viewport of the target's own size puts every pixel
// centre on a texel centre, where the linear filter returns that texel alone: the
// nearest filter gives the same picture, and a processor renderer then reads one
// texel per pixel instead of four.
static uint32_t copy_filter(const RenderTarget* target, float angle)
{
    if (angle != 0.0f) return 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[2] == target->width && viewport[3] == target->height ? TF_NEAREST : 0;
}

static void draw_target_turned(const RenderTarget* target, float angle, float alpha, uint32_t flags)
{
    push_gl_state();
    begin_screen_pass(flags);
    disable_texture_units();
    bind_target_texture(target, GL_TEXTURE0_ARB, flags | RT_DRAW_TEXTURE_BITS | copy_filter(target, angle));
    // With alpha blending alpha is coverage; with every other mode it scales the colour.
    if (flags & RF_ALPHA) glColor4f(1.0f, 1.0f, 1.0f, alpha);
    else glColor4f(alpha, alpha, alpha, alpha);
    if (angle != 0.0f) glRotatef(angle, 0.0f, 0.0f, 1.0f);
    draw_screen_quad();
    // Back to the creation default, so that later plain binds sample unfiltered.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    pop_gl_state();
}

// ---------------------------------------------------------------- set-up and creation
void rt_init()
{
    if (!has_gl_extension("GL_EXT_framebuffer_object")) fatal_error("GL_EXT_framebuffer_object not supported, KTHXBYE!");
    targets.framebuffer_calls_ready = gl_entry_fetch_group(GL_ENTRY_FRAMEBUFFER);
    if (!glGenRenderbuffersEXT) fatal_error("Error procaddessing something related to FBO");
    if (!targets.window) targets.window = new RenderTarget{};
    targets.window->width = display_settings.width;
    targets.window->height = display_settings.height;
    targets.stack[0] = targets.window;
    targets.depth = 0;
    hand_down_size();
}

RenderTarget* rt_create(int width, int height, uint32_t flags)
{
    RenderTarget* target = new_target(width, height);
    if (!targets.framebuffer_calls_ready) return target;
    begin_target(target);
    begin_colour_texture(target, GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, target->width, target->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The chain is made once from the empty image; drawing never refreshes it.
    if (!(flags & TF_NO_MIPMAP)) glGenerateMipmapEXT(GL_TEXTURE_2D);
    attach_colour_2d(target);
    return finish_target(target);
}

RenderTarget* rt_create_cube(int size)
{
    RenderTarget* target = new_target(size, size);
    if (!targets.framebuffer_calls_ready) return target;
    begin_target(target);
    begin_colour_texture(target, GL_TEXTURE_CUBE_MAP);
    for (GLenum face : CUBE_FACES) {
        glTexImage2D(face, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, face, target->colour_texture, 0);
    }
    return finish_target(target);
}

RenderTarget* rt_create_with_image(int width, int height, uint32_t flags, uint8_t* pixels)
{
    RenderTarget* target = new_target(width, height);
    if (!targets.framebuffer_calls_ready) return target;
    begin_target(target);
    begin_colour_texture(target, GL_TEXTURE_2D);
    if (flags & TF_NO_MIPMAP) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else upload_mipmapped(width, height, pixels);
    attach_colour_2d(target);
    return finish_target(target);
}

// The colour texture and the depth buffer get new storage; the framebuffer keeps
// them attached, so everything that holds the target or its texture name still
// draws with it. The caller's texture binding is left as it was.
void rt_resize(RenderTarget* target, int width, int height)
{
    if (!target || (target->width == width && target->height == height)) return;
    target->width = width;
    target->height = height;
    if (targets.depth >= 1 && targets.stack[targets.depth] == target) hand_down_size();
    if (!targets.framebuffer_calls_ready || !target->framebuffer) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, target->colour_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, target->depth_buffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, width, height);
}

void rt_check_status()
{
    if (!targets.framebuffer_calls_ready) return;
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return;
    fatal_error(status_name(status));
}

// ---------------------------------------------------------------- the stack
void rt_push(RenderTarget* target)
{
    if (targets.depth + 1 > RT_STACK_TOP_SLOT) {
        fatal_error("fbo stack overflow");
        return;   // refused: only the developer override gets here, and the stack stays whole
    }
    targets.depth++;
    targets.stack[targets.depth] = target;
    bind_framebuffer(target->framebuffer);
    hand_down_size();
    restore_viewport();
}

void rt_pop()
{
    if (targets.depth < 1) {
        fatal_error("fbo stack underflow");
        return;   // refused, as for an overflowing push
    }
    targets.depth--;
    glFlush();
    bind_framebuffer(targets.stack[targets.depth] ? targets.stack[targets.depth]->framebuffer : 0);
    hand_down_size();
    restore_viewport();
}

int rt_stack_depth() { return targets.depth; }

RenderTarget* rt_stack_top() { return targets.stack[targets.depth]; }

// ---------------------------------------------------------------- drawing with targets
void bind_target_texture(const RenderTarget* target, uint32_t unit, uint32_t flags)
{
    static const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glActiveTextureARB(unit);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, target->colour_texture);
    apply_texture_flags(flags);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void draw_target(const RenderTarget* target, float alpha, uint32_t flags) { draw_target_turned(target, 0.0f, alpha, flags); }

void draw_target_rotated(const RenderTarget* target, float angle, float alpha, uint32_t flags)
{
    draw_target_turned(target, angle, alpha, flags);
}
