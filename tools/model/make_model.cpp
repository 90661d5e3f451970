// Writes the source file of the embedded model: a geodesic sphere of radius 0.5
// made from an icosahedron with corners at (0, 0, +-0.5), every face cut into 36
// triangles, with spherical texture coordinates about the y axis and a seam whose
// vertices exist twice. Run by hand (target make_model); the output is kept as
// scenes/model_data.cpp.
//
//   make_model OUT.cpp
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int FREQUENCY = 6;            // each edge cut in six: 36 triangles per face
static constexpr double RADIUS = 0.5;
static constexpr double DECIMALS = 100000.0;   // the data is kept to five decimals
static constexpr double ROUNDING_TOLERANCE = 0.000006;
static constexpr double TURN = 6.283185307179586;

// ---------------------------------------------------------------- records
struct Vec3 {
    double x, y, z;
};

struct Face {
    int apex, left, right;   // corner indices into the icosahedron; rows run from apex to left-right edge
};

struct SpherePoint {
    Vec3 exact;     // on the sphere of radius 0.5
    Vec3 rounded;   // as stored
};

struct Model {
    std::vector<Vec3> positions;              // rounded, radius 0.5
    std::vector<Vec3> exact;                  // before rounding: texture coordinates come from these
    std::vector<double> s, t;                 // texture coordinates per vertex
    std::vector<int> triangles;               // with seam duplicates
    std::vector<int> normal_triangles;        // welded vertices only
    std::vector<std::pair<int, int>> pairs;   // (duplicate, twin)
};

// ---------------------------------------------------------------- internal helpers
static Vec3 normalised(Vec3 v)
{
    double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// Points along the great circle between two unit vectors at an equal angle apart:
// the subdivision keeps the cut points evenly spread over the sphere.
static Vec3 slerp(Vec3 a, Vec3 b, double f)
{
    double cosine = a.x * b.x + a.y * b.y + a.z * b.z;
    if (cosine > 1.0) cosine = 1.0;
    double omega = std::acos(cosine);
    if (omega < 1e-12) return a;
    double wa = std::sin((1.0 - f) * omega) / std::sin(omega), wb = std::sin(f * omega) / std::sin(omega);
    return normalised({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb});
}

static double rounded(double v)
{
    double r = std::round(v * DECIMALS) / DECIMALS;
    return r == 0.0 ? 0.0 : r;   // no negative zeros in the data
}

// Corners: 0 the +z pole, 1..5 the upper ring at azimuth 90, 18, -54, -126, 162
// degrees, 6..10 the lower ring 36 degrees further on, 11 the -z pole.
static std::vector<Vec3> icosahedron()
{
    std::vector<Vec3> corners;
    const double ring_z = 1.0 / std::sqrt(5.0), ring_r = 2.0 / std::sqrt(5.0);
    corners.push_back({0, 0, 1});
    for (int k = 0; k < 5; k++) {
        double azimuth = (90.0 - 72.0 * k) * TURN / 360.0;
        corners.push_back({ring_r * std::cos(azimuth), ring_r * std::sin(azimuth), ring_z});
    }
    for (int k = 0; k < 5; k++) {
        double azimuth = (54.0 - 72.0 * k) * TURN / 360.0;
        corners.push_back({ring_r * std::cos(azimuth), ring_r * std::sin(azimuth), -ring_z});
    }
    corners.push_back({0, 0, -1});
    return corners;
}

// Every face with its lone corner as apex, so that the middle row of the band lies
// on the equator; all wind the same way (inward normals from the mesh builder).
static std::vector<Face> icosahedron_faces()
{
    std::vector<Face> faces;
    for (int k = 0; k < 5; k++) faces.push_back({0, 1 + k, 1 + (k + 1) % 5});
    for (int k = 0; k < 5; k++) {
        faces.push_back({1 + k, 6 + (k + 4) % 5, 6 + k});
        faces.push_back({6 + k, 1 + (k + 1) % 5, 1 + k});
    }
    for (int k = 0; k < 5; k++) faces.push_back({11, 6 + (k + 1) % 5, 6 + k});
    return faces;
}

// Point j of row l of a face: along the great circle between the two edge points.
static Vec3 face_point(const std::vector<Vec3>& corners, const Face& face, int l, int j)
{
    if (l == 0) return corners[face.apex];
    Vec3 left = slerp(corners[face.apex], corners[face.left], (double)l / FREQUENCY);
    Vec3 right = slerp(corners[face.apex], corners[face.right], (double)l / FREQUENCY);
    return slerp(left, right, (double)j / l);
}

static double radial_error(const double* p)
{
    return std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - RADIUS);
}

