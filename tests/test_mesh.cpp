// Mesh builder: normals (unweighted, seam pairs, degenerate triangles), generated
// texture coordinates and colours with the program's pi, tangents and their
// handedness, the flag mask, and the display list drawn on a real GL context.
#include "geometry/mesh.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/loading.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Geometry {
    std::vector<float> positions;
    std::vector<int32_t> indices;
    std::vector<float> texcoords;
};

Mesh* build(const Geometry& g, uint32_t flags, const int32_t* normal_indices = nullptr,
            const int32_t* pairs = nullptr, int pair_count = 0)
{
    return mesh_build(g.indices.data(), g.positions.data(), g.texcoords.empty() ? nullptr : g.texcoords.data(),
                      nullptr, normal_indices, pairs, (int)g.positions.size() / 3, (int)g.indices.size() / 3,
                      pair_count, flags);
}

// One triangle whose face normal (corners counter-clockwise seen from outside) is n.
Geometry facing(const float* n)
{
    // Any two vectors perpendicular to n, so that u x v = n.
    float helper[3] = {std::fabs(n[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(n[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    float u[3] = {helper[1] * n[2] - helper[2] * n[1], helper[2] * n[0] - helper[0] * n[2],
                  helper[0] * n[1] - helper[1] * n[0]};
    float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    Geometry g;
    g.positions = {0, 0, 0, u[0], u[1], u[2], v[0], v[1], v[2]};
    g.indices = {1, 2, 0};   // (a - c) x (b - c) with c at the origin: u x v
    return g;
}

void expect_vec(const float* got, const float* want, const char* what)
{
    for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(got[c], want[c]) << what << " component " << c;
}

TEST(MeshNormals, UnweightedAverageOfFaceNormals)
{
    ASSERT_TRUE(gl_test_context_open());
    // Vertex 0 is shared by a triangle facing +z and a larger one facing +y.
    Geometry g;
    g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -5, 5, 0, 0};
    g.indices = {0, 1, 2, 0, 4, 3};
    Mesh* mesh = build(g, 0);
    const float shared[3] = {0.0f, 0.70710677f, 0.70710677f};
    expect_vec(mesh->normals, shared, "shared vertex");
    const float plus_z[3] = {0, 0, 1};
    expect_vec(mesh->normals + 3, plus_z, "z-only vertex");
    EXPECT_EQ(mesh->vertex_count, 5);
    EXPECT_EQ(mesh->triangle_count, 2);
    EXPECT_EQ(mesh->texcoords, nullptr);
    EXPECT_EQ(mesh->tangents, nullptr);
}

TEST(MeshNormals, SeamPairCopiesTheTwinsSumBitForBit)
{
    ASSERT_TRUE(gl_test_context_open());
    // A bent strip: vertex 3 is the seam twin, vertex 7 its duplicate (same place,
    // used by the drawing list but by no triangle of the normal list).
    Geometry g;
    g.positions = {0, 0, 0, 1, 0, 0.2f, 0, 1, 0.1f, 1, 1, 0.7f, 2, 0, 0, 2, 1, 1.3f, 0, 2, 0, 1, 1, 0.7f};
    g.indices = {0, 1, 2, 2, 1, 3, 1, 4, 7, 7, 5, 4};
    const int32_t normal_list[] = {0, 1, 2, 2, 1, 3, 1, 4, 3, 3, 5, 4};
    const int32_t pairs[] = {7, 3};
    Mesh* mesh = build(g, 0, normal_list, pairs, 1);
    EXPECT_EQ(std::memcmp(mesh->normals + 7 * 3, mesh->normals + 3 * 3, sizeof(float) * 3), 0);
    float length = std::sqrt(mesh->normals[9] * mesh->normals[9] + mesh->normals[10] * mesh->normals[10] +
                             mesh->normals[11] * mesh->normals[11]);
    EXPECT_NEAR(length, 1.0f, 1e-6f);

    // Without the normal list the pairs are not applied: vertex 7 keeps its own sum.
    Mesh* plain = build(g, 0, nullptr, pairs, 1);
    EXPECT_NE(std::memcmp(plain->normals + 7 * 3, plain->normals + 3 * 3, sizeof(float) * 3), 0);
}

TEST(MeshNormals, ZeroAreaTrianglesAndLooseVerticesStayFinite)
{
    ASSERT_TRUE(gl_test_context_open());
    // Triangle 1 repeats a corner (zero area); vertex 4 belongs to no triangle.
    Geometry g;
    g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 3, 3, 3};
    g.indices = {0, 1, 2, 0, 1, 3};
    Mesh* mesh = build(g, MESH_TANGENTS);
    const float plus_z[3] = {0, 0, 1};
    for (int v = 0; v < 3; v++) expect_vec(mesh->normals + v * 3, plus_z, "vertex of the good triangle");
    for (int i = 0; i < 5 * 3; i++) EXPECT_FALSE(std::isnan(mesh->normals[i])) << i;
    float zero[3] = {0, 0, 0};
    expect_vec(mesh->normals + 4 * 3, zero, "loose vertex");
    float face[3];
    face_normal(g.positions.data(), g.positions.data() + 3, g.positions.data() + 9, face);
    expect_vec(face, zero, "zero-area face");
}

TEST(MeshGenerated, TextureCoordinatesAndColoursFromNormals)
{
    ASSERT_TRUE(gl_test_context_open());
    const struct {
        float normal[3];
        float s, t;
    } cases[] = {
        // The divisor is twice the program's pi: 0.7500008 is 13 float steps from 0.75.
        {{0, 0, 1}, 0.5f, 0.5f},
        {{1, 0, 0}, 0.7500008f, 0.5f},
        {{-1, 0, 0}, 0.2499992f, 0.5f},
        {{0, 0, -1}, 1.0000015f, 0.5f},
        {{0, 1, 0}, 0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        Mesh* mesh = build(facing(c.normal), 0x03000000);
        ASSERT_NE(mesh->texcoords, nullptr);
        ASSERT_NE(mesh->colours, nullptr);
        for (int v = 0; v < 3; v++) {
            EXPECT_FLOAT_EQ(mesh->texcoords[v * 3 + 0], c.s) << c.normal[0] << c.normal[1] << c.normal[2];
            EXPECT_FLOAT_EQ(mesh->texcoords[v * 3 + 1], c.t);
            EXPECT_EQ(mesh->texcoords[v * 3 + 2], 0.0f);
            for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(mesh->colours[v * 3 + k], c.normal[k] * 0.5f + 0.5f);
        }
    }
}

TEST(MeshGenerated, FlagWordSelectsWhatIsGenerated)
{
    ASSERT_TRUE(gl_test_context_open());
    const float n[3] = {0, 0, 1};
    Geometry bare = facing(n);
    Geometry textured = bare;
    textured.texcoords = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const struct {
        const Geometry* geometry;
        uint32_t flags;
        bool texcoords_generated, colours, tangents;
    } cases[] = {
        {&bare, 0x08000000, false, false, false},
        {&bare, 0x00800000, false, false, false},
        {&bare, 0x0C000000, false, false, false},     // tangents need texture coordinates
        {&textured, 0x0C000000, false, false, true},
        {&bare, 0x06000000, true, false, true},       // generated coordinates feed the tangents
        {&bare, 0xF8FFFFFFu, false, false, false},    // bits outside the mask do nothing
        {&textured, 0x01000000, false, true, false},
    };
    for (const auto& c : cases) {
        Mesh* mesh = build(*c.geometry, c.flags);
        bool has_given = !c.geometry->texcoords.empty();
        EXPECT_EQ(mesh->texcoords != nullptr, has_given || c.texcoords_generated) << std::hex << c.flags;
        if (has_given) {
            EXPECT_EQ(mesh->texcoords, c.geometry->texcoords.data());
        }
        EXPECT_EQ(mesh->colours != nullptr, c.colours) << std::hex << c.flags;
        EXPECT_EQ(mesh->tangents != nullptr, c.tangents) << std::hex << c.flags;
    }
}

TEST(MeshTangents, DirectionAndHandedness)
{
    ASSERT_TRUE(gl_test_context_open());
    // A triangle in the xy plane facing +z; s along +x, t along +y; and its mirror
    // image in s. Vertex 3 belongs to no triangle: its sums are zero, so the
    // handedness test sees exactly 0.
    const struct {
        float texcoords[12];
        float tangent_x;
        float w;
    } cases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, 1.0f, -1.0f},
        {{1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, -1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        Geometry g;
        g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
        g.indices = {0, 1, 2};
        g.texcoords.assign(c.texcoords, c.texcoords + 12);
        Mesh* mesh = build(g, MESH_TANGENTS);
        ASSERT_NE(mesh->tangents, nullptr);
        for (int v = 0; v < 3; v++) {
            EXPECT_FLOAT_EQ(mesh->tangents[v * 4 + 0], c.tangent_x) << v;
            EXPECT_FLOAT_EQ(mesh->tangents[v * 4 + 1], 0.0f);
            EXPECT_FLOAT_EQ(mesh->tangents[v * 4 + 2], 0.0f);
            EXPECT_EQ(mesh->tangents[v * 4 + 3], c.w) << v;
        }
        EXPECT_EQ(mesh->tangents[3 * 4 + 3], -1.0f);
        for (int i = 0; i < 4; i++) EXPECT_FALSE(std::isnan(mesh->tangents[3 * 4 + i]));
    }
}

TEST(MeshTangents, OrthogonalToTheNormal)
{
    ASSERT_TRUE(gl_test_context_open());
    // A tilted quad whose texture s direction is not in its plane's x axis.
    Geometry g;
    g.positions = {0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0};
    g.indices = {0, 1, 2, 0, 2, 3};
    g.texcoords = {0, 0, 0, 1, 0.3f, 0, 1, 1, 0, 0, 0.8f, 0};
    Mesh* mesh = build(g, MESH_TANGENTS);
    for (int v = 0; v < 4; v++) {
        const float* n = mesh->normals + v * 3;
        const float* t = mesh->tangents + v * 4;
        EXPECT_NEAR(n[0] * t[0] + n[1] * t[1] + n[2] * t[2], 0.0f, 1e-6f);
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-6f);
    }
}

TEST(MeshCompile, DisplayListDrawsAndStateIsRestored)
{
    ASSERT_TRUE(gl_test_context_open(64, 64));
    Geometry g;
    g.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    g.indices = {0, 1, 2, 0, 2, 3};
    g.texcoords = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    glClientActiveTextureARB(GL_TEXTURE0_ARB + 2);
    int steps_before = loading_steps_drawn();
    Mesh* mesh = build(g, MESH_TANGENTS);
    EXPECT_EQ(loading_steps_drawn() - steps_before, 1);
    EXPECT_TRUE(glIsList(mesh->display_list));

    GLint client_unit = 0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_unit);
    EXPECT_EQ(client_unit, GL_TEXTURE0_ARB + 2);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    glClientActiveTextureARB(GL_TEXTURE0_ARB);

    // The list holds its own copy of the geometry: spoil the arrays, then draw.
    std::vector<float> spoiled = g.positions;
    for (float& p : g.positions) p = 0.0f;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    mesh_draw(mesh);
    uint8_t pixel[4] = {0, 0, 0, 0};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);
    gl_test_context_swap();
}

}  // namespace
