// Post-processing passes: each binds one program, feeds it uniforms by name,
// binds its inputs, draws one quad into the current render target and unbinds.
// Screen passes save and restore both matrices; ray-casting passes leave identity
// matrices, their viewport and alpha blending behind, as the timeline expects.
#include "scenes/passes.h"

#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr uint32_t PASS_LINEAR_REPEAT = TF_NO_MIPMAP;                           // linear, no mipmaps, repeat
static constexpr uint32_t PASS_LINEAR_CLAMP = TF_NO_MIPMAP | TF_CLAMP;                 // linear, no mipmaps, clamped
static constexpr uint32_t PASS_NEAREST_CLAMP = TF_NO_MIPMAP | TF_CLAMP | TF_NEAREST;   // nearest, no mipmaps, clamped
static constexpr float SLICE_STEP = 0.0078125f;        // one slice of the 128-slice volume
static constexpr int UNIFORM_CACHE_SLOTS = 128;        // the passes set about 60 (program, name) pairs
// The rays of glsl/raycast.vs: view direction (x * aspect * lens, y * lens, -1).
static constexpr float RAY_ASPECT = 16.0f / 9.0f;
static constexpr float RAY_LENS = 0.8f;
// What the bounded ray casts can show lies inside a sphere about their centre:
// raycast_q2.fs shares BOUND with the other Julia ray casts and stands its camera
// 0.3 f from the centre (never under 0.3); raycast_obu.fs holds its cloud in an
// ellipsoid whose longest half axis is 1 and stands the camera 0.46 zp away
// (never under 0.5), zooming by f (never under 0.05).
static constexpr float JULIA_BOUND = 1.6f;
static constexpr float CLOUD_RADIUS = 1.0f;
static constexpr float BOUND_MARGIN = 1.001f;   // a pixel centre on the edge stays inside despite rounding
static constexpr int BOUND_CORNERS = 8;

// ---------------------------------------------------------------- records
struct UniformSlot {
    ShaderProgram program;
    const char* name;   // a literal of this file
    GLint location;     // -1: the program has no such active uniform
};

// Locations found so far; programs live for the whole run, so entries never go stale.
struct UniformCache {
    UniformSlot slots[UNIFORM_CACHE_SLOTS];
    int count;
};

// ---------------------------------------------------------------- globals (per run)
static UniformCache uniform_cache = {};
static int ray_bounds_on = 1;   // 0: the bounded ray casts draw the whole rectangle

// ---------------------------------------------------------------- internal helpers
// A uniform's location, found once per program and name: a frame sets a few dozen
// uniforms, and a look-up by name costs the driver a string search each time.
// Names are the literals of this file, so their addresses identify them; an
// unknown name keeps -1, which GL silently ignores.
static GLint uniform_location(ShaderProgram program, const char* name)
{
    for (int i = 0; i < uniform_cache.count; i++) {
        const UniformSlot& slot = uniform_cache.slots[i];
        if (slot.program == program && slot.name == name) return slot.location;
    }
    GLint location = glGetUniformLocationARB(program, name);
    if (uniform_cache.count < UNIFORM_CACHE_SLOTS) uniform_cache.slots[uniform_cache.count++] = {program, name, location};
    return location;
}

static void uniform_1i(ShaderProgram program, const char* name, int value)
{
    glUniform1iARB(uniform_location(program, name), value);
}

static void uniform_1f(ShaderProgram program, const char* name, float value)
{
    glUniform1fARB(uniform_location(program, name), value);
}

static void uniform_3f(ShaderProgram program, const char* name, float x, float y, float z)
{
    glUniform3fARB(uniform_location(program, name), x, y, z);
}

static void uniform_4f(ShaderProgram program, const char* name, float x, float y, float z, float w)
{
    glUniform4fARB(uniform_location(program, name), x, y, z, w);
}

// Opening of every screen pass: both matrices saved, the pass state and the -1..1
// projection without depth. The target is not cleared: the pass's quad covers it
// with blending off, so every pixel is written anyway.
static void screen_pass_begin()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    reset_pass_state();
    begin_screen_pass(RF_NO_DEPTH);
}

static void screen_pass_end()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

static float target_width(const RenderTarget* target)
{
    return target ? float(target->width) : 0.0f;
}

static float target_height(const RenderTarget* target)
{
    return target ? float(target->height) : 0.0f;
}

// A missing source (a failed creation continued past under the override) binds
// nothing rather than dereferencing null.
static void bind_source(const RenderTarget* source, int unit, uint32_t flags)
{
    if (source) bind_texture_unit(source->colour_texture, unit, GL_TEXTURE_2D, flags);
}

// Opening of the ray-casting passes, after the program and its inputs are set:
// the rectangle is drawn with identity matrices so the vertex shader alone decides
// where rays start; the modelview then carries only the pass's own transform.
static void raycast_begin(int viewport_width, int viewport_height)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, viewport_width, viewport_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
}