// Each coordinate to the nearest five decimals, unless that strays from the radius
// by more than ROUNDING_TOLERANCE: then, of the eight ways to round up or down, the
// one closest to the sphere.
static Vec3 rounded_on_sphere(const Vec3& p)
{
    const double exact[3] = {p.x, p.y, p.z};
    double best[3] = {rounded(p.x), rounded(p.y), rounded(p.z)};
    if (radial_error(best) <= ROUNDING_TOLERANCE) return {best[0], best[1], best[2]};
    double best_error = 1.0;
    for (int choice = 0; choice < 8; choice++) {
        double candidate[3];
        for (int c = 0; c < 3; c++) {
            double scaled = exact[c] * DECIMALS;
            double r = ((choice >> c) & 1) ? std::ceil(scaled) : std::floor(scaled);
            candidate[c] = r / DECIMALS == 0.0 ? 0.0 : r / DECIMALS;
        }
        double error = radial_error(candidate);
        if (error < best_error - 1e-12) {
            best_error = error;
            for (int c = 0; c < 3; c++) best[c] = candidate[c];
        }
    }
    return {best[0], best[1], best[2]};
}

static double texture_s(const Vec3& p)
{
    double s = 0.75 - std::atan2(p.x, p.z) / TURN;
    if (s > 1.0) s -= 1.0;
    if (s < 0.0) s += 1.0;
    return s;
}

static double texture_t(const Vec3& p) { return 1.0 - std::acos(p.y / RADIUS) / (TURN / 2.0); }

// Numbers vertices in order of first use, welding equal positions; a corner whose
// triangle straddles the seam (s spans more than a half) uses the vertex's
// duplicate with s = 0 instead.
struct Numbering {
    Model* model;
    std::map<std::string, int> welded;   // position key -> welded vertex
    std::map<int, int> duplicate_of;     // welded vertex -> its seam duplicate
    std::vector<int> welded_id;          // vertex -> welded vertex
};

static std::string position_key(const Vec3& p)
{
    char key[96];
    std::snprintf(key, sizeof key, "%.5f %.5f %.5f", p.x, p.y, p.z);
    return key;
}

static int add_vertex(Numbering* numbering, const Vec3& p, const Vec3& exact, double s)
{
    Model* model = numbering->model;
    model->positions.push_back(p);
    model->exact.push_back(exact);
    model->s.push_back(rounded(s));
    model->t.push_back(rounded(texture_t(exact)));
    return (int)model->positions.size() - 1;
}

static int welded_vertex(Numbering* numbering, const SpherePoint& point)
{
    std::string key = position_key(point.rounded);
    auto found = numbering->welded.find(key);
    if (found != numbering->welded.end()) return found->second;
    int v = add_vertex(numbering, point.rounded, point.exact, texture_s(point.exact));
    numbering->welded[key] = v;
    numbering->welded_id.push_back(v);
    return v;
}

static int seam_duplicate(Numbering* numbering, int twin)
{
    auto found = numbering->duplicate_of.find(twin);
    if (found != numbering->duplicate_of.end()) return found->second;
    int v = add_vertex(numbering, numbering->model->positions[twin], numbering->model->exact[twin], 0.0);
    numbering->welded_id.push_back(twin);
    numbering->duplicate_of[twin] = v;
    numbering->model->pairs.push_back({v, twin});
    return v;
}

// The mesh builder's face normal (a - c) x (b - c) must point toward the centre.
static void check_inward(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Vec3 ac = {a.x - c.x, a.y - c.y, a.z - c.z}, bc = {b.x - c.x, b.y - c.y, b.z - c.z};
    Vec3 n = {ac.y * bc.z - ac.z * bc.y, ac.z * bc.x - ac.x * bc.z, ac.x * bc.y - ac.y * bc.x};
    if (n.x * (a.x + b.x + c.x) + n.y * (a.y + b.y + c.y) + n.z * (a.z + b.z + c.z) >= 0.0) {
        std::fprintf(stderr, "make_model: a triangle winds outward\n");
        std::exit(1);
    }
}

static void emit_triangle(Numbering* numbering, const SpherePoint& a, const SpherePoint& b, const SpherePoint& c)
{
    check_inward(a.exact, b.exact, c.exact);
    int corners[3] = {welded_vertex(numbering, a), welded_vertex(numbering, b), welded_vertex(numbering, c)};
    const std::vector<double>& s = numbering->model->s;
    double low = std::fmin(s[corners[0]], std::fmin(s[corners[1]], s[corners[2]]));
    double high = std::fmax(s[corners[0]], std::fmax(s[corners[1]], s[corners[2]]));
    for (int k = 0; k < 3; k++) {
        if (high - low > 0.5 && s[corners[k]] > 0.5) {
            if (s[corners[k]] != 1.0) {
                std::fprintf(stderr, "make_model: vertex %d (s %.5f) off the seam in a straddling triangle\n",
                             corners[k], s[corners[k]]);
                std::exit(1);
            }
            corners[k] = seam_duplicate(numbering, corners[k]);
        }
        numbering->model->triangles.push_back(corners[k]);
    }
}

static SpherePoint sphere_point(const std::vector<Vec3>& corners, const Face& face, int l, int j)
{
    Vec3 p = face_point(corners, face, l, j);
    Vec3 exact = {p.x * RADIUS, p.y * RADIUS, p.z * RADIUS};
    return {exact, rounded_on_sphere(exact)};
}

