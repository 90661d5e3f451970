// Precalculation: the density lattice, the embedded model's structure, the volume
// texture, a whole precalculation on a real GL context with the generated data
// (sizes, steps, silence), and the reports when the data is missing.
#include "geometry/mesh.h"
#include "platform/display_settings.h"
#include "platform/gl_entry.h"
#include "platform/system.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/model_data.h"
#include "scenes/precalc.h"
#include "scenes/volume_feed.h"
#include "support/env.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The number of distinct places on the closed sphere. It agrees with Euler's formula: 720
// triangles have 1080 edges, and 362 - 1080 + 720 = 2.
constexpr int MODEL_WELDED = 362;

// The density list and its counters are global and each added slice extends them, so a test that
// expects exact counts has to start from here.
void reset_density()
{
    scene_res.density = {};
}

int list_length()
{
    int count = 0;
    for (const DensityPoint* p = scene_res.density.points; p; p = p->next) count++;
    return count;
}

// Each pixel encodes its own position, so a sample's colour tells which pixel it was read from:
// (96, 56) holds 96, 56 and 152. Rows are packed without padding, three bytes per pixel.
std::vector<uint8_t> gradient_slice(int width, int height)
{
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* p = &rgb[((size_t)y * width + x) * 3];
            p[0] = (uint8_t)(x % 256);
            p[1] = (uint8_t)(y % 256);
            p[2] = (uint8_t)((x + y) % 256);
        }
    return rgb;
}

TEST(DensitySlices, LatticeCountersAndHead)
{
    // Samples are taken every 8 pixels from 0, so a partial step still counts: 100 wide gives 13
    // columns, the last at pixel 96, and 9 gives 2. The depth is (k - 66) / 168, so 226 gives 160
    // / 168 = 0.95238.
    const struct {
        int width, height, k;
        int columns, rows;
        float head_x, head_y, head_z;
    } cases[] = {
        {100, 60, 66, 13, 8, 96.0f / 100, 56.0f / 60, 0.0f},
        {256, 256, 226, 32, 32, 0.96875f, 0.96875f, 0.95238095f},
        {8, 1, 74, 1, 1, 0.0f, 0.0f, 8 * 0.005952381f},
        {9, 9, 82, 2, 2, 8.0f / 9, 8.0f / 9, 16 * 0.005952381f},
    };
    for (const auto& c : cases) {
        reset_density();
        std::vector<uint8_t> rgb = gradient_slice(c.width, c.height);
        density_add_slice(rgb.data(), c.width, c.height, c.k);
        EXPECT_EQ(scene_res.density.columns, c.columns) << c.width << "x" << c.height;
        EXPECT_EQ(scene_res.density.rows, c.rows);
        EXPECT_EQ(scene_res.density.slices, 1);
        EXPECT_EQ(list_length(), c.columns * c.rows);
        // New points go in at the front of the list, so the head belongs to the last column of the
        // last row.
        const DensityPoint* head = scene_res.density.points;   // the last sample taken
        EXPECT_FLOAT_EQ(head->x, c.head_x);
        EXPECT_FLOAT_EQ(head->y, c.head_y);
        EXPECT_FLOAT_EQ(head->z, c.head_z);
        // The pixel the head must have come from. For the 100x60 case that is (96, 56), whose
        // colour the three checks below recompute with the gradient's own formula.
        int px = (c.columns - 1) * 8, py = (c.rows - 1) * 8;
        EXPECT_FLOAT_EQ(head->r, (px % 256) / 255.0f);
        EXPECT_FLOAT_EQ(head->g, (py % 256) / 255.0f);
        EXPECT_FLOAT_EQ(head->b, ((px + py) % 256) / 255.0f);
        EXPECT_FLOAT_EQ(head->value, (head->r + head->g + head->b) / 3.0f);
    }
}

