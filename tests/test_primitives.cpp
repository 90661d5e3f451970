// Primitive generators: counts, vertex order and sampled positions, texture
// coordinates and normals of every shape, built on a real GL context.
#include "geometry/mesh.h"
#include "geometry/primitives.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Builds each primitive through its constructor and inspects the arrays the mesh keeps in memory:
// positions, normals and texture coordinates hold three floats a vertex, tangents four, and
// indices three a triangle. A table first runs several shapes through the same general tests, and
// a test for each family then samples vertices whose values can be worked out by hand. Rows follow
// one another in the arrays, so a vertex index is row times columns plus column. Every test opens
// the GL context before it makes a mesh.
float distance(const float* a, float x, float y, float z)
{
    return std::sqrt((a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z));
}

// A zero vector has length 0 and fails here, which is why the pole vertex without a normal must be
// left out by the caller. The 1e-5 margin allows for float rounding in the normalisation.
bool unit_and_finite(const float* n)
{
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::isfinite(length) && std::fabs(length - 1.0f) < 1e-5f;
}

// Counts follow from the grid layout. A 64 by 64 sphere has 65 * 65 = 4225 vertices and 2 * 64 *
// 64 = 8192 triangles. The closed sphere has no repeated column, so 33 rows of 32 give 1056, and a
// 3 by 2 grid has 4 * 3 = 12 vertices.
TEST(Primitives, CountsAndOneLoadingStepEach)
{
    ASSERT_TRUE(gl_test_context_open());
    // In the UV sphere and the dome, pole vertex (0, S) lies only in a zero-area
    // triangle: it gets no normal at all, a zero vector rather than not-a-number.
    const struct {
        const char* name;
        std::function<Mesh*()> make;
        int vertices, triangles;
        int normal_less;   // the one vertex without a normal, or -1
    } cases[] = {
        {"cube", [] { return mesh_cube_new(1.0f, MESH_TANGENTS); }, 24, 12, -1},
        {"sphere 64", [] { return mesh_sphere_new(64, 64, MESH_TANGENTS); }, 4225, 8192, 64},
        {"sphere 32", [] { return mesh_sphere_new(32, 32, MESH_TANGENTS); }, 1089, 2048, 32},
        {"closed sphere", [] { return mesh_sphere_closed_new(32, 32, 0); }, 1056, 2048, -1},
        {"dome", [] { return mesh_dome_new(16, 16, 0); }, 289, 512, 16},
        {"grid 32", [] { return mesh_grid_new(32, 32, 64, 64, 64, MESH_TANGENTS); }, 1089, 2048, -1},
        {"grid 1", [] { return mesh_grid_new(1, 1, 50, 50, 50, MESH_TANGENTS); }, 4, 2, -1},
        {"grid 3x2", [] { return mesh_grid_new(3, 2, 1, 1, 1, 0); }, 12, 12, -1},
    };
    for (const auto& c : cases) {
        // The step counter keeps running across shapes, so the difference around one constructor
        // call is compared.
        int steps_before = loading_steps_drawn();
        Mesh* mesh = c.make();
        EXPECT_EQ(loading_steps_drawn() - steps_before, 1) << c.name;
        EXPECT_EQ(mesh->vertex_count, c.vertices) << c.name;
        EXPECT_EQ(mesh->triangle_count, c.triangles) << c.name;
        int bad_index = 0, bad_normal = 0;
        // Bad entries are counted and compared once per shape, so a broken mesh gives one failure
        // instead of thousands.
        for (int i = 0; i < mesh->triangle_count * 3; i++)
            bad_index += mesh->indices[i] < 0 || mesh->indices[i] >= mesh->vertex_count;
        for (int v = 0; v < mesh->vertex_count; v++)
            if (v != c.normal_less) bad_normal += !unit_and_finite(mesh->normals + v * 3);
        EXPECT_EQ(bad_index, 0) << c.name;
        EXPECT_EQ(bad_normal, 0) << c.name;   // zero-area pole triangles add nothing
        if (c.normal_less >= 0) {
            for (int k = 0; k < 3; k++) EXPECT_EQ(mesh->normals[c.normal_less * 3 + k], 0.0f) << c.name;
        }
        // Tangents exist only for shapes made with MESH_TANGENTS; for the others the pointer is
        // null and the loop must be skipped.
        if (mesh->tangents) {
            for (int i = 0; i < mesh->vertex_count * 4; i++) ASSERT_FALSE(std::isnan(mesh->tangents[i])) << c.name;
        }
        for (int v = 0; v < mesh->vertex_count; v++) ASSERT_EQ(mesh->texcoords[v * 3 + 2], 0.0f) << c.name;
    }
}

