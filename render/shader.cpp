// Shader programs: GLSL programs built at start-up from the text files under glsl/,
// and the table of the 22 programs the production builds. Every failure is fatal;
// compiler warnings are printed to standard output and loading goes on.
#include "render/shader.h"

#include "platform/files.h"
#include "platform/gl_entry.h"
#include "platform/report.h"

#include <cstdio>

// ---------------------------------------------------------------- records
struct SourceText {
    const char* text;   // null when the file could not be opened: the stage is left out
    int length;         // bytes, no terminating zero
};

struct KeptSource {
    KeptSource* next;
    const char* text;
};

struct ShaderTableRow {
    ShaderProgram* program;
    const char* name;
    const char* vertex_path;
    const char* fragment_path;
};

// ---------------------------------------------------------------- globals (made once at start-up)
ShaderProgram shader_waternoise2, shader_waternoise3, shader_water, shader_steep, shader_steep2, shader_oil;
ShaderProgram shader_distort1, shader_achromatopsia, shader_texmap, shader_sharpen, shader_rayska, shader_video;
ShaderProgram shader_mixer, shader_median, shader_julia;
ShaderProgram shader_raycastobu, shader_raycastq, shader_raycastq2, shader_raycastq3, shader_raycastball;
ShaderProgram shader_dither, shader_sum4;

static const ShaderTableRow shader_table[] = {
    {&shader_waternoise2, "waternoise2", "glsl/waternoise.vs", "glsl/waternoise2.fs"},
    {&shader_waternoise3, "waternoise3", "glsl/waternoise.vs", "glsl/waternoise3.fs"},
    {&shader_water, "water", "glsl/water.vs", "glsl/water.fs"},
    {&shader_steep, "steep", "glsl/steep.vs", "glsl/steep.fs"},
    {&shader_steep2, "steep2", "glsl/steep.vs", "glsl/steep2.fs"},
    {&shader_oil, "oil", "glsl/oil.vs", "glsl/oil.fs"},
    {&shader_distort1, "distort1", "glsl/blur.vs", "glsl/distort1.fs"},
    {&shader_achromatopsia, "achromatopsia", "glsl/blur.vs", "glsl/achromatopsia.fs"},
    {&shader_texmap, "texmap", "glsl/blur.vs", "glsl/texmap.fs"},
    {&shader_sharpen, "sharpen", "glsl/blur.vs", "glsl/sharpen.fs"},
    {&shader_rayska, "rayska", "glsl/blur.vs", "glsl/rayska.fs"},
    {&shader_video, "video", "glsl/blur.vs", "glsl/video.fs"},
    {&shader_mixer, "mixer", "glsl/blur.vs", "glsl/mixer.fs"},
    {&shader_median, "median", "glsl/blur.vs", "glsl/median.fs"},
    {&shader_julia, "julia", "glsl/blur.vs", "glsl/julia.fs"},
    {&shader_raycastobu, "raycastobu", "glsl/raycast.vs", "glsl/raycast_obu.fs"},
    {&shader_raycastq, "raycastq", "glsl/raycast.vs", "glsl/raycast_q.fs"},
    {&shader_raycastq2, "raycastq2", "glsl/raycast.vs", "glsl/raycast_q2.fs"},
    {&shader_raycastq3, "raycastq3", "glsl/raycast.vs", "glsl/raycast_q3.fs"},
    {&shader_raycastball, "raycastball", "glsl/raycast.vs", "glsl/raycast_ball.fs"},
    {&shader_dither, "dither", "glsl/blur.vs", "glsl/dither.fs"},
    {&shader_sum4, "sum4", "glsl/blur.vs", "glsl/sum4.fs"},
};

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
    char* buffer = (char*)read_whole_file(path, &size, &opened);
    if (!buffer) {
        fatal_errorf("Couldn't find file %s", path);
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

// ---------------------------------------------------------------- public functions
void shader_init()
{
    gl_entry_fetch_group(GL_ENTRY_SHADER);
    if (!glLinkProgramARB) fatal_error("Your hardware doesn't support GLSL");
}

uint32_t shader_compile(uint32_t stage, const char* name, const char* source, int length, const char* path)
{
    GLhandleARB shader = glCreateShaderObjectARB(stage);
    const GLcharARB* strings[1] = {source};
    GLint lengths[1] = {length};
    glShaderSourceARB(shader, 1, strings, lengths);
    glCompileShaderARB(shader);
    GLint status = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    if (!status) {
        compile_error_log[0] = 0;
        glGetInfoLogARB(shader, SHADER_COMPILE_LOG_SIZE, nullptr, compile_error_log);
        compile_error_log[SHADER_COMPILE_LOG_SIZE - 1] = 0;
        // The report's own buffer cuts a log longer than it can hold.
        if (path) fatal_errorf("Error compiling shader %s [%s] %s: %s", name, stage_tag(stage), path, compile_error_log);
        else fatal_errorf("Error compiling shader %s [%s]: %s", name, stage_tag(stage), compile_error_log);
        return 0;   // under the override: the caller leaves the stage out
    }
    report_compile_warnings(shader, name, stage);
    return (uint32_t)shader;
}

ShaderProgram shader_link(const char* name, const char* vertex_source, int vertex_length,
                          const char* fragment_source, int fragment_length, const char* vertex_path,
                          const char* fragment_path)
{
    GLhandleARB program = glCreateProgramObjectARB();
    if (vertex_source) {
        uint32_t shader = shader_compile(GL_VERTEX_SHADER_ARB, name, vertex_source, vertex_length, vertex_path);
        if (shader) glAttachObjectARB(program, shader);
    }
    if (fragment_source) {
        uint32_t shader = shader_compile(GL_FRAGMENT_SHADER_ARB, name, fragment_source, fragment_length, fragment_path);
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

ShaderProgram shader_load(const char* name, const char* vertex_path, const char* fragment_path)
{
    // Both files are read before either is compiled, so a missing fragment file is
    // reported before any compiler message of the vertex file.
    SourceText vertex = read_source(vertex_path);
    SourceText fragment = read_source(fragment_path);
    return shader_link(name, vertex.text, vertex.length, fragment.text, fragment.length, vertex_path, fragment_path);
}

void load_all_shaders()
{
    for (const ShaderTableRow& row : shader_table)
        *row.program = shader_load(row.name, row.vertex_path, row.fragment_path);
}