TEST(DensitySlices, TwentyOneSlicesOf256)
{
    reset_density();
    std::vector<uint8_t> rgb = gradient_slice(256, 256);
    // From 66 in steps of 8 up to 226 makes 21 slices. Rows and columns describe one slice and do
    // not add up, while the list holds 21 * 32 * 32 = 21504 points.
    for (int k = 66; k < 234; k += 8) density_add_slice(rgb.data(), 256, 256, k);
    EXPECT_EQ(scene_res.density.slices, 21);
    EXPECT_EQ(scene_res.density.rows, 32);
    EXPECT_EQ(scene_res.density.columns, 32);
    EXPECT_EQ(list_length(), 21504);
    EXPECT_FLOAT_EQ(scene_res.density.points->z, 0.95238095f);
    // The tail is the first sample of the first slice.
    const DensityPoint* tail = scene_res.density.points;
    while (tail->next) tail = tail->next;
    EXPECT_EQ(tail->x, 0.0f);
    EXPECT_EQ(tail->y, 0.0f);
    EXPECT_EQ(tail->z, 0.0f);
}

// ---------------------------------------------------------------- the embedded model
std::tuple<float, float, float> position_of(int v)
{
    // Three packed floats per vertex. As a tuple the position can be compared exactly and kept in
    // a set, which is what the counting of welded vertices relies on.
    return {model_positions[v * 3], model_positions[v * 3 + 1], model_positions[v * 3 + 2]};
}

// Turns an index list into a form in which two lists can be compared whatever the order of their
// triangles or the starting corner. Seam duplicates are replaced by their twins first, so that the
// drawing list and the normal list name the same corners. Being a set, the result shrinks if a
// triangle occurs twice.
std::set<std::tuple<int, int, int>> canonical_triangles(const int32_t* list, const std::map<int, int>& twin_of)
{
    std::set<std::tuple<int, int, int>> triangles;
    for (int t = 0; t < MODEL_TRIANGLE_COUNT; t++) {
        int c[3];
        for (int k = 0; k < 3; k++) {
            auto found = twin_of.find(list[t * 3 + k]);
            c[k] = found == twin_of.end() ? list[t * 3 + k] : found->second;
        }
        // Rotate so the smallest corner comes first; the winding is kept.
        int first = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
        // Triangle 2, 1, 3 is stored as (1, 3, 2). Wound the other way, 3, 1, 2 would become (1,
        // 2, 3), a different entry, so a flipped triangle is not mistaken for a match.
        triangles.insert({c[first], c[(first + 1) % 3], c[(first + 2) % 3]});
    }
    return triangles;
}

