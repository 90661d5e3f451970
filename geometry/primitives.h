// Primitive generators: cube, UV sphere, closed sphere, dome and grid as meshes.
#pragma once

#include <cstdint>

struct Mesh;

// ---------------------------------------------------------------- functions
Mesh* mesh_cube_new(float half_edge, uint32_t flags);                        // 24 vertices, 12 triangles
Mesh* mesh_sphere_new(int segments, int rings, uint32_t flags);              // (S+1)(R+1) vertices, seam column
Mesh* mesh_sphere_closed_new(int segments, int rings, uint32_t flags);       // S(R+1) vertices, seam closed
Mesh* mesh_dome_new(int segments, int rings, uint32_t flags);                // hemisphere, (S+1)(R+1) vertices
Mesh* mesh_grid_new(int columns, int rows, float scale_x, float ignored, float scale_z, uint32_t flags);   // flat grid
