// Shader programs: the GLSL programs built from text files at start-up, and the
// table of the 22 programs the production builds.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int SHADER_COMPILE_LOG_SIZE = 32768;   // compiler errors, and warnings
inline constexpr int SHADER_LINK_LOG_SIZE = 1024;       // link errors
inline constexpr int SHADER_TABLE_SIZE = 22;            // the programs the production builds

// ---------------------------------------------------------------- records
typedef uint32_t ShaderProgram;   // handle of a linked program object

struct ShaderSourceParts {   // one stage's text as the compiler gets it, in order
    const char* strings[4];  // own text; or its #version line, the shared text, resume, the rest of its own text
    int lengths[4];          // bytes of each, no terminating zero
    int count;               // 1 without shared text, else 4
    char resume[32];         // the #line directive that gives the own text its own line numbers again
};

// The programs the frames draw with; the table's others are built but drawn by
// no frame, and stay in the table only.
struct ShaderPrograms {
    ShaderProgram distort1;        // displacement with a metallic sheen
    ShaderProgram achromatopsia;   // colour grading towards grey
    ShaderProgram sharpen;         // the two sharpen passes
    ShaderProgram raycastobu;      // the volume ray cast
    ShaderProgram raycastq2;       // the turning Julia quad
    ShaderProgram raycastq3;       // the tilted Julia quad
    ShaderProgram dither;          // the bloom pyramid's up step
    ShaderProgram sum4;            // the bloom pyramid's down step
};

// ---------------------------------------------------------------- globals
extern ShaderPrograms shader_programs;   // made once at start-up by load_all_shaders

// ---------------------------------------------------------------- functions
void shader_init();   // fetch the GLSL entry points; fatal without glLinkProgramARB
ShaderProgram shader_load(const char* name, const char* vertex_path, const char* fragment_path, const char* shared_path = nullptr);   // read all, then link; shared text after the fragment's #version line
ShaderProgram shader_link(const char* name, const char* vertex_source, int vertex_length,
                          const char* fragment_source, int fragment_length);   // null source: stage left out
void shader_compose(const char* own, int own_length, const char* shared, int shared_length, ShaderSourceParts* parts);   // null shared: own text alone; parts points into own and parts->resume
uint32_t shader_compile(uint32_t stage, const char* name, const char* source, int length);   // 0 after a failed compile
void load_all_shaders();   // the 22 programs, in table order
ShaderProgram shader_table_program(int index);   // the table's programs in order, 0 past the end (for checks of loading)
