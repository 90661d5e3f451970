// The opening scene on a real llvmpipe context with a small fixture cloud: which
// samples each pass draws, the clear and the camera.
#include "geometry/mesh.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/main_scene.h"
#include "scenes/precalc.h"
#include "support/fixtures.h"
#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int SIZE = 128;

// A unit cube (half edge 0.5) in one display list stands in for the cube mesh.
uint32_t cube_list()
{
    static const float faces[6][4][3] = {
        {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
        {{0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
        {{0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}},
    };
    uint32_t list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    for (const auto& face : faces)
        for (const auto& v : face) {
            glTexCoord2f(v[0] + 0.5f, v[1] + 0.5f);
            glVertex3fv(v);
        }
    glEnd();
    glEndList();
    return list;
}

class MainScene : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fixture_gl_textures(SIZE, SIZE), 1);
        target = rt_create(SIZE, SIZE, TF_NO_MIPMAP);
        cube = new Mesh{};
        cube->display_list = cube_list();
        scene_res.mesh_cube_b = cube;
        scene_res.tex_snow1_disp = texture_startup_set()->white;
        // Cells of half the cloud: cubes large enough to count.
        scene_res.density.columns = scene_res.density.rows = scene_res.density.slices = 2;
    }

    void SetUp() override
    {
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    void TearDown() override
    {
        scene_res.density.points = nullptr;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // Renders the scene over a red target and returns how many pixels it drew
    // (neither the red it started from nor the transparent black it clears to).
    int drawn_pixels(float scene_time, std::vector<uint8_t>* out = nullptr)
    {
        rt_push(target);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        render_main_scene(scene_time);
        std::vector<uint8_t> pixels = probe_pixels(SIZE, SIZE, GL_RGBA);
        rt_pop();
        int drawn = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            drawn += (pixels[i] | pixels[i + 1] | pixels[i + 2] | pixels[i + 3]) != 0;
        if (out) *out = pixels;
        return drawn;
    }

    static RenderTarget* target;
    static Mesh* cube;
};

RenderTarget* MainScene::target = nullptr;
Mesh* MainScene::cube = nullptr;

TEST_F(MainScene, EmptyCloudClearsTheTargetAndLoadsTheCamera)
{
    scene_res.density.points = nullptr;
    std::vector<uint8_t> pixels;
    EXPECT_EQ(drawn_pixels(35.0f, &pixels), 0);   // the red is gone: cleared to transparent black
    float view[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, view);
    double distance = std::sqrt(double(view[12]) * view[12] + double(view[13]) * view[13] + double(view[14]) * view[14]);
    EXPECT_NEAR(distance, 5.0625, 1e-4);   // eye 2.25 x 2.25 from the centre at scene time 35
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_NE(projection[11], 0.0f);       // a perspective projection
}

// One sample at the centre of the cloud; whether it shows depends on which pass
// takes its density.
TEST_F(MainScene, EachPassDrawsOnlyItsDensities)
{
    const struct {
        float value;
        int visible;
    } cases[] = {
        {0.0f, 1},      // near-empty: full size in the first pass
        {0.005f, 1},
        {0.03f, 0},     // above the limit plus one level, at every time
        {0.5f, 0},      // neither pass
        {0.74f, 0},     // below the core limit
        {0.75f, 1},     // full size in the core
        {1.0f, 1},
    };
    for (const auto& c : cases) {
        DensityPoint point = {0.5f, 0.5f, 0.5f, c.value, c.value, c.value, c.value, nullptr};
        scene_res.density.points = &point;
        int drawn = drawn_pixels(35.0f);
        if (c.visible) EXPECT_GT(drawn, 20) << "value " << c.value;
        else EXPECT_EQ(drawn, 0) << "value " << c.value;
    }
}

// The near-empty cubes are four times the size of the core's.
TEST_F(MainScene, SparseCubesAreLargerThanCoreCubes)
{
    DensityPoint point = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr};
    scene_res.density.points = &point;
    int sparse = drawn_pixels(36.0f);
    point.value = 1.0f;
    int core = drawn_pixels(36.0f);
    EXPECT_GT(sparse, core * 4);
}

// Samples shrink linearly over one level above q in the first pass and below
// 0.75 in the second: half a level gives a visibly smaller cube.
TEST_F(MainScene, CubesShrinkOverTheMargin)
{
    DensityPoint point = {0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.75f, nullptr};
    scene_res.density.points = &point;
    int full = drawn_pixels(36.0f);
    point.value = 0.75f - 0.5f / 255.0f;
    int half = drawn_pixels(36.0f);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, full * 0.6);
}

}  // namespace
