// Shader programs: the GLSL programs built from text files at start-up, and the
// table of the 22 programs the production builds.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int SHADER_COMPILE_LOG_SIZE = 32768;   // compiler errors, and warnings
inline constexpr int SHADER_LINK_LOG_SIZE = 1024;       // link errors

// ---------------------------------------------------------------- records
typedef uint32_t ShaderProgram;   // handle of a linked program object

struct ShaderSourceParts {   // one stage's text as the compiler gets it, in order
    const char* strings[4];  // own text; or its #version line, the shared text, resume, the rest of its own text
    int lengths[4];          // bytes of each, no terminating zero
    int count;               // 1 without shared text, else 4
    char resume[32];         // the #line directive that gives the own text its own line numbers again
};

// ---------------------------------------------------------------- globals (made once at start-up)
extern ShaderProgram shader_waternoise2, shader_waternoise3, shader_water, shader_steep, shader_steep2, shader_oil;
extern ShaderProgram shader_distort1, shader_achromatopsia, shader_texmap, shader_sharpen, shader_rayska, shader_video;
extern ShaderProgram shader_mixer, shader_median, shader_julia;
extern ShaderProgram shader_raycastobu, shader_raycastq, shader_raycastq2, shader_raycastq3, shader_raycastball;
extern ShaderProgram shader_dither, shader_sum4;

// ---------------------------------------------------------------- functions
void shader_init();   // fetch the GLSL entry points; fatal without glLinkProgramARB
ShaderProgram shader_load(const char* name, const char* vertex_path, const char* fragment_path, const char* shared_path = nullptr);   // read all, then link; shared text after the fragment's #version line
ShaderProgram shader_link(const char* name, const char* vertex_source, int vertex_length,
                          const char* fragment_source, int fragment_length);   // null source: stage left out
void shader_compose(const char* own, int own_length, const char* shared, int shared_length, ShaderSourceParts* parts);   // null shared: own text alone; parts points into own and parts->resume
uint32_t shader_compile(uint32_t stage, const char* name, const char* source, int length);   // 0 after a failed compile
void load_all_shaders();   // the 22 programs, in table order
