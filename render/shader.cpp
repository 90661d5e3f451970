// Shader programs: GLSL programs built at start-up from the text files under glsl/,
// and the table of the 22 programs the production builds. Programs of one family
// share code through a shared source that the loader places right after the
// #version line of each of their fragment files. Every failure is fatal;
// compiler warnings are printed to standard output and loading goes on.
#include "render/shader.h"

#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/loading.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static const char* const JULIA_COMMON = "glsl/julia_common.glsl";   // the quaternion Julia ray casts
static const char VERSION_DIRECTIVE[] = "#version";
static constexpr int LINE_DIRECTIVE_NEXT_VERSION = 330;   // from here "#line N" names the next line itself, not N - 1

// ---------------------------------------------------------------- records
struct SourceText {
    const char* text;   // null when the file could not be opened: the stage is left out
    int length;         // bytes, no terminating zero
};

// One stage as the compiler gets it: its own text and, for a family of programs,
// the shared text placed after its #version line.
struct StageText {
    const char* path;   // the file the text came from, for messages; null for text made in code
    SourceText own;
    SourceText shared;  // null text: nothing is placed
};

struct KeptSource {
    KeptSource* next;
    const char* text;
};

struct ShaderTableRow {
    ShaderProgram* drawn;      // its place in shader_programs; null for a program no frame draws
    const char* name;
    const char* vertex_path;
    const char* fragment_path;
    const char* shared_path;   // placed into the fragment stage; null for none
};

// ---------------------------------------------------------------- globals (made once at start-up)
ShaderPrograms shader_programs = {};

static const ShaderTableRow shader_table[] = {
    {nullptr, "waternoise2", "glsl/waternoise.vs", "glsl/waternoise2.fs", nullptr},
    {nullptr, "waternoise3", "glsl/waternoise.vs", "glsl/waternoise3.fs", nullptr},
    {nullptr, "water", "glsl/water.vs", "glsl/water.fs", nullptr},
    {nullptr, "steep", "glsl/steep.vs", "glsl/steep.fs", nullptr},
    {nullptr, "steep2", "glsl/steep.vs", "glsl/steep2.fs", nullptr},
    {nullptr, "oil", "glsl/oil.vs", "glsl/oil.fs", nullptr},
    {&shader_programs.distort1, "distort1", "glsl/blur.vs", "glsl/distort1.fs", nullptr},
    {&shader_programs.achromatopsia, "achromatopsia", "glsl/blur.vs", "glsl/achromatopsia.fs", nullptr},
    {nullptr, "texmap", "glsl/blur.vs", "glsl/texmap.fs", nullptr},
    {&shader_programs.sharpen, "sharpen", "glsl/blur.vs", "glsl/sharpen.fs", nullptr},
    {nullptr, "rayska", "glsl/blur.vs", "glsl/rayska.fs", nullptr},
    {nullptr, "video", "glsl/blur.vs", "glsl/video.fs", nullptr},
    {nullptr, "mixer", "glsl/blur.vs", "glsl/mixer.fs", nullptr},
    {nullptr, "median", "glsl/blur.vs", "glsl/median.fs", nullptr},
    {nullptr, "julia", "glsl/blur.vs", "glsl/julia.fs", nullptr},
    {&shader_programs.raycastobu, "raycastobu", "glsl/raycast.vs", "glsl/raycast_obu.fs", nullptr},
    {nullptr, "raycastq", "glsl/raycast.vs", "glsl/raycast_q.fs", JULIA_COMMON},
    {&shader_programs.raycastq2, "raycastq2", "glsl/raycast.vs", "glsl/raycast_q2.fs", JULIA_COMMON},
    {&shader_programs.raycastq3, "raycastq3", "glsl/raycast.vs", "glsl/raycast_q3.fs", JULIA_COMMON},
    {nullptr, "raycastball", "glsl/raycast.vs", "glsl/raycast_ball.fs", nullptr},
    {&shader_programs.dither, "dither", "glsl/blur.vs", "glsl/dither.fs", nullptr},
    {&shader_programs.sum4, "sum4", "glsl/blur.vs", "glsl/sum4.fs", nullptr},
};
static_assert(sizeof shader_table / sizeof shader_table[0] == SHADER_TABLE_SIZE);
static ShaderProgram built[SHADER_TABLE_SIZE] = {};   // every program of the table, in its order

