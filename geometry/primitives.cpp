// Primitive generators: the standard shapes of the production as meshes. Each fills
// fresh arrays that the mesh keeps for the whole run and hands them to mesh_build.
#include "geometry/primitives.h"

#include "platform/base.h"
#include "geometry/mesh.h"

#include <cmath>
#include <cstdlib>

// ---------------------------------------------------------------- constants
static constexpr int CUBE_VERTICES = 24;
static constexpr int CUBE_TRIANGLES = 12;
static constexpr double CLOSED_RING_OFFSET = 0.0000001;   // keeps the closed sphere's first ring a circle

// Corner signs of the six faces (+Y, -Y, -Z, +Z, +X, -X), four corners each.
static const signed char CUBE_CORNERS[CUBE_VERTICES][3] = {
    {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1},
    {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
    {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
    {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1},
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1},
};
// Face f uses only vertices 4f to 4f + 3, so no normal is averaged across an edge and the faces
// shade flat. The corner order differs between faces to make every face_normal point outwards;
// swapping two corners turns that triangle inwards.
static const int32_t CUBE_INDICES[CUBE_TRIANGLES * 3] = {
    0, 2, 1, 0, 3, 2,
    4, 5, 6, 4, 6, 7,
    8, 10, 9, 8, 11, 10,
    12, 13, 14, 12, 14, 15,
    16, 18, 17, 16, 19, 18,
    20, 21, 22, 20, 22, 23,
};
static const float FACE_TEXCOORDS[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// ---------------------------------------------------------------- records
struct MeshArrays {
    float* positions;
    float* texcoords;
    int32_t* indices;
    int vertex_count;
    int triangle_count;
};

// ---------------------------------------------------------------- internal helpers
static MeshArrays arrays_new(int vertex_count, int triangle_count)
{
    // The arrays come back unfilled. Every vertex and index must be written before arrays_build,
    // which reads them at once.
    MeshArrays arrays;
    arrays.positions = (float*)std::malloc(sizeof(float) * 3 * vertex_count);
    arrays.texcoords = (float*)std::malloc(sizeof(float) * 3 * vertex_count);
    arrays.indices = (int32_t*)std::malloc(sizeof(int32_t) * 3 * triangle_count);
    arrays.vertex_count = vertex_count;
    arrays.triangle_count = triangle_count;
    return arrays;
}

// The mesh takes over the pointers, so the arrays must not be freed here. Coordinates are always
// supplied, so MESH_GEN_TEXCOORDS changes nothing for these shapes, while MESH_GEN_COLOURS takes
// effect because colours are null. No normal pairs are passed either, so duplicated seam vertices
// are not welded.
static Mesh* arrays_build(const MeshArrays& arrays, uint32_t flags)
{
    return mesh_build(arrays.indices, arrays.positions, arrays.texcoords, nullptr, nullptr, nullptr,
                      arrays.vertex_count, arrays.triangle_count, 0, flags);
}

static void set3(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Rows of (columns + 1) vertices: the quad of cell (i, j) as (a, b, b+1), (a, b+1, a+1).
static void seam_column_triangles(int32_t* indices, int columns, int rows)
{
    // Writes 6 * columns * rows indices. With 2 columns, cell (0, 0) has a = 0 and b = 3 and gives
    // (0, 3, 4) and (0, 4, 1).
    int32_t* out = indices;
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++) {
            int32_t a = j * (columns + 1) + i, b = (j + 1) * (columns + 1) + i;
            int32_t cell[6] = {a, b, b + 1, a, b + 1, a + 1};
            for (int32_t corner : cell) *out++ = corner;
        }
    }
}

// UV sphere and dome share everything but the latitude range: ring j sits at
// φ = j · latitude_share · π / R, from the +Y pole down.
static Mesh* latitude_sphere(int segments, int rings, double latitude_share, uint32_t flags)
{
    // The extra column repeats the first meridian with texture coordinate 1, so the last cells do
    // not run back to 0. Four segments and two rings make 15 vertices and 16 triangles. Both
    // counts must be above zero, as they are divisors below.
    MeshArrays arrays = arrays_new((segments + 1) * (rings + 1), 2 * segments * rings);
    for (int j = 0; j <= rings; j++) {
        float phi = (float)(j * latitude_share * PI_APPROX / rings);   // a share of 1 or 0.5 is exact
        for (int i = 0; i <= segments; i++) {
            float theta = (float)(2 * i * PI_APPROX / segments);
            int v = j * (segments + 1) + i;
            // The angle theta starts at +Z and turns towards +X. In ring 0 all vertices fall on
            // the pole, so the second triangle of each top cell has no area and adds nothing to
            // the normals.
            set3(arrays.positions + v * 3, (float)(std::sin((double)phi) * std::sin((double)theta)),
                 (float)std::cos((double)phi), (float)(std::sin((double)phi) * std::cos((double)theta)));
            set3(arrays.texcoords + v * 3, (float)i / (float)segments, (float)j / (float)rings, 0.0f);
        }
    }
    seam_column_triangles(arrays.indices, segments, rings);
    return arrays_build(arrays, flags);
}

// ---------------------------------------------------------------- public functions
Mesh* mesh_cube_new(float half_edge, uint32_t flags)
{
    MeshArrays arrays = arrays_new(CUBE_VERTICES, CUBE_TRIANGLES);
    for (int v = 0; v < CUBE_VERTICES; v++) {
        // The signs are scaled by half the edge, so a half_edge of 2 gives a cube from -2 to 2.
        set3(arrays.positions + v * 3, CUBE_CORNERS[v][0] * half_edge, CUBE_CORNERS[v][1] * half_edge,
             CUBE_CORNERS[v][2] * half_edge);
        set3(arrays.texcoords + v * 3, FACE_TEXCOORDS[v % 4][0], FACE_TEXCOORDS[v % 4][1], 0.0f);
    }
    for (int i = 0; i < CUBE_TRIANGLES * 3; i++) arrays.indices[i] = CUBE_INDICES[i];
    return arrays_build(arrays, flags);
}

Mesh* mesh_sphere_new(int segments, int rings, uint32_t flags)
{
    return latitude_sphere(segments, rings, 1.0, flags);
}

// Each ring has exactly segments vertices and the last cell wraps to the first, so normals are
// smooth all round without welding. In that last column the texture coordinate falls from
// (segments - 1) / segments back to 0.
Mesh* mesh_sphere_closed_new(int segments, int rings, uint32_t flags)
{
    MeshArrays arrays = arrays_new(segments * (rings + 1), 2 * segments * rings);
    for (int j = 0; j <= rings; j++) {
        // With j = 0 and no offset, sin(phi) would be 0 and the whole first ring would fall on one
        // point. From ring 1 on, the shift is about one float rounding step or less.
        float phi = (float)((j + CLOSED_RING_OFFSET) * PI_APPROX / rings);
        for (int i = 0; i < segments; i++) {
            float theta = (float)(2 * i * PI_APPROX / segments);
            int v = j * segments + i;
            set3(arrays.positions + v * 3, (float)(std::sin((double)phi) * std::sin((double)theta)),
                 (float)std::cos((double)phi), (float)(std::sin((double)phi) * std::cos((double)theta)));
            set3(arrays.texcoords + v * 3, (float)i / (float)segments, (float)j / (float)rings, 0.0f);
        }
    }
    int32_t* out = arrays.indices;
    for (int j = 0; j < rings; j++) {
        for (int i = 0; i < segments; i++) {
            int32_t a = j * segments + i, b = (j + 1) * segments + i;
            // The modulo closes the ring: with 4 segments, i = 3 takes column 0 as its neighbour.
            int32_t b1 = (j + 1) * segments + (i + 1) % segments, a1 = j * segments + (i + 1) % segments;
            int32_t cell[6] = {a, b, b1, a, b1, a1};
            for (int32_t corner : cell) *out++ = corner;
        }
    }
    return arrays_build(arrays, flags);
}

// Half the latitude range ends the last ring at the equator, so the dome is open below, and the
// second texture coordinate reaches 1 at the rim.
Mesh* mesh_dome_new(int segments, int rings, uint32_t flags)
{
    return latitude_sphere(segments, rings, 0.5, flags);
}

Mesh* mesh_grid_new(int columns, int rows, float scale_x, float ignored, float scale_z, uint32_t flags)
{
    MeshArrays arrays = arrays_new((columns + 1) * (rows + 1), 2 * columns * rows);
    // The division is on integers: 9 columns give 4.5 and x from -4.5 to 4.5, while 10 give 5.5
    // and x from -5.5 to 4.5, both before scaling.
    const float centre_x = (float)(columns / 2) + 0.5f;
    const float centre_z = (float)(rows / 2) + 0.5f;
    for (int j = 0; j <= rows; j++) {
        for (int i = 0; i <= columns; i++) {
            int v = j * (columns + 1) + i;
            set3(arrays.positions + v * 3, ((float)i - centre_x) * scale_x, 0.0f, ((float)j - centre_z) * scale_z);
            // Coordinates count cells instead of spanning 0 to 1, so a repeating texture shows
            // once per cell.
            set3(arrays.texcoords + v * 3, (float)i, (float)j, 0.0f);
        }
    }
    // With positive scales this winding makes the normals point to +Y; a single negative scale
    // turns them down.
    seam_column_triangles(arrays.indices, columns, rows);
    return arrays_build(arrays, flags);
}
