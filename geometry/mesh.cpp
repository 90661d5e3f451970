// Mesh builder: turns caller arrays into a mesh with smooth normals (welded across
// texture seams), optional generated coordinates, colours and tangents, compiled
// once into a display list so that a frame draws each mesh with one call.
#include "geometry/mesh.h"

#include "platform/gl_entry.h"
#include "render/loading.h"

#include <cmath>
#include <cstdlib>

// ---------------------------------------------------------------- constants
static constexpr double TEXCOORD_TURN = 6.283165307179586;   // twice the program's pi
// Attribute groups that mesh_compile saves before it touches any state and puts back when the list
// is recorded.
static constexpr GLbitfield COMPILE_ATTRIB_MASK = 0x000FFFFF;
// Texture units switched off before mesh_compile chooses its own. A unit enabled there must also
// be listed here: a coordinate array left enabled by other code would be read by glDrawElements
// through its old pointer.
static const int CLEARED_CLIENT_UNITS[] = {7, 3, 2, 1, 0};
static const int TEXCOORD_CLIENT_UNITS[] = {3, 2, 1, 0};
static constexpr int TANGENT_CLIENT_UNIT = 7;

// ---------------------------------------------------------------- internal helpers
static void add3(float* sum, const float* v)
{
    sum[0] += v[0];
    sum[1] += v[1];
    sum[2] += v[2];
}

static float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result must not share storage with a or b, because out[0] is written before a[0] and b[0]
// are read for the other components.
static void cross3(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector stays zero: a vertex that no triangle reaches keeps a zero normal
// rather than becoming not-a-number.
static void normalise3(float* v)
{
    float length = std::sqrt(dot3(v, v));
    if (length == 0.0f) return;
    float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}

// Derives coordinates from the normals, so these must be final. The first is the heading around Y:
// normal (0, 0, 1) gives 0.5 and (1, 0, 0) gives 0.75. The second is linear in the normal's
// height, from 0 at -Y to 1 at +Y. A zero normal lands on (0.5, 0.5).
static float* generate_texcoords(const Mesh* mesh)
{
    float* texcoords = (float*)std::malloc(sizeof(float) * 3 * mesh->vertex_count);
    for (int v = 0; v < mesh->vertex_count; v++) {
        const float* n = mesh->normals + v * 3;
        texcoords[v * 3 + 0] = (float)(std::atan2((double)n[0], (double)n[2]) / TEXCOORD_TURN + 0.5);
        texcoords[v * 3 + 1] = n[1] * 0.5f + 0.5f;
        texcoords[v * 3 + 2] = 0.0f;
    }
    return texcoords;
}

// Maps each normal component from -1..1 to 0..1: (0, 1, 0) becomes (0.5, 1, 0.5), and a zero
// normal becomes mid grey.
static float* generate_colours(const Mesh* mesh)
{
    float* colours = (float*)std::malloc(sizeof(float) * 3 * mesh->vertex_count);
    for (int i = 0; i < mesh->vertex_count * 3; i++) colours[i] = mesh->normals[i] * 0.5f + 0.5f;
    return colours;
}

// Adds one triangle's texture-space directions to its corners' sums. A triangle
// whose texture coordinates have no area has no such directions and adds nothing.
static void add_triangle_directions(const Mesh* mesh, const int32_t* corner, float* s_sum, float* t_sum)
{
    const float* p0 = mesh->positions + corner[0] * 3;
    const float* p1 = mesh->positions + corner[1] * 3;
    const float* p2 = mesh->positions + corner[2] * 3;
    const float* c0 = mesh->texcoords + corner[0] * 3;
    const float* c1 = mesh->texcoords + corner[1] * 3;
    const float* c2 = mesh->texcoords + corner[2] * 3;
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float du1 = c1[0] - c0[0], dv1 = c1[1] - c0[1];
    float du2 = c2[0] - c0[0], dv2 = c2[1] - c0[1];
    // Both edges are combinations of the two wanted directions: e1 = du1 * S + dv1 * T and e2 =
    // du2 * S + dv2 * T. The determinant solves this pair for S and T; it is negative where the
    // texture is mirrored.
    float determinant = du1 * dv2 - du2 * dv1;
    if (determinant == 0.0f) return;
    float r = 1.0f / determinant;
    float sdir[3], tdir[3];
    for (int c = 0; c < 3; c++) {
        sdir[c] = (e1[c] * dv2 - e2[c] * dv1) * r;
        tdir[c] = (e2[c] * du1 - e1[c] * du2) * r;
    }
    // The directions are added at full length, so a triangle on which the texture is stretched
    // further weighs more in the sum.
    for (int k = 0; k < 3; k++) {
        add3(s_sum + corner[k] * 3, sdir);
        add3(t_sum + corner[k] * 3, tdir);
    }
}

// ---------------------------------------------------------------- public functions
void face_normal(const float* a, const float* b, const float* c, float* normal)
{
    // Corners that run counter-clockwise to the viewer give a normal towards the viewer: (1, 0,
    // 0), (0, 1, 0), (0, 0, 0) gives (0, 0, 1).
    float ac[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    float bc[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    cross3(ac, bc, normal);
    normalise3(normal);   // a triangle of zero area keeps the zero vector
}

// Sums unit face normals, so each triangle counts alike whatever its size. A vertex shared by one
// +X and one +Y face sums to (1, 1, 0) and ends near (0.707, 0.707, 0).
void mesh_compute_normals(Mesh* mesh)
{
    // The alternative list must also hold triangle_count triangles, since the same loop walks it.
    // A duplicate it leaves out collects nothing and depends on the pair copy below.
    const int32_t* source = mesh->normal_indices ? mesh->normal_indices : mesh->indices;
    float* normals = mesh->normals;
    for (int i = 0; i < mesh->vertex_count * 3; i++) normals[i] = 0.0f;
    for (int t = 0; t < mesh->triangle_count; t++) {
        const int32_t* corner = source + t * 3;
        float n[3];
        face_normal(mesh->positions + corner[0] * 3, mesh->positions + corner[1] * 3,
                    mesh->positions + corner[2] * 3, n);
        for (int k = 0; k < 3; k++) add3(normals + corner[k] * 3, n);
    }
    // The pair copy welds a texture seam: the duplicate takes its twin's sum, so
    // both sides of the seam shade alike.
    if (mesh->normal_indices && mesh->normal_pairs) {
        // Copies run in list order and overwrite the destination. They come before the normalising
        // loop, so twins are scaled from equal sums.
        for (int p = 0; p < mesh->normal_pair_count; p++) {
            const int32_t destination = mesh->normal_pairs[p * 2], source_vertex = mesh->normal_pairs[p * 2 + 1];
            for (int c = 0; c < 3; c++) normals[destination * 3 + c] = normals[source_vertex * 3 + c];
        }
    }
    for (int v = 0; v < mesh->vertex_count; v++) normalise3(normals + v * 3);
}

// Needs finished normals and non-null texture coordinates. It walks the drawing indices, not
// normal_indices, so the two sides of a texture seam keep separate tangents.
void mesh_compute_tangents(Mesh* mesh)
{
    const size_t floats = (size_t)mesh->vertex_count * 3;
    float* s_sum = (float*)std::calloc(floats, sizeof(float));
    float* t_sum = (float*)std::calloc(floats, sizeof(float));
    for (int t = 0; t < mesh->triangle_count; t++) add_triangle_directions(mesh, mesh->indices + t * 3, s_sum, t_sum);
    mesh->tangents = (float*)std::malloc(sizeof(float) * 4 * mesh->vertex_count);
    for (int v = 0; v < mesh->vertex_count; v++) {
        const float* n = mesh->normals + v * 3;
        const float* s = s_sum + v * 3;
        const float* q = t_sum + v * 3;
        float* tangent = mesh->tangents + v * 4;
        float along = dot3(n, s);
        // Removes the part of s along the normal, leaving the tangent in the surface: n = (0, 0,
        // 1) and s = (1, 0, 1) give (1, 0, 0).
        for (int c = 0; c < 3; c++) tangent[c] = s[c] - n[c] * along;
        normalise3(tangent);
        float ns[3];
        cross3(n, s, ns);
        // The sign is -1 when n x s agrees with the t direction and also when the product is zero;
        // a mirrored texture gives 1. Thus cross(tangent, n) * w points to the side of t.
        tangent[3] = dot3(ns, q) < 0.0f ? 1.0f : -1.0f;
    }
    std::free(s_sum);
    std::free(t_sum);
}

// Needs a current GL context and finished arrays. Array pointers and enables are client state,
// which a display list does not record, so they are set before glNewList.
void mesh_compile(Mesh* mesh)
{
    mesh->display_list = glGenLists(1);
    glPushAttrib(COMPILE_ATTRIB_MASK);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    for (int unit : CLEARED_CLIENT_UNITS) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
    if (mesh->tangents) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + TANGENT_CLIENT_UNIT);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, 0, mesh->tangents);
    }
    if (mesh->texcoords) {
        // The same coordinates go to four units, so each of them can sample its texture without a
        // set of its own.
        for (int unit : TEXCOORD_CLIENT_UNITS) {
            glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(3, GL_FLOAT, 0, mesh->texcoords);
        }
    }
    // Without this array the list holds no colours, and the mesh takes the colour current when it
    // is drawn.
    if (mesh->colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, mesh->colours);
    }
    // The array contents are read while the list is recorded, and nothing is drawn yet.
    glNewList(mesh->display_list, GL_COMPILE);
    glDrawElements(GL_TRIANGLES, 3 * mesh->triangle_count, GL_UNSIGNED_INT, mesh->indices);
    glEndList();
    glPopClientAttrib();
    glPopAttrib();
}