TEST(EmbeddedModel, GeodesicSphereStructure)
{
    // Before the start-up scaling, which only the whole precalculation below applies.
    const float first_positions[] = {0, 0, 0.5f, 0, 0.09174f, 0.49151f, 0.08725f, 0.02835f, 0.49151f};
    // Precalculation multiplies this table in place, and vertex 0's 0.75 is 6.0 afterwards, so
    // this test has to run before it when both share a process.
    const float first_texcoords[] = {0.75f, 0.5f, 0, 0.75f, 0.55874f, 0, 0.72204f, 0.51806f, 0};
    for (int i = 0; i < 9; i++) {
        EXPECT_FLOAT_EQ(model_positions[i], first_positions[i]) << i;
        EXPECT_FLOAT_EQ(model_texcoords[i], first_texcoords[i]) << i;
    }
    const int32_t first_triangles[] = {0, 1, 2, 2, 1, 3, 2, 3, 4};
    const int32_t first_normal_triangles[] = {0, 1, 2, 2, 3, 4, 3, 1, 5};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(model_triangles[i], first_triangles[i]);
        EXPECT_EQ(model_normal_triangles[i], first_normal_triangles[i]);
    }

    std::set<std::tuple<float, float, float>> distinct;
    float s_min = 1, s_max = 0, t_min = 1, t_max = 0;
    for (int v = 0; v < MODEL_VERTEX_COUNT; v++) {
        auto [x, y, z] = position_of(v);
        distinct.insert({x, y, z});
        // The radius is 0.5. The tolerance is about what rounding the coordinates to five decimals
        // can cost.
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 0.5f, 0.0000063f) << v;
        float s = model_texcoords[v * 3], t = model_texcoords[v * 3 + 1];
        s_min = std::fmin(s_min, s), s_max = std::fmax(s_max, s);
        t_min = std::fmin(t_min, t), t_max = std::fmax(t_max, t);
        EXPECT_EQ(model_texcoords[v * 3 + 2], 0.0f);
        // The height on the sphere gives t: the top has 1, the bottom 0, and vertex 0, at y = 0,
        // has 1 - 0.5 = 0.5.
        EXPECT_NEAR(t, 1.0 - std::acos(y / 0.5) / M_PI, 0.001) << v;
        // Compared around the circle: seam vertices carry 0 or 1 for the same place.
        double off = std::fabs(s - (0.75 - std::atan2((double)x, (double)z) / (2 * M_PI)));
        // The formula for s runs from 0.25 to 1.25, so it can be a whole turn away from the table.
        // An s of 0.1 against 1.1 gives 1.0 and leaves 0 here; a remainder just under 1 is as
        // close as one just above 0, hence the smaller of the two below.
        off = std::fmod(off, 1.0);
        EXPECT_LT(std::fmin(off, 1.0 - off), 0.001) << v;
    }
    EXPECT_EQ((int)distinct.size(), MODEL_WELDED);
    EXPECT_EQ(s_min, 0.0f);
    EXPECT_EQ(s_max, 1.0f);
    // No vertex lies on a pole: 0.03333 of 180 degrees is 6 degrees away from it. At a pole itself
    // the angle behind s would be undefined.
    EXPECT_NEAR(t_min, 0.03333f, 0.00001f);
    EXPECT_NEAR(t_max, 0.96667f, 0.00001f);

    // Seam pairs: the duplicate has its twin's place and the other end of s.
    std::map<int, int> twin_of;
    for (int p = 0; p < MODEL_PAIR_COUNT; p++) {
        int duplicate = model_pairs[p * 2], twin = model_pairs[p * 2 + 1];
        EXPECT_EQ(position_of(duplicate), position_of(twin)) << p;
        EXPECT_EQ(model_texcoords[duplicate * 3], 0.0f);
        EXPECT_EQ(model_texcoords[twin * 3], 1.0f);
        EXPECT_EQ(model_texcoords[duplicate * 3 + 1], model_texcoords[twin * 3 + 1]);
        twin_of[duplicate] = twin;
    }
    // A duplicate listed twice would overwrite its earlier entry and make the map smaller than the
    // number of pairs.
    EXPECT_EQ((int)twin_of.size(), MODEL_PAIR_COUNT);
    EXPECT_EQ(MODEL_VERTEX_COUNT, MODEL_WELDED + MODEL_PAIR_COUNT);

    // The normal list uses welded vertices only; the drawing list uses every vertex;
    // both hold the same 720 triangles with the same winding.
    std::vector<int> valence(MODEL_VERTEX_COUNT, 0), used(MODEL_VERTEX_COUNT, 0);
    for (int i = 0; i < MODEL_TRIANGLE_COUNT * 3; i++) {
        // A duplicate in the normal list would split the triangles around a seam vertex between
        // two indices, and the valences counted below would come out wrong.
        ASSERT_EQ(twin_of.count(model_normal_triangles[i]), 0u) << i;
        valence[model_normal_triangles[i]]++;
        used[model_triangles[i]]++;
    }
    for (int v = 0; v < MODEL_VERTEX_COUNT; v++) EXPECT_GT(used[v], 0) << v;
    std::map<int, int> valence_histogram;
    for (int v = 0; v < MODEL_VERTEX_COUNT; v++)
        if (!twin_of.count(v)) valence_histogram[valence[v]]++;
    // Twelve vertices with five triangles and 350 with six make 60 + 2100 = 2160 corners, which is
    // 720 triangles times three. Duplicates are left out because their valence is zero.
    EXPECT_EQ(valence_histogram[5], 12);
    EXPECT_EQ(valence_histogram[6], 350);
    EXPECT_EQ(canonical_triangles(model_triangles, twin_of), canonical_triangles(model_normal_triangles, twin_of));
    // Equal sets alone could both have lost repeated triangles; the full count shows that none
    // were merged.
    EXPECT_EQ(canonical_triangles(model_triangles, twin_of).size(), (size_t)MODEL_TRIANGLE_COUNT);

    // Both lists wind so that the builder's face normals point toward the centre.
    for (const int32_t* list : {model_triangles, model_normal_triangles}) {
        int inward = 0;
        for (int t = 0; t < MODEL_TRIANGLE_COUNT; t++) {
            const float* a = model_positions + list[t * 3] * 3;
            const float* b = model_positions + list[t * 3 + 1] * 3;
            const float* c = model_positions + list[t * 3 + 2] * 3;
            float ac[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]}, bc[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
            // The cross product of the edges from c to a and from c to b. For the first triangle,
            // 0, 1, 2, its z is about -0.008 while the corners lie near z = 0.49, so it points
            // inward.
            float n[3] = {ac[1] * bc[2] - ac[2] * bc[1], ac[2] * bc[0] - ac[0] * bc[2], ac[0] * bc[1] - ac[1] * bc[0]};
            // The sum of the corners points from the centre out through the triangle, so a
            // negative dot product means an inward normal. The comparison binds last and adds 0 or
            // 1.
            inward += n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]) < 0;
        }
        EXPECT_EQ(inward, MODEL_TRIANGLE_COUNT);
    }
}

