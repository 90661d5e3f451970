// Mesh builder: smooth normals with seam welding, generated texture coordinates,
// colours and tangents, compiled once into a display list.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- mesh flags
inline constexpr uint32_t MESH_MASK = 0x07800000;               // the bits mesh_build reads
inline constexpr uint32_t MESH_GEN_COLOURS = 0x01000000;        // colours from normals when none given
inline constexpr uint32_t MESH_GEN_TEXCOORDS = 0x02000000;      // spherical coordinates when none given
inline constexpr uint32_t MESH_TANGENTS = 0x04000000;           // per-vertex tangents with handedness

// ---------------------------------------------------------------- records
struct Mesh {
    uint32_t display_list;          // compiled geometry
    int32_t vertex_count;
    int32_t triangle_count;
    const float* positions;         // caller's, 3 per vertex
    float* normals;                 // builder's, unit length
    const float* texcoords;         // caller's or generated, 3 per vertex, or null
    const float* colours;           // caller's or generated, 3 per vertex, or null
    float* tangents;                // generated, 4 per vertex (w = handedness), or null
    const int32_t* indices;         // caller's, 3 per triangle
    const int32_t* normal_indices;  // caller's alternative list for normals, or null
    const int32_t* normal_pairs;    // caller's (destination, source) pairs, or null
    int32_t normal_pair_count;
};

// ---------------------------------------------------------------- functions
Mesh* mesh_build(const int32_t* indices, const float* positions, const float* texcoords, const float* colours,
                 const int32_t* normal_indices, const int32_t* normal_pairs,
                 int vertex_count, int triangle_count, int normal_pair_count, uint32_t flags);   // one loading step
void mesh_draw(const Mesh* mesh);                                   // glCallList
void face_normal(const float* a, const float* b, const float* c, float* normal);   // unit normal of (a - c) x (b - c)
void mesh_compute_normals(Mesh* mesh);                              // build step: normals
void mesh_compute_tangents(Mesh* mesh);                             // build step: tangents
void mesh_compile(Mesh* mesh);                                      // build step: display list