// The triangle list, strip by strip: down triangles each followed by the up
// triangle to its right, then the first up triangle of the strip.
static void emit_face(Numbering* numbering, const std::vector<Vec3>& corners, const Face& face)
{
    auto p = [&](int l, int j) { return sphere_point(corners, face, l, j); };
    for (int l = 0; l < FREQUENCY; l++) {
        for (int k = 0; k < l; k++) {
            emit_triangle(numbering, p(l, k + 1), p(l, k), p(l + 1, k + 1));
            emit_triangle(numbering, p(l, k + 1), p(l + 1, k + 1), p(l + 1, k + 2));
        }
        emit_triangle(numbering, p(l, 0), p(l + 1, 0), p(l + 1, 1));
    }
}

// The normal list, over welded vertices only, in its own order: per strip the up
// triangles from right to left, then the down triangles.
static void emit_normal_face(Numbering* numbering, const std::vector<Vec3>& corners, const Face& face)
{
    std::vector<int>& out = numbering->model->normal_triangles;
    auto v = [&](int l, int j) { return numbering->welded.at(position_key(sphere_point(corners, face, l, j).rounded)); };
    for (int l = 0; l < FREQUENCY; l++) {
        for (int k = l; k >= 0; k--) {
            int a = v(l, k), left = v(l + 1, k), right = v(l + 1, k + 1);
            int rotated[3] = {right, a, left};
            int plain[3] = {a, left, right};
            const int* corner = k == l ? plain : rotated;
            out.insert(out.end(), corner, corner + 3);
        }
        for (int k = 0; k < l; k++) {
            int triangle[3] = {v(l, k + 1), v(l, k), v(l + 1, k + 1)};
            out.insert(out.end(), triangle, triangle + 3);
        }
    }
}

static Model build_model()
{
    Model model;
    Numbering numbering{&model, {}, {}, {}};
    std::vector<Vec3> corners = icosahedron();
    std::vector<Face> faces = icosahedron_faces();
    for (const Face& face : faces) emit_face(&numbering, corners, face);
    for (const Face& face : faces) emit_normal_face(&numbering, corners, face);
    return model;
}

static void write_floats(FILE* out, const char* name, const char* size, const std::vector<double>& values)
{
    std::fprintf(out, "float %s[%s] = {\n", name, size);
    for (size_t i = 0; i < values.size(); i += 3) {
        std::fprintf(out, "    %.5ff, %.5ff, %.5ff,\n", values[i], values[i + 1], values[i + 2]);
    }
    std::fprintf(out, "};\n\n");
}

static void write_ints(FILE* out, const char* name, const char* size, const std::vector<int>& values, int per_line)
{
    std::fprintf(out, "int32_t %s[%s] = {\n", name, size);
    for (size_t i = 0; i < values.size(); i++) {
        std::fprintf(out, "%s%d,%s", i % per_line == 0 ? "    " : " ", values[i],
                     (i % per_line == (size_t)per_line - 1 || i + 1 == values.size()) ? "\n" : "");
    }
    std::fprintf(out, "};\n\n");
}

static int write_model(const Model& model, const char* path)
{
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::fprintf(stderr, "make_model: cannot write %s\n", path);
        return 0;
    }
    std::vector<double> positions, texcoords;
    for (size_t v = 0; v < model.positions.size(); v++) {
        positions.insert(positions.end(), {model.positions[v].x, model.positions[v].y, model.positions[v].z});
        texcoords.insert(texcoords.end(), {model.s[v], model.t[v], 0.0});
    }
    std::vector<int> pairs;
    for (const auto& pair : model.pairs) pairs.insert(pairs.end(), {pair.first, pair.second});
    std::fprintf(out, "// The embedded model's arrays, written by tools/model (make_model): a geodesic\n"
                      "// sphere of radius 0.5 with a welded texture seam. Regenerate; do not edit.\n"
                      "#include \"scenes/model_data.h\"\n\n");
    write_floats(out, "model_positions", "MODEL_VERTEX_COUNT * 3", positions);
    write_floats(out, "model_texcoords", "MODEL_VERTEX_COUNT * 3", texcoords);
    write_ints(out, "model_triangles", "MODEL_TRIANGLE_COUNT * 3", model.triangles, 12);
    write_ints(out, "model_normal_triangles", "MODEL_TRIANGLE_COUNT * 3", model.normal_triangles, 12);
    write_ints(out, "model_pairs", "MODEL_PAIR_COUNT * 2", pairs, 8);
    std::fclose(out);
    return 1;
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_model OUT.cpp\n");
        return 2;
    }
    Model model = build_model();
    std::fprintf(stderr, "make_model: %zu vertices, %zu triangles, %zu normal triangles, %zu seam pairs\n",
                 model.positions.size(), model.triangles.size() / 3, model.normal_triangles.size() / 3,
                 model.pairs.size());
    return write_model(model, argv[1]) ? 0 : 1;
}