// ---------------------------------------------------------------- GL resources
TEST(VolumeTexture, ZeroFilledAndNamedOnce)
{
    ASSERT_TRUE(gl_test_context_open());
    volume_create();
    ASSERT_NE(volume_texture(), VOLUME_NONE);
    EXPECT_TRUE(glIsTexture(volume_texture()));
    EXPECT_EQ(volume_slice(), 0);
    const uint8_t* image = volume_image();
    ASSERT_NE(image, nullptr);
    int nonzero = 0;
    for (int i = 0; i < VOLUME_BYTES; i++) nonzero += image[i] != 0;
    EXPECT_EQ(nonzero, 0);
    GLint value = 0, bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    // volume_create leaves its texture bound, and the parameter queries below depend on that,
    // since they read whichever 3D texture is bound.
    EXPECT_EQ((GLuint)bound, volume_texture());
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &value);
    EXPECT_EQ(value, 128);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);

    // Clearing keeps the name and sets the counter.
    uint32_t name = volume_texture();
    // The argument becomes the slice counter as it is, so clearing need not restart at slice 0.
    volume_clear(77);
    EXPECT_EQ(volume_texture(), name);
    EXPECT_EQ(volume_slice(), 77);
}

// Missing files are reported with their paths; under the developer override the
// group still takes all of its steps and leaves usable resources behind.
TEST(PrecalcSceneData, MissingFilesAreReportedByPath)
{
    ASSERT_TRUE(gl_test_context_open(320, 240));
    rt_init();
    // The process number keeps test programs running at the same time from sharing, and deleting,
    // one folder.
    std::filesystem::path empty = std::filesystem::temp_directory_path() / ("driftglow_precalc_" + std::to_string(test_process_id()));
    std::filesystem::create_directories(empty);
    std::filesystem::path previous = std::filesystem::current_path();
    // The data files are opened by relative path, so moving into an empty folder makes them
    // missing without touching the real data.
    std::filesystem::current_path(empty);
    test_set_env("FUCK_MORX", "1");
    reset_density();
    int steps_before = loading_steps_drawn();
    testing::internal::CaptureStderr();
    precalc_scene_data();
    std::string err = testing::internal::GetCapturedStderr();
    test_unset_env("FUCK_MORX");
    // The previous folder is restored before the temporary one is removed, since some systems
    // refuse to delete the current directory. Both happen before the checks, so a failed ASSERT
    // cannot leave later tests in the wrong folder.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(empty);
    EXPECT_EQ(loading_steps_drawn() - steps_before, 25);
    // Data paths are shown with the system's own separator.
    auto shown = [](std::string path) {
        for (char& c : path) c = c == '/' ? SYSTEM_SEPARATOR : c;
        return path;
    };
    EXPECT_NE(err.find("error opening file: " + shown("data/snow1_disp.jpg")), std::string::npos) << err;
    // The names run from po66 to po226. The end value 234 is excluded, and the check after the
    // loop makes sure that no file of that number is tried.
    for (int k = 66; k < 234; k += 8)
        EXPECT_NE(err.find("error opening file: " + shown("data/dens/po" + std::to_string(k) + ".jpg")), std::string::npos) << k;
    EXPECT_EQ(err.find("po234"), std::string::npos);
    // A slice is counted even if its picture could not be read, so the counter reaches 21 while
    // the list stays empty. Code that walks the points cannot take a nonzero slice count as proof
    // that there are some.
    EXPECT_EQ(scene_res.density.slices, 21);
    EXPECT_EQ(scene_res.density.points, nullptr);
    ASSERT_NE(scene_res.tex_snow1_disp, nullptr);
    ASSERT_NE(scene_res.mesh_cube_b, nullptr);
    EXPECT_EQ(precalc_inert()->rt_screen_mip_b->width, 320);
}