// Every source text read, kept reachable for the life of the process like the
// programs built from it: it is never freed, and a leak checker must see that.
static KeptSource* kept_sources = nullptr;

// The three info-log buffers live as long as the process, like the programs.
static char compile_error_log[SHADER_COMPILE_LOG_SIZE];
static char compile_warning_log[SHADER_COMPILE_LOG_SIZE];
static char link_error_log[SHADER_LINK_LOG_SIZE];

// ---------------------------------------------------------------- internal helpers
// Reads a whole file into a heap buffer of exactly its size. The buffer is never
// freed: the source text lives as long as the program built from it.
static SourceText read_source(const char* path)
{
    long size = 0;
    int opened = 0;
    errno = 0;
    char* buffer = (char*)read_whole_file(path, &size, &opened);
    if (!buffer) {
        fatal_errorf("Couldn't find file %s: %s", path, unreadable_reason().c_str());
        return {nullptr, 0};
    }
    kept_sources = new KeptSource{kept_sources, buffer};
    return {buffer, (int)size};
}

static const char* stage_tag(uint32_t stage) { return stage == GL_VERTEX_SHADER_ARB ? "VS" : "FS"; }

static void report_compile_warnings(GLhandleARB shader, const char* name, uint32_t stage)
{
    compile_warning_log[0] = 0;
    glGetInfoLogARB(shader, SHADER_COMPILE_LOG_SIZE, nullptr, compile_warning_log);
    compile_warning_log[SHADER_COMPILE_LOG_SIZE - 1] = 0;
    if (!compile_warning_log[0]) return;
    std::printf("Warnings when compiling shader %s [%s]:\n%s\n", name, stage_tag(stage), compile_warning_log);
    std::fflush(stdout);
}

// Bytes of the #version line, its newline included, at the start of text; 0 when
// the text does not start with one (the shared text then goes first).
static int version_line_length(const char* text, int length)
{
    int directive = int(sizeof VERSION_DIRECTIVE) - 1;
    if (length < directive || std::strncmp(text, VERSION_DIRECTIVE, size_t(directive)) != 0) return 0;
    const void* newline = std::memchr(text, '\n', size_t(length));
    return newline ? int((const char*)newline - text) + 1 : length;
}

// The number on a #version line of head bytes, 0 when there is none. The text
// has no terminating zero, so the number is read within the line alone.
static int version_number(const char* text, int head)
{
    const char* at = text + sizeof VERSION_DIRECTIVE - 1;
    const char* end = text + head;
    while (at < end && (*at == ' ' || *at == '\t')) at++;
    int version = 0;
    std::from_chars(at, end, version);
    return version;
}

// Compiles the strings as one source. path names the file they came from (null
// for text made in code) where a failure is reported.
static uint32_t compile_strings(uint32_t stage, const char* name, const char* path, int count,
                                const GLcharARB* const* strings, const GLint* lengths)
{
    GLhandleARB shader = glCreateShaderObjectARB(stage);
    glShaderSourceARB(shader, count, const_cast<const GLcharARB**>(strings), lengths);
    glCompileShaderARB(shader);
    GLint status = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    if (!status) {
        compile_error_log[0] = 0;
        glGetInfoLogARB(shader, SHADER_COMPILE_LOG_SIZE, nullptr, compile_error_log);
        compile_error_log[SHADER_COMPILE_LOG_SIZE - 1] = 0;
        // The log is as long as the driver wrote it, up to its own buffer; the report takes it whole.
        if (path) fatal_errorf("Error compiling shader %s [%s] %s: %s", name, stage_tag(stage), path, compile_error_log);
        else fatal_errorf("Error compiling shader %s [%s]: %s", name, stage_tag(stage), compile_error_log);
        return 0;   // under the override: the caller leaves the stage out
    }
    report_compile_warnings(shader, name, stage);
    return (uint32_t)shader;
}

static uint32_t compile_stage(uint32_t stage, const char* name, const StageText& source)
{
    ShaderSourceParts parts;
    shader_compose(source.own.text, source.own.length, source.shared.text, source.shared.length, &parts);
    return compile_strings(stage, name, source.path, parts.count, parts.strings, parts.lengths);
}