// The ray casts shade a pixel for every ray, and on a processor renderer a ray
// that cannot meet the object still pays for a trace. A ray that misses the
// sphere of the given radius about the point the camera looks at shows nothing
// (alpha 0, so blending leaves the target as it is), so only the pixels whose
// rays can meet it are drawn: the cone from the camera to the sphere cuts the
// rectangle in an ellipse, and an octagon drawn around it covers every such
// pixel. A camera inside the sphere sees it everywhere: the whole rectangle.
static void draw_ray_bound(float camera_distance, float radius, float zoom)
{
    if (!ray_bounds_on || camera_distance <= radius) {
        glRects(-1, -1, 1, 1);
        return;
    }
    float tangent = radius / std::sqrt(camera_distance * camera_distance - radius * radius);
    // The circumscribed octagon's corners lie 1 / cos(pi / 8) out.
    float reach = tangent * zoom * BOUND_MARGIN / std::cos(float(M_PI) / BOUND_CORNERS);
    float half_x = reach / (RAY_ASPECT * RAY_LENS);
    float half_y = reach / RAY_LENS;
    glBegin(GL_POLYGON);
    for (int i = 0; i < BOUND_CORNERS; i++) {
        float angle = float(M_PI) * (2.0f * float(i) + 1.0f) / BOUND_CORNERS;
        glVertex2f(half_x * std::cos(angle), half_y * std::sin(angle));
    }
    glEnd();
}

static void raycast_end_2d()
{
    glPopMatrix();
    glUseProgramObjectARB(0);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_2D);
}

static void raycast_quad_uniforms(ShaderProgram program, float f, float c0x, float c0y, float c0z, float c0w)
{
    glUseProgramObjectARB(program);
    uniform_4f(program, "c0", c0x, c0y, c0z, c0w);
    uniform_1f(program, "f", f);
    uniform_1i(program, "texture", 0);
}

// ---------------------------------------------------------------- public functions
void pass_set_ray_bounds(int on)
{
    ray_bounds_on = on;
}

// ---------------------------------------------------------------- screen passes
void pass_distort(const RenderTarget* source, float power, float metallic)
{
    screen_pass_begin();
    glUseProgramObjectARB(shader_programs.distort1);
    uniform_1i(shader_programs.distort1, "texture", 0);
    uniform_1f(shader_programs.distort1, "texWidth", target_width(source));
    uniform_1f(shader_programs.distort1, "texHeight", target_height(source));
    uniform_1f(shader_programs.distort1, "power", power);
    uniform_1f(shader_programs.distort1, "metallic", metallic);
    bind_source(source, 0, PASS_LINEAR_CLAMP);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    screen_pass_end();
}

void pass_achromatopsia(const RenderTarget* source, float bri, float intensity, float fade, float xmul,
                        float ymul, float bw, float contrast, float ofade)
{
    screen_pass_begin();
    ShaderProgram program = shader_programs.achromatopsia;
    glUseProgramObjectARB(program);
    uniform_1i(program, "texture", 0);
    uniform_1f(program, "bri", bri);
    uniform_1f(program, "intensity", intensity);
    uniform_1f(program, "fade", fade);
    uniform_1f(program, "xmul", xmul);
    uniform_1f(program, "ymul", ymul);
    uniform_1f(program, "bw", bw);
    uniform_1f(program, "contrast", contrast);
    uniform_1f(program, "ofade", ofade);
    bind_source(source, 0, PASS_LINEAR_REPEAT);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    screen_pass_end();
}

void pass_sharpen(const RenderTarget* source, float intensity)
{
    screen_pass_begin();
    glUseProgramObjectARB(shader_programs.sharpen);
    uniform_1i(shader_programs.sharpen, "tex", 0);
    uniform_1f(shader_programs.sharpen, "width", target_width(source));
    uniform_1f(shader_programs.sharpen, "height", target_height(source));
    uniform_1f(shader_programs.sharpen, "intensity", intensity);
    bind_source(source, 0, PASS_NEAREST_CLAMP);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    screen_pass_end();
}

void pass_sum4(const RenderTarget* source)
{
    screen_pass_begin();
    glUseProgramObjectARB(shader_programs.sum4);
    uniform_1i(shader_programs.sum4, "hi", 0);
    uniform_1f(shader_programs.sum4, "xinc", 1.0f / target_width(source));
    uniform_1f(shader_programs.sum4, "yinc", 1.0f / target_height(source));
    bind_source(source, 0, PASS_NEAREST_CLAMP);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    screen_pass_end();
}

void pass_dither(const RenderTarget* low, const RenderTarget* high, float mult, float steps)
{
    screen_pass_begin();
    glUseProgramObjectARB(shader_programs.dither);
    uniform_1i(shader_programs.dither, "lo", 0);
    uniform_1i(shader_programs.dither, "hi", 1);
    uniform_1f(shader_programs.dither, "mult", mult);
    uniform_1f(shader_programs.dither, "steps", steps);
    uniform_1f(shader_programs.dither, "xres", target_width(high));
    uniform_1f(shader_programs.dither, "yres", target_height(high));
    bind_source(low, 0, PASS_LINEAR_CLAMP);   // the shader's spline reads it in filtered taps
    bind_source(high, 1, PASS_NEAREST_CLAMP);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_2D);
    screen_pass_end();
}