// The whole precalculation on the generated data at 1366 x 768, as the start-up
// runs it after the three start-up textures: no report, 92 bar steps.
TEST(Precalculate, EverythingInOrderWithTheGeneratedData)
{
    ASSERT_TRUE(gl_test_context_open(1366, 768));
    // Checked first, so that a run from the wrong folder stops with this hint and not with a long
    // series of failures further down.
    ASSERT_EQ(access("data/dens/po66.jpg", R_OK), 0) << "run from the build folder with the generated data";
    rt_init();
    // The step counter runs on over the whole process, so the test compares the difference and not
    // the total.
    int steps = loading_steps_drawn();
    testing::internal::CaptureStderr();
    texture_setup();
    precalculate();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(loading_steps_drawn() - steps, 92);
    const InertResources* inert = precalc_inert();

    // The chain of smaller targets halves the screen size and drops fractions: level 3 of 1366x768
    // is 170x96 and level 6 is 21x12. The other sizes are either the screen, its half, or fixed.
    const struct {
        const RenderTarget* target;
        int width, height;
    } sizes[] = {
        {scene_res.rt_screen_a, 1366, 768},  {inert->rt_screen_g, 1366, 768},     {inert->rt_half_a, 683, 384},
        {inert->rt_half_b, 683, 384},        {scene_res.rt_wide_a, 640, 360},     {scene_res.rt_small, 128, 128},
        {inert->rt_big, 2048, 2048},         {inert->rt_wave, 512, 512},          {scene_res.rt_down_a[1], 683, 384},
        {scene_res.rt_down_b[3], 170, 96},   {scene_res.rt_down_a[6], 21, 12},    {scene_res.rt_down_b[6], 21, 12},
        {inert->rt_screen_mip, 1366, 768},
    };
    for (const auto& s : sizes) {
        ASSERT_NE(s.target, nullptr);
        EXPECT_EQ(s.target->width, s.width);
        EXPECT_EQ(s.target->height, s.height);
    }
    EXPECT_EQ(scene_res.rt_down_a[0], nullptr);   // slot 0 belongs to the timeline

    // Vertex 0 of the model after the x8 scaling of its texture coordinates.
    EXPECT_FLOAT_EQ(model_texcoords[0], 6.0f);
    // The table held 0.75 and 0.5 before, and times 8 these are 6 and 4.
    EXPECT_FLOAT_EQ(model_texcoords[1], 4.0f);
    EXPECT_FLOAT_EQ(model_texcoords[2], 0.0f);
    ASSERT_NE(inert->mesh_model, nullptr);
    EXPECT_EQ(inert->mesh_model->vertex_count, MODEL_VERTEX_COUNT);
    EXPECT_EQ(inert->mesh_model->normal_pair_count, MODEL_PAIR_COUNT);
    ASSERT_NE(inert->mesh_model->tangents, nullptr);
    // Seam duplicates share their twin's normal, which points toward the centre.
    for (int p = 0; p < MODEL_PAIR_COUNT; p++) {
        const float* duplicate = inert->mesh_model->normals + model_pairs[p * 2] * 3;
        const float* twin = inert->mesh_model->normals + model_pairs[p * 2 + 1] * 3;
        // Compared exactly, because a twin's normal has to be copied: two normals computed
        // separately could differ in the last bits and show as a line along the seam.
        for (int c = 0; c < 3; c++) EXPECT_EQ(duplicate[c], twin[c]);
        const float* position = model_positions + model_pairs[p * 2] * 3;
        // A unit normal pointing straight at the centre gives -0.5 with a position of length 0.5.
        // The limit of -0.49 allows a tilt of about 11 degrees.
        EXPECT_LT(twin[0] * position[0] + twin[1] * position[1] + twin[2] * position[2], -0.49f);
    }

    EXPECT_EQ(scene_res.density.slices, 21);
    EXPECT_GT(scene_res.density.rows, 0);
    EXPECT_GT(scene_res.density.columns, 0);
    // The head of the list is from the last slice, k = 226, at depth 160 / 168.
    EXPECT_NEAR(scene_res.density.points->z, 0.95238095f, 1e-6f);
    EXPECT_EQ(volume_slice(), 0);
    EXPECT_TRUE(glIsTexture(volume_texture()));

    // v5 is its own alpha and shown upside down; sky2 repeats twice across.
    EXPECT_LT(scene_res.tex_v5->scale[1], 0.0f);
    // A negative vertical scale flips the picture, and its size stays within one repeat.
    EXPECT_GE(scene_res.tex_v5->scale[1], -1.0f);
    EXPECT_GT(inert->tex_sky2->scale[0], 1.0f);
    EXPECT_LE(inert->tex_sky2->scale[0], 2.0f);
    std::vector<uint8_t> v5((size_t)scene_res.tex_v5->width * scene_res.tex_v5->height * 4);
    glBindTexture(GL_TEXTURE_2D, scene_res.tex_v5->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v5.data());
    int alpha_not_red = 0;
    // Alpha was made from the picture's own brightness, so in level 0 it must equal red in every
    // pixel. Counting the mismatches gives one failure instead of one per pixel.
    for (size_t i = 0; i < v5.size(); i += 4) alpha_not_red += v5[i + 3] != v5[i];
    EXPECT_EQ(alpha_not_red, 0);
    const Texture* textures[] = {inert->tex_plasma,        inert->tex_v1,           inert->tex_v2,
                                 inert->tex_v3,            inert->tex_puu0,         inert->tex_puu1,
                                 inert->tex_puu2,          scene_res.tex_gray[0],   scene_res.tex_gray[1],
                                 scene_res.tex_gray[2],    scene_res.tex_gray[3],   scene_res.tex_gray[4],
                                 scene_res.tex_gray[5],    scene_res.tex_v5,        inert->tex_waterscroller,
                                 inert->tex_empty,         scene_res.tex_snow1_disp, inert->tex_sky2,
                                 inert->tex_noise3d,       inert->tex_noise};
    for (const Texture* t : textures) {
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(glIsTexture(t->name));
    }
    EXPECT_EQ(inert->tex_noise->width, 128);
    const Mesh* meshes[] = {inert->mesh_cube,  inert->mesh_sphere,       inert->mesh_sphere_closed,
                            inert->mesh_dome,  inert->mesh_grid,         inert->mesh_model,
                            inert->mesh_quad,  inert->mesh_sphere_small, scene_res.mesh_cube_b,
                            inert->mesh_grid_small};
    for (const Mesh* m : meshes) {
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(glIsList(m->display_list));
    }
    // The counts are squares of one more than the number of divisions, as both ends of a row have
    // vertices: 65 * 65 = 4225, 33 * 33 = 1089 and 17 * 17 = 289.
    EXPECT_EQ(inert->mesh_sphere->vertex_count, 4225);
    EXPECT_EQ(inert->mesh_sphere_small->vertex_count, 1089);
    EXPECT_EQ(inert->mesh_grid_small->vertex_count, 289);
}

}  // namespace