Mesh* mesh_build(const int32_t* indices, const float* positions, const float* texcoords, const float* colours,
                 const int32_t* normal_indices, const int32_t* normal_pairs,
                 int vertex_count, int triangle_count, int normal_pair_count, uint32_t flags)
{
    flags &= MESH_MASK;
    Mesh* mesh = new Mesh{};
    mesh->vertex_count = vertex_count;
    mesh->triangle_count = triangle_count;
    mesh->positions = positions;
    mesh->normals = (float*)std::malloc(sizeof(float) * 3 * vertex_count);
    mesh->texcoords = texcoords;
    mesh->colours = colours;
    mesh->tangents = nullptr;
    mesh->indices = indices;
    mesh->normal_indices = normal_indices;
    mesh->normal_pairs = normal_pairs;
    mesh->normal_pair_count = normal_pairs ? normal_pair_count : 0;

    // Normals come first because the generated coordinates, colours and tangents all read them.
    // Coordinates precede tangents, so both flags together work on a mesh that came without
    // coordinates; MESH_TANGENTS alone then leaves tangents null.
    mesh_compute_normals(mesh);
    if ((flags & MESH_GEN_TEXCOORDS) && !mesh->texcoords) mesh->texcoords = generate_texcoords(mesh);
    if ((flags & MESH_GEN_COLOURS) && !mesh->colours) mesh->colours = generate_colours(mesh);
    if ((flags & MESH_TANGENTS) && mesh->texcoords) mesh_compute_tangents(mesh);
    mesh_compile(mesh);
    loading_step();
    return mesh;
}

// Replays the recorded copy, so changes to the arrays after mesh_compile do not show.
void mesh_draw(const Mesh* mesh) { glCallList(mesh->display_list); }