// The size argument is half an edge: 1 puts the corners at -1 and 1. Six faces of four vertices
// share no corners, which lets each face keep its own flat normal.
TEST(Cube, FacesVerticesAndFlatNormals)
{
    ASSERT_TRUE(gl_test_context_open());
    Mesh* cube = mesh_cube_new(1.0f, MESH_TANGENTS);
    EXPECT_EQ(cube->positions[0], -1.0f);
    EXPECT_EQ(cube->positions[1], 1.0f);
    EXPECT_EQ(cube->positions[2], -1.0f);
    // Face order in the vertex array: +y, -y, -z, +z, +x, -x. Reordering the faces in the
    // generator would break this table.
    const float axes[6][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}};
    for (int face = 0; face < 6; face++) {
        for (int k = 0; k < 4; k++) {
            int v = face * 4 + k;
            for (int c = 0; c < 3; c++) EXPECT_EQ(cube->normals[v * 3 + c], axes[face][c]) << "vertex " << v;
            // Every vertex of a face lies on that face's side of the cube.
            for (int c = 0; c < 3; c++) {
                // Just the component along the face's axis is compared. Since the half edge is 1,
                // the position there equals the normal: face 1 has normal y = -1, so vertices 4 to
                // 7 have y = -1.
                if (axes[face][c] != 0.0f) {
                    EXPECT_EQ(cube->positions[v * 3 + c], axes[face][c]) << v;
                }
            }
        }
        // The corners run around the face rather than row by row, unlike the grid's vertices.
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(cube->texcoords[(face * 4 + k) * 3], corners[k][0]);
            EXPECT_EQ(cube->texcoords[(face * 4 + k) * 3 + 1], corners[k][1]);
        }
    }
    ASSERT_NE(cube->tangents, nullptr);

    Mesh* big = mesh_cube_new(2.0f, 0);
    for (int i = 0; i < 24 * 3; i++) EXPECT_EQ(std::fabs(big->positions[i]), 2.0f) << i;
    EXPECT_EQ(big->tangents, nullptr);
}

TEST(Sphere, PoleRowSeamColumnAndShortLastRing)
{
    ASSERT_TRUE(gl_test_context_open());
    Mesh* sphere = mesh_sphere_new(64, 64, MESH_TANGENTS);
    // Row 0 is 65 separate vertices at one point, so that each column can carry its own s
    // coordinate.
    for (int v = 0; v <= 64; v++) {
        EXPECT_EQ(sphere->positions[v * 3 + 0], 0.0f) << v;
        EXPECT_EQ(sphere->positions[v * 3 + 1], 1.0f) << v;
        EXPECT_EQ(sphere->positions[v * 3 + 2], 0.0f) << v;
    }
    for (int v = 64 * 65; v < 65 * 65; v++) {
        float d = distance(sphere->positions + v * 3, 0, -1, 0);
        EXPECT_GT(d, 5e-6f) << v;   // the program's pi stops short of the pole
        EXPECT_LT(d, 2e-5f) << v;
    }
    // Vertex (i, j) is j * 65 + i; texture coordinates (i / 64, j / 64).
    int v = 10 * 65 + 16;   // ring 10, a quarter turn: towards +x
    EXPECT_FLOAT_EQ(sphere->texcoords[v * 3], 0.25f);
    EXPECT_FLOAT_EQ(sphere->texcoords[v * 3 + 1], 10.0f / 64);
    EXPECT_GT(sphere->positions[v * 3], 0.0f);
    // A quarter turn brings z to about zero; the margin absorbs the approximate pi.
    EXPECT_NEAR(sphere->positions[v * 3 + 2], 0.0f, 1e-4f);
    // The seam column repeats column 0 with s = 1, and its normals are its own.
    int first = 20 * 65, seam = 20 * 65 + 64;
    EXPECT_EQ(sphere->texcoords[seam * 3], 1.0f);
    EXPECT_LT(distance(sphere->positions + seam * 3, sphere->positions[first * 3], sphere->positions[first * 3 + 1],
                       sphere->positions[first * 3 + 2]),
              1e-4f);
    // Outward normals away from the poles.
    int outward = 0;
    // Rows 1 to 63 are visited, 63 * 65 = 4095 vertices. On a unit sphere the outward normal
    // equals the position, so their dot product is close to 1.
    for (int w = 65; w < 64 * 65; w++) {
        const float* p = sphere->positions + w * 3;
        const float* n = sphere->normals + w * 3;
        outward += p[0] * n[0] + p[1] * n[1] + p[2] * n[2] > 0.99f;
    }
    EXPECT_EQ(outward, 63 * 65);
}