// ---------------------------------------------------------------- ray-casting passes
// The volume pass's matrix would also turn 90 degrees about the zero axis, which GL
// leaves undefined (identity on some drivers, not-a-number on others). The raycast
// vertex shader does not read the rotation part, so it is left out: only the
// translation reaches the shader, identically on every driver.
void pass_raycast_obu(const RenderTarget* source, uint32_t volume_texture, int32_t volume_slice, float f, float t,
                      float p1, float p2, float p3, float p4, int viewport_width, int viewport_height)
{
    ShaderProgram program = shader_programs.raycastobu;
    const float zp = 5.0f;
    glUseProgramObjectARB(program);
    uniform_1f(program, "f", f);
    uniform_1f(program, "t", t);
    uniform_1f(program, "b", 1.0f);
    uniform_1f(program, "p1", p1);
    uniform_1f(program, "p2", p2);
    uniform_1f(program, "p3", p3);
    uniform_1f(program, "p4", p4);
    uniform_1f(program, "fq", 4.0f);
    uniform_3f(program, "lp", -1.0f, -1.0f, -1.0f);
    uniform_1f(program, "zp", zp);
    uniform_1f(program, "w", 0.0f);
    uniform_1i(program, "tex", 0);
    uniform_1i(program, "tex2", 1);
    uniform_1f(program, "texmix", 1.0f);
    uniform_1i(program, "textype", 0);
    uniform_1f(program, "texinc", float(volume_slice) * SLICE_STEP);
    bind_texture_unit(volume_texture, 0, GL_TEXTURE_3D, 0);
    bind_source(source, 1, 0);
    raycast_begin(viewport_width, viewport_height);
    glTranslatef(0.5f, t, 0.5f);
    draw_ray_bound(std::max(zp * 0.46f, 0.5f), CLOUD_RADIUS, std::max(f, 0.05f));
    glPopMatrix();
    glUseProgramObjectARB(0);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_3D);
}

void pass_raycast_q2(float angle, float f, float c0x, float c0y, float c0z, float c0w, float viewport_width,
                     float viewport_height, const Texture* texture)
{
    raycast_quad_uniforms(shader_programs.raycastq2, f, c0x, c0y, c0z, c0w);
    if (texture) bind_texture_unit(texture->name, 0, GL_TEXTURE_2D, 0);
    raycast_begin(int(viewport_width), int(viewport_height));
    glTranslatef(0.0f, 0.0f, -0.5f);
    glRotatef(angle * 70.0f, 0.0f, 1.0f, 0.0f);
    draw_ray_bound(std::max(0.3f * f, 0.3f), JULIA_BOUND, 1.0f);
    raycast_end_2d();
}

void pass_raycast_q3(float f, float c0x, float c0y, float c0z, float c0w, float viewport_width,
                     float viewport_height, const Texture* texture, float angle)
{
    raycast_quad_uniforms(shader_programs.raycastq3, f, c0x, c0y, c0z, c0w);
    if (texture) bind_texture_unit(texture->name, 0, GL_TEXTURE_2D, 0);
    raycast_begin(int(viewport_width), int(viewport_height));
    glTranslatef(0.0f, 0.0f, 5.0f);
    glRotatef(angle, 1.0f, 0.0f, 0.0f);
    glRects(-1, -1, 1, 1);   // the flight's camera spends much of it inside the bound
    raycast_end_2d();
}

// ---------------------------------------------------------------- textured quad
// Texture coordinates -0.25..1.25 over positions -1.5..1.5 map the texture exactly
// onto the -1..1 square; the clamped edge texels fill the margin, so the quad still
// covers the target when scaled down to 2/3.
void draw_texture_scaled(const Texture* texture, float intensity, float scale_x, float scale_y, float scale_z,
                         uint32_t flags)
{
    push_gl_state();
    begin_screen_pass(flags);
    bind_texture(texture, flags | TF_CLAMP);
    glColor4f(intensity, intensity, intensity, intensity);
    glScalef(scale_x, scale_y, scale_z);
    glBegin(GL_POLYGON);
    glTexCoord2f(-0.25f, -0.25f);
    glVertex2f(-1.5f, -1.5f);
    glTexCoord2f(1.25f, -0.25f);
    glVertex2f(1.5f, -1.5f);
    glTexCoord2f(1.25f, 1.25f);
    glVertex2f(1.5f, 1.5f);
    glTexCoord2f(-0.25f, 1.25f);
    glVertex2f(-1.5f, 1.5f);
    glEnd();
    pop_gl_state();
}
