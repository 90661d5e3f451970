// The opening scene: small textured cubes at the density samples. The near-empty
// samples become larger cubes spinning about a fixed axis; the densest ones form
// a core of small cubes that wobbles about a moving axis. The camera backs away
// as the scene time grows and rolls about its view axis.
#include "scenes/main_scene.h"

#include "geometry/mesh.h"
#include "platform/base.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/texture.h"
#include "scenes/scene_resources.h"

#include <cmath>

// ---------------------------------------------------------------- constants
static constexpr float DENSITY_MARGIN = 0.0039215688f;   // 1/255: cubes shrink to nothing over one level
static constexpr float CORE_LIMIT = 0.7460784f;           // float nearest 0.75 - 1/255
static constexpr float CORE_FULL = 0.75f;                 // densities from here on draw at full size
static constexpr double ORBIT_ANGLE = 25.5 * PI_APPROX * 0.15 * 0.5;   // fixed: the scene time exceeds 25.5

// ---------------------------------------------------------------- internal helpers
// Sample positions span the unit cube; the cloud is centred and 2.5 units wide.
static void translate_to_sample(const DensityPoint* p)
{
    glTranslatef(float(p->x * 2.5 - 1.25), float(p->y * 2.5 - 1.25), float(p->z * 2.5 - 1.25));
}

static double sample_sum(const DensityPoint* p)
{
    return double(p->y) + double(p->x) + double(p->z);
}

// One lattice cell along each axis, times s.
static void scale_to_cell(float s)
{
    const DensitySamples& density = scene_res.density;
    glScalef(s / float(density.columns), s / float(density.rows), s / float(density.slices));
}

static void set_camera(float x, float y)
{
    Camera camera = camera_default(0.0f);
    float a = float(ORBIT_ANGLE);
    float k = float((double(y) - 25.0) * 0.25 + 1.0);
    camera.eye[0] = float(2.25 * std::sin(double(a)) * k);
    camera.eye[1] = 0.0f;
    camera.eye[2] = float(2.25 * std::cos(double(a)) * k);
    camera.target[0] = camera.target[1] = camera.target[2] = 0.0f;
    camera.z_near = 0.01f;
    camera.z_far = 10.0f;
    camera.fov = 65.0f;
    camera.roll = float(double(x) * -10.0);
    camera_apply(&camera);
}

// Near-empty samples, up to one level above the limit q, shrinking over that level.
static void draw_sparse_cubes(float x, float q)
{
    float limit = q + DENSITY_MARGIN;
    for (const DensityPoint* p = scene_res.density.points; p; p = p->next) {
        if (!(p->value <= limit)) continue;
        float s = 1.0f;
        if (p->value > q) s = float(1.0 - (double(p->value) - double(q)) * 255.0);
        glPushMatrix();
        translate_to_sample(p);
        glScalef(4.0f, 4.0f, 4.0f);
        scale_to_cell(s);
        glRotatef(float((double(x) * 0.25 + sample_sum(p)) * 300.0), 0.0f, 1.0f, 1.0f);
        mesh_draw(scene_res.mesh_cube_b);
        glPopMatrix();
    }
}

// The dense core: the whole set wobbles about a moving axis, each cube spins
// about its own.
static void draw_dense_core(float x)
{
    float d1 = float(double(x) * PI_APPROX);
    float d2 = float(double(d1) * PI_APPROX);
    double axis_x = std::sin(std::sin(d1 * 1.395) + d2);
    double axis_y = std::sin(std::cos(d1 * 2.324) + d1 * 2.342);
    double axis_z = std::cos(std::sin(double(d2)) + d2 * 1.1);
    glPushMatrix();
    glRotatef(float(double(x) * 0.5), float(axis_x), float(axis_y), float(axis_z));
    for (const DensityPoint* p = scene_res.density.points; p; p = p->next) {
        if (!(p->value >= CORE_LIMIT)) continue;
        float s = 1.0f;
        if (p->value < CORE_FULL) s = float(1.0 - (double(CORE_FULL) - double(p->value)) * 255.0);
        glPushMatrix();
        translate_to_sample(p);
        scale_to_cell(s);
        glRotatef(float((sample_sum(p) + double(x)) * 300.0), float(std::cos(p->x * 0.12 * 2.12)),
                  float(std::cos(p->y * 0.21 * 1.58)), float(std::sin(p->z * 0.19 * 1.97)));
        mesh_draw(scene_res.mesh_cube_b);
        glPopMatrix();
    }
    glPopMatrix();
}

// ---------------------------------------------------------------- public functions
void render_main_scene(float scene_time)
{
    float x = scene_time;
    float y = float(double(x) - 5.0);
    reset_gl_state();
    set_camera(x, y);
    Colour clear = {0.0f, 0.0f, 0.0f, 0.0f};
    fill_screen(&clear, 0);
    apply_render_flags(0);
    float q = float(0.015 + 0.005 * std::sin((double(y) - 26.0) * PI_APPROX));
    bind_texture(scene_res.tex_snow1_disp, 0);
    draw_sparse_cubes(x, q);
    draw_dense_core(x);
}