TEST(ClosedSphere, FirstRingIsATinyCircleAndNormalsWrapAround)
{
    ASSERT_TRUE(gl_test_context_open());
    Mesh* sphere = mesh_sphere_closed_new(32, 32, 0);
    // Holds the smallest and largest radius of the ring. The start values 1 and 0 lie outside the
    // expected range, so the first vertex replaces both.
    float radii[2] = {1, 0};
    for (int i = 0; i < 32; i++) {
        const float* p = sphere->positions + i * 3;
        float radius = std::sqrt(p[0] * p[0] + p[2] * p[2]);
        radii[0] = std::fmin(radii[0], radius);
        radii[1] = std::fmax(radii[1], radius);
        // Exact equality works because at a radius near 1e-8 the height differs from 1 by far less
        // than a float can show.
        EXPECT_EQ(p[1], 1.0f);
    }
    EXPECT_GT(radii[0], 5e-9f);
    EXPECT_LT(radii[1], 2e-8f);
    // Texture coordinates: s = i / 32 without a seam column; t without the offset.
    EXPECT_FLOAT_EQ(sphere->texcoords[(5 * 32 + 31) * 3], 31.0f / 32);
    EXPECT_FLOAT_EQ(sphere->texcoords[(5 * 32 + 31) * 3 + 1], 5.0f / 32);
    // Column 31 and column 0 share triangles, so the normals turn smoothly there.
    for (int j = 1; j < 32; j++) {
        const float* a = sphere->normals + (j * 32 + 31) * 3;
        const float* b = sphere->normals + (j * 32) * 3;
        const float* p = sphere->positions + (j * 32 + 31) * 3;
        // Neighbouring columns are 360 / 32 = 11.25 degrees apart, whose cosine is about 0.981, so
        // 0.97 leaves a small margin even at the equator.
        EXPECT_GT(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 0.97f) << j;
        EXPECT_GT(a[0] * p[0] + a[1] * p[1] + a[2] * p[2], 0.99f) << j;
    }
}

TEST(Dome, EquatorRingSitsJustAboveZero)
{
    ASSERT_TRUE(gl_test_context_open());
    Mesh* dome = mesh_dome_new(16, 16, 0);
    for (int v = 0; v <= 16; v++) EXPECT_EQ(dome->positions[v * 3 + 1], 1.0f);
    // Row 16 starts at 16 * 17 = 272 and is the rim. Its height must stay positive, not merely
    // near zero.
    for (int v = 16 * 17; v < 17 * 17; v++) {
        EXPECT_NEAR(dome->positions[v * 3 + 1], 0.0000050f, 0.0000005f) << v;
        EXPECT_GT(dome->positions[v * 3 + 1], 0.0f);
    }
    // Vertex 280 is column 8 of 16 in the last row, hence s = 0.5 and t = 1.
    EXPECT_FLOAT_EQ(dome->texcoords[(16 * 17 + 8) * 3], 0.5f);
    EXPECT_FLOAT_EQ(dome->texcoords[(16 * 17 + 8) * 3 + 1], 1.0f);
}

TEST(Grid, PositionsTextureCoordinatesAndNormals)
{
    ASSERT_TRUE(gl_test_context_open());
    Mesh* quad = mesh_grid_new(1, 1, 50, 50, 50, MESH_TANGENTS);
    const float positions[4][3] = {{-25, 0, -25}, {25, 0, -25}, {-25, 0, 25}, {25, 0, 25}};
    const float texcoords[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int v = 0; v < 4; v++) {
        for (int c = 0; c < 3; c++) EXPECT_EQ(quad->positions[v * 3 + c], positions[v][c]) << v;
        EXPECT_EQ(quad->texcoords[v * 3], texcoords[v][0]);
        EXPECT_EQ(quad->texcoords[v * 3 + 1], texcoords[v][1]);
        EXPECT_EQ(quad->normals[v * 3 + 1], 1.0f);
    }
    // This order winds towards +y: the edges 0 to 2 and 0 to 3 are (0, 0, 50) and (50, 0, 50), and
    // their cross product is (0, 2500, 0). Swapping two indices would turn the normals down.
    const int32_t triangles[6] = {0, 2, 3, 0, 3, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(quad->indices[i], triangles[i]);

    Mesh* grid = mesh_grid_new(32, 32, 64, 64, 64, MESH_TANGENTS);
    // The larger grid is not centred on zero: x runs from -1056 to 992, half a cell of 32 towards
    // the negative side. These values are exact in a float, so equality can be used.
    for (int i = 0; i <= 32; i++) EXPECT_EQ(grid->positions[i * 3], -1056.0f + 64.0f * i) << i;
    EXPECT_EQ(grid->positions[32 * 3], 992.0f);
    EXPECT_EQ(grid->positions[(33 * 32) * 3 + 2], 992.0f);   // last row, z
    for (int v = 0; v < grid->vertex_count; v++) ASSERT_EQ(grid->normals[v * 3 + 1], 1.0f) << v;
    // Texture coordinates count cells instead of running from 0 to 1, so column 7 of row 5 has (7,
    // 5).
    EXPECT_EQ(grid->texcoords[(33 * 5 + 7) * 3], 7.0f);
    EXPECT_EQ(grid->texcoords[(33 * 5 + 7) * 3 + 1], 5.0f);
}

}  // namespace