static ShaderProgram link_stages(const char* name, const StageText& vertex, const StageText& fragment)
{
    GLhandleARB program = glCreateProgramObjectARB();
    if (vertex.own.text) {
        uint32_t shader = compile_stage(GL_VERTEX_SHADER_ARB, name, vertex);
        if (shader) glAttachObjectARB(program, shader);
    }
    if (fragment.own.text) {
        uint32_t shader = compile_stage(GL_FRAGMENT_SHADER_ARB, name, fragment);
        if (shader) glAttachObjectARB(program, shader);
    }
    glLinkProgramARB(program);
    GLint status = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &status);
    if (!status) {
        link_error_log[0] = 0;
        glGetInfoLogARB(program, SHADER_LINK_LOG_SIZE, nullptr, link_error_log);
        link_error_log[SHADER_LINK_LOG_SIZE - 1] = 0;
        fatal_errorf("Error linking shader %s\n%s", name, link_error_log);
    }
    return (ShaderProgram)program;
}

// ---------------------------------------------------------------- public functions
void shader_init()
{
    gl_entry_fetch_group(GL_ENTRY_SHADER);
    if (!glLinkProgramARB) fatal_error("Your hardware doesn't support GLSL");
}

// A stage with shared text goes to the compiler as its #version line, the shared
// text, then the rest of its own text.
void shader_compose(const char* own, int own_length, const char* shared, int shared_length, ShaderSourceParts* parts)
{
    if (!shared) {
        *parts = ShaderSourceParts{{own}, {own_length}, 1, {}};
        return;
    }
    int head = version_line_length(own, own_length);
    // After the shared text the compiler counts lines as in the file again, so a
    // message about the file's own text names the file's own line.
    int version = head ? version_number(own, head) : 0;
    int next_line = head ? 2 : 1;
    *parts = ShaderSourceParts{};
    int resume_length = std::snprintf(parts->resume, sizeof parts->resume, "\n#line %d\n",
                                      version >= LINE_DIRECTIVE_NEXT_VERSION ? next_line : next_line - 1);
    const char* strings[4] = {own, shared, parts->resume, own + head};
    int lengths[4] = {head, shared_length, resume_length, own_length - head};
    for (int i = 0; i < 4; i++) {
        parts->strings[i] = strings[i];
        parts->lengths[i] = lengths[i];
    }
    parts->count = 4;
}

uint32_t shader_compile(uint32_t stage, const char* name, const char* source, int length)
{
    return compile_stage(stage, name, StageText{nullptr, {source, length}, {nullptr, 0}});
}

ShaderProgram shader_link(const char* name, const char* vertex_source, int vertex_length,
                          const char* fragment_source, int fragment_length)
{
    return link_stages(name, StageText{nullptr, {vertex_source, vertex_length}, {nullptr, 0}},
                       StageText{nullptr, {fragment_source, fragment_length}, {nullptr, 0}});
}

ShaderProgram shader_load(const char* name, const char* vertex_path, const char* fragment_path,
                          const char* shared_path)
{
    // Every file is read before any is compiled, so a missing file is reported
    // before any compiler message.
    std::string vertex_file = data_file(vertex_path);
    std::string fragment_file = data_file(fragment_path);
    StageText vertex = {vertex_file.c_str(), read_source(vertex_file.c_str()), {nullptr, 0}};
    StageText fragment = {fragment_file.c_str(), read_source(fragment_file.c_str()), {nullptr, 0}};
    if (shared_path) fragment.shared = read_source(data_file(shared_path).c_str());
    return link_stages(name, vertex, fragment);
}

void load_all_shaders()
{
    // Compiling all of them is one long loading step: a quit request is answered
    // between programs rather than after the last.
    for (int i = 0; i < SHADER_TABLE_SIZE; i++) {
        const ShaderTableRow& row = shader_table[i];
        loading_check_quit();
        built[i] = shader_load(row.name, row.vertex_path, row.fragment_path, row.shared_path);
        if (row.drawn) *row.drawn = built[i];
    }
}

ShaderProgram shader_table_program(int index)
{
    return index >= 0 && index < SHADER_TABLE_SIZE ? built[index] : 0;
}
