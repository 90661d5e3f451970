// Shader programs on a real llvmpipe context: the whole program table builds,
// every source passes the reference validator, the drawn programs keep the
// uniforms their passes set, the failure texts and exit status, the developer
// override, and what the drawn programs compute.
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/gl_state.h"
#include "render/shader.h"
#include "render/texture.h"
#include "scenes/passes.h"
#include "support/fixtures.h"
#include "support/gl_context.h"
#include "support/gl_probe.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const VALID_VS = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
const char* const VALID_FS = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
// The name is undeclared in either stage, so the tests can load this text as a vertex file and as
// a fragment file.
const char* const BROKEN = "#version 120\nvoid main() { gl_Position = undeclared_thing; }\n";
// A stage without main compiles by itself and is refused only at linking, which is how the tests
// reach the link error.
const char* const NO_MAIN_FS = "#version 120\nvec4 colour() { return vec4(1.0); }\n";

// Each test starts in the build folder (where glsl/ is copied) with a context
// and the GLSL entry points, and with the override off.
class ShaderTest : public ::testing::Test {
protected:
    // The order matters: the environment is settled before the context exists, the working folder
    // before shaders are loaded by relative path, and the context is current before shader_init
    // looks for the GLSL entry points.
    void SetUp() override
    {
        unsetenv("FUCK_MORX");
        // Mesa skips compiling a source it has cached, and with it the warnings.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        ASSERT_EQ(chdir(DRIFTGLOW_BUILD_DIR), 0);
        ASSERT_TRUE(gl_test_context_open(640, 360));
        shader_init();
        // Death tests run the test again in a new process, so the fixture files
        // need a place that both processes compute alike.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name keeps the files of different tests apart, and it is the same in a death
        // test's child process, whose messages contain these paths.
        scratch = std::string(DRIFTGLOW_BUILD_DIR) + "/shader_test_files/" + info->name();
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override { unsetenv("FUCK_MORX"); }
    // Replaces a file left by an earlier run. The temporary stream closes at the end of its
    // statement, so the text is on disk before the path is returned. Binary mode keeps line ends
    // as written.
    std::string write_file(const char* name, const std::string& text)
    {
        std::string path = scratch + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string scratch;
};

// Starts at -1, so a query that GL rejects, leaving the value alone, cannot be taken for a status
// of 0 or 1 or for a count.
GLint object_parameter(GLhandleARB object, GLenum parameter)
{
    GLint value = -1;
    glGetObjectParameterivARB(object, parameter, &value);
    return value;
}

// ---------------------------------------------------------------- drawing helpers
struct Canvas {
    // Names of GL objects, not their owner: copying a Canvas copies no picture.
    GLuint framebuffer, colour;
    int width, height;
};

// Leaves the new framebuffer bound and the state plain: with identity matrices a quad from -1 to 1
// covers the target, and with depth test, blending and culling off a pixel holds what the shader
// wrote.
Canvas canvas_make(int width, int height)
{
    Canvas canvas = {0, 0, width, height};
    glGenTextures(1, &canvas.colour);
    glBindTexture(GL_TEXTURE_2D, canvas.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffersEXT(1, &canvas.framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, canvas.framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, canvas.colour, 0);
    // Binding a framebuffer does not change the viewport, which would otherwise keep the size of
    // whatever was drawn before.
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // Alpha starts at 0, so pixels a program did not touch can be told from covered ones.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return canvas;
}

// The canvas must still be bound, since it is not bound here. Afterwards the default framebuffer
// is current, so a canvas is read once, after its last draw.
std::vector<unsigned char> canvas_read(const Canvas& canvas)
{
    std::vector<unsigned char> pixels = probe_pixels(canvas.width, canvas.height, GL_RGBA);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return pixels;
}

// Leaves the texture bound on the active unit. Coordinates are clamped, so a filter that reads
// past the border gets the border texel again instead of the opposite side.
GLuint texture_from(int width, int height, const std::vector<unsigned char>& rgba, GLenum filter)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is uploaded, and GL's default minifying filter needs mipmaps: without this line
    // the texture would be incomplete. The filter passed in must therefore be GL_NEAREST or
    // GL_LINEAR.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return name;
}

// Goes back to unit 0 because texture_from and canvas_make bind on whichever unit is active; left
// on unit 1 they would replace the texture just bound there.
void bind_2d(int unit, GLuint name)
{
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, name);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

// The program must already be current: it is named here just to look up the location, while the
// value goes to the program in use. GL silently ignores a name the program lacks, so a wrong name
// shows only in the picture.
void set_int(ShaderProgram program, const char* name, int value)
{
    glUniform1iARB(glGetUniformLocationARB(program, name), value);
}

// Float uniforms need this call; GL rejects an integer set on one. Samplers are the other way
// round and go through set_int.
void set_float(ShaderProgram program, const char* name, float value)
{
    glUniform1fARB(glGetUniformLocationARB(program, name), value);
}

// Four bytes a pixel with alpha last: in a 320-wide picture x 160, y 90 is byte (90 * 320 + 160) *
// 4 + 3 = 115843.
int alpha_at(const std::vector<unsigned char>& pixels, int width, int x, int y)
{
    return pixels[((size_t)y * width + x) * 4 + 3];
}

// Counts a pixel as soon as its alpha is above 0, however faint. A 320 x 180 canvas has 57600
// pixels, so a share of 0.1 is 5760 of them.
double covered_share(const std::vector<unsigned char>& pixels)
{
    size_t covered = 0;
    for (size_t i = 3; i < pixels.size(); i += 4) covered += pixels[i] > 0;
    return (double)covered / (double)(pixels.size() / 4);
}

} // namespace

// ---------------------------------------------------------------- the program table
TEST_F(ShaderTest, EveryProgramOfTheTableBuildsAndLinks)
{
    // The override is off here, so a program that does not compile or link ends the process within
    // this call.
    load_all_shaders();
    for (int i = 0; i < SHADER_TABLE_SIZE; i++) {
        ShaderProgram program = shader_table_program(i);
        ASSERT_NE(program, 0u) << "program " << i;
        EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1);
        // Two objects: the vertex stage and the fragment stage.
        EXPECT_EQ(object_parameter(program, GL_OBJECT_ATTACHED_OBJECTS_ARB), 2);
    }
    // One past the last row must answer 0 instead of reading beyond the table.
    EXPECT_EQ(shader_table_program(SHADER_TABLE_SIZE), 0u);
    // The programs the frames draw with are the table's own.
    const ShaderProgram drawn[] = {shader_programs.distort1,  shader_programs.achromatopsia, shader_programs.sharpen,
                                   shader_programs.raycastobu, shader_programs.raycastq2,    shader_programs.raycastq3,
                                   shader_programs.dither,    shader_programs.sum4};
    // Pairs with drawn by position, so distort1 is row 6 and sum4 is row 21. A row inserted into
    // the table shifts the ones after it, and these numbers have to follow.
    const int rows[] = {6, 7, 9, 15, 17, 18, 20, 21};
    for (int i = 0; i < 8; i++) EXPECT_EQ(drawn[i], shader_table_program(rows[i])) << "row " << rows[i];
}

namespace {

// A file that cannot be opened gives an empty string, so callers have to check where that matters.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A file that takes the Julia family's shared text is validated as the loader
// hands it to the compiler: its #version line, the shared text, the rest.
TEST(ShaderSources, EveryFilePassesTheReferenceValidator)
{
    const char* const files[] = {
        "waternoise.vs", "water.vs", "steep.vs", "oil.vs", "blur.vs", "raycast.vs",
        "waternoise2.fs", "waternoise3.fs", "water.fs", "steep.fs", "steep2.fs", "oil.fs", "distort1.fs",
        "achromatopsia.fs", "texmap.fs", "sharpen.fs", "rayska.fs", "video.fs", "mixer.fs", "median.fs",
        "julia.fs", "raycast_obu.fs", "raycast_q.fs", "raycast_q2.fs", "raycast_q3.fs", "raycast_ball.fs",
        "dither.fs", "sum4.fs"};
    // Reads the source folder, not the copy in the build folder that the fixture's tests load
    // from.
    const std::string glsl = std::string(DRIFTGLOW_SOURCE_DIR) + "/glsl/";
    const std::string shared = read_text(glsl + "julia_common.glsl");
    // Without the shared text every file that needs it would be refused; this stops at the cause.
    ASSERT_FALSE(shared.empty());
    const std::string composed_dir = std::string(DRIFTGLOW_BUILD_DIR) + "/shader_test_files/validator";
    std::filesystem::create_directories(composed_dir);
    for (const char* file : files) {
        std::string name = file;
        std::string path = glsl + name;
        // Matches raycast_q.fs, raycast_q2.fs and raycast_q3.fs, but neither raycast_obu.fs nor
        // raycast_ball.fs, which are validated as they stand.
        if (name.starts_with("raycast_q")) {
            std::string own = read_text(path);
            // The position just after the first line. With no line end at all, find gives npos,
            // adding 1 wraps it to 0, and the shared text goes first.
            size_t head = own.find('\n') + 1;
            path = composed_dir + "/" + name;
            std::ofstream(path, std::ios::binary) << own.substr(0, head) << shared << own.substr(head);
        }
        bool vertex = name.ends_with(".vs");
        // The stage is given explicitly because the validator does not recognise .vs and .fs as
        // stage names.
        ProcessResult result = run_process({"glslangValidator", "-S", vertex ? "vert" : "frag", path}, {}, 60.0);
        EXPECT_EQ(result.exit_status, 0) << file << "\n" << result.out << result.err;
    }
}

// Without a GL library behind the platform no entry point can be found.
TEST(ShaderEntryPoints, MissingLinkerEndsTheRun)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Uses no fixture, so no context is opened and nothing has supplied a way to find entry
    // points. The threadsafe style starts the test program afresh for the child, so nothing set up
    // by earlier tests is inherited.
    EXPECT_EXIT(
        {
            unsetenv("FUCK_MORX");
            report_enable_boxes(0);
            shader_init();
        },
        ::testing::ExitedWithCode(1), "Your hardware doesn't support GLSL");
}

// GLSL drops uniforms a program never reads; each name a pass sets must survive.
TEST_F(ShaderTest, DrawnProgramsKeepEveryUniformTheirPassSets)
{
    load_all_shaders();
    // One program with the uniform names its pass sets. A name added to a pass belongs here too,
    // because setting an unknown uniform raises no error and would go unnoticed.
    struct Row {
        const char* program_name;
        ShaderProgram program;
        std::vector<const char*> uniforms;
    };
    const Row rows[] = {
        {"distort1", shader_programs.distort1, {"texture", "texWidth", "texHeight", "power", "metallic"}},
        {"achromatopsia", shader_programs.achromatopsia,
         {"texture", "bri", "intensity", "fade", "xmul", "ymul", "bw", "contrast", "ofade"}},
        {"sharpen", shader_programs.sharpen, {"tex", "width", "height", "intensity"}},
        {"sum4", shader_programs.sum4, {"hi", "xinc", "yinc"}},
        {"dither", shader_programs.dither, {"lo", "hi", "mult", "steps", "xres", "yres"}},
        {"raycastobu", shader_programs.raycastobu,
         {"f", "t", "b", "p1", "p2", "p3", "p4", "fq", "lp", "zp", "w", "tex", "tex2", "texmix", "textype",
          "texinc"}},
        {"raycastq2", shader_programs.raycastq2, {"c0", "f", "texture"}},
        {"raycastq3", shader_programs.raycastq3, {"c0", "f", "texture"}},
    };
    // A location of -1 means that the linked program has no active uniform of that name, whether
    // it was renamed or is no longer read.
    for (const Row& row : rows)
        for (const char* name : row.uniforms)
            EXPECT_NE(glGetUniformLocationARB(row.program, name), -1) << row.program_name << " lost " << name;
}

// ---------------------------------------------------------------- failures
TEST_F(ShaderTest, FailuresEndTheRunWithTheirText)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    std::string vs = write_file("ok.vs", VALID_VS);
    std::string fs = write_file("ok.fs", VALID_FS);
    std::string broken = write_file("broken.glsl", BROKEN);
    std::string no_main = write_file("nomain.fs", NO_MAIN_FS);
    // These two paths are never written, so opening them has to fail.
    std::string missing_vs = scratch + "/missing.vs";
    std::string missing_fs = scratch + "/missing.fs";
    struct Row {
        const char* case_name;
        std::string vertex, fragment, expected;   // expected: a regular expression on standard error
    };
    // The expectations are regular expressions, hence the escaped brackets. With both files absent
    // the message must name the vertex file, which fixes the order in which the files are read.
    // The broken text serves both stages, and the tag [VS] or [FS] tells which one failed.
    const Row rows[] = {
        // The vertex file has been read when the fragment file turns out missing.
        {"missing fragment", vs, missing_fs, "Couldn't find file " + missing_fs},
        {"missing vertex first", missing_vs, missing_fs, "Couldn't find file " + missing_vs},
        {"vertex compile error", broken, fs, "Error compiling shader named \\[VS\\] " + broken + ": .*undeclared_thing"},
        {"fragment compile error", vs, broken, "Error compiling shader named \\[FS\\] " + broken + ": "},
        {"link error", vs, no_main, "Error linking shader named\n"},
    };
    for (const Row& row : rows) {
        // The load runs in a child process that repeats the test from SetUp on, so it has its own
        // GL context and writes the same files at the same paths. The parent goes on with the next
        // row whatever the child did.
        EXPECT_EXIT(shader_load("named", row.vertex.c_str(), row.fragment.c_str()), ::testing::ExitedWithCode(1),
                    row.expected)
            << row.case_name;
    }
}

// A family's shared text reaches the compiler after the fragment file's #version
// line (before it, the directive would no longer come first and the compile fail),
// or first when the file has none; what it declares is what the file draws with.
TEST_F(ShaderTest, SharedTextGoesAfterTheVersionLine)
{
    std::string vs = write_file("ok.vs", VALID_VS);
    // Holds a uniform as well as a function, so the test shows that both kinds of declaration
    // reach the program. Only red depends on the uniform; green and blue are constants.
    std::string shared = write_file("shared.glsl", "uniform float level;\n"
                                                   "vec4 shared_colour() { return vec4(level, 0.25, 0.5, 1.0); }\n");
    // Calls a function it does not declare, so it compiles only together with the shared text.
    const char* const main_text = "void main() { gl_FragColor = shared_colour(); }\n";
    struct Row {
        const char* case_name;
        std::string fragment;
    };
    const Row rows[] = {
        {"after the version line", write_file("versioned.fs", std::string("#version 120\n") + main_text)},
        {"no version line", write_file("plain.fs", main_text)},
    };
    for (const Row& row : rows) {
        ShaderProgram program = shader_load("shared", vs.c_str(), row.fragment.c_str(), shared.c_str());
        ASSERT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1) << row.case_name;
        Canvas canvas = canvas_make(2, 2);
        // The program has to be current before set_float, which writes to the program in use.
        glUseProgramObjectARB(program);
        set_float(program, "level", 1.0f);
        draw_screen_quad();
        glUseProgramObjectARB(0);
        std::vector<unsigned char> out = canvas_read(canvas);
        EXPECT_EQ(out[0], 255) << row.case_name;
        // The target has 8 bits a channel: 0.25 * 255 = 63.75 is stored as 64 and 0.5 * 255 =
        // 127.5 as about 128. One level either way is allowed for rounding.
        EXPECT_NEAR(out[1], 64, 1) << row.case_name;
        EXPECT_NEAR(out[2], 128, 1) << row.case_name;
    }
}

TEST_F(ShaderTest, MissingSharedTextAndErrorsBesideItEndTheRun)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    std::string vs = write_file("ok.vs", VALID_VS);
    std::string fs = write_file("uses.fs", "#version 120\nvoid main() { gl_FragColor = shared_colour(); }\n");
    std::string shared = write_file("shared.glsl", "vec4 shared_colour() { return vec4(1.0); }\n");
    std::string broken_shared = write_file("broken.glsl", "vec4 shared_colour() { return undeclared_thing; }\n");
    std::string missing = scratch + "/missing.glsl";
    // A shared text that cannot be read is fatal like either stage's file, and the message names
    // its path.
    EXPECT_EXIT(shader_load("named", vs.c_str(), fs.c_str(), missing.c_str()), ::testing::ExitedWithCode(1),
                "Couldn't find file " + missing);
    // Shared text and fragment file are compiled as one source, so an error within the shared part
    // is reported under the fragment file's path.
    EXPECT_EXIT(shader_load("named", vs.c_str(), fs.c_str(), broken_shared.c_str()), ::testing::ExitedWithCode(1),
                "Error compiling shader named \\[FS\\] " + fs + ": .*undeclared_thing");
    // The same fragment file without the shared argument: the function is then undeclared, which
    // shows that the earlier loads got it from the shared text alone.
    EXPECT_EXIT(shader_load("named", vs.c_str(), fs.c_str()), ::testing::ExitedWithCode(1),
                "Error compiling shader named \\[FS\\] " + fs + ": .*shared_colour");
    // A fault in the file's own text is named by the file's own line (3 here),
    // whatever the length of the shared text before it.
    std::string faulty = write_file("faulty.fs", "#version 120\n\nvoid main() { gl_FragColor = undeclared_thing; }\n");
    EXPECT_EXIT(shader_load("named", vs.c_str(), faulty.c_str(), shared.c_str()), ::testing::ExitedWithCode(1),
                "Error compiling shader named \\[FS\\] " + faulty + ": 0:3\\(.*undeclared_thing");
}

TEST_F(ShaderTest, CompilerWarningsGoToStandardOutputAndLoadingGoesOn)
{
    std::string vs = write_file("ok.vs", VALID_VS);
    // Asking for an unknown extension with "warn" gives a warning, where "require" would be an
    // error, so the compile succeeds with a log that is not empty.
    std::string fs = write_file("warn.fs", "#version 120\n#extension GL_EXT_no_such_extension : warn\n"
                                           "void main() { gl_FragColor = vec4(1.0); }\n");
    ::testing::internal::CaptureStdout();
    ShaderProgram program = shader_load("warned", vs.c_str(), fs.c_str());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warnings when compiling shader warned [FS]:\n"), std::string::npos) << out;
    // The vertex stage has nothing to warn about, so a stage with an empty log must print no
    // heading.
    EXPECT_EQ(out.find("[VS]"), std::string::npos) << out;
    EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1);
}

// Under the override a failed step returns: nothing invalid may reach the program.
TEST_F(ShaderTest, UnderTheOverrideAFailedStageIsLeftOut)
{
    // While this object lives, a reported failure returns to the caller instead of ending the
    // process, so the cases can run without death tests.
    OverrideScope override_on;
    std::string vs = write_file("ok.vs", VALID_VS);
    std::string fs = write_file("ok.fs", VALID_FS);
    std::string broken = write_file("broken.glsl", BROKEN);
    std::string missing = scratch + "/missing.fs";
    struct Row {
        const char* case_name;
        std::string vertex, fragment;
        // Stages attached to the program in the end: a file that could not be read or compiled
        // must not be counted.
        int attached;
        int linked;   // -1: the driver's verdict on a program without stages
    };
    // A program with one stage still links, because this GL's fixed-function pipeline stands in
    // for the other. With no stage at all the result is left open and is not checked.
    const Row rows[] = {
        {"missing fragment file", vs, missing, 1, 1},
        {"missing vertex file", missing, fs, 1, 1},
        {"broken fragment", vs, broken, 1, 1},
        {"broken vertex", broken, fs, 1, 1},
        {"both missing", missing, missing, 0, -1},
    };
    for (const Row& row : rows) {
        ::testing::internal::CaptureStderr();
        ShaderProgram program = shader_load("override", row.vertex.c_str(), row.fragment.c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        // Even with both files absent a program object is returned, so callers always get a name
        // they can query.
        ASSERT_NE(program, 0u) << row.case_name;
        EXPECT_EQ(object_parameter(program, GL_OBJECT_ATTACHED_OBJECTS_ARB), row.attached) << row.case_name;
        if (row.linked >= 0) {
            EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), row.linked) << row.case_name;
        }
        EXPECT_FALSE(err.empty()) << row.case_name << ": the failure is still reported";
    }
}

// A log far longer than a line arrives whole in the report, up to the compiler
// log's own buffer, never overrunning it.
TEST_F(ShaderTest, LongCompilerLogArrivesUpToTheLogBuffer)
{
    OverrideScope override_on;
    // One undeclared name on each of 3000 lines; the names alone come to over 40,000 characters.
    std::string source = "#version 120\nvoid main() {\n";
    for (int i = 0; i < 3000; i++) source += "  undeclared_" + std::to_string(i) + " = 1.0;\n";
    source += "  gl_FragColor = vec4(1.0);\n}\n";
    ::testing::internal::CaptureStderr();
    // Calls the compile step directly, since the returned shader is what matters: 0 tells the
    // caller that there is nothing to attach.
    uint32_t shader = shader_compile(GL_FRAGMENT_SHADER_ARB, "long", source.c_str(), (int)source.size());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shader, 0u);
    EXPECT_NE(err.find("Error compiling shader long [FS]: "), std::string::npos);
    EXPECT_GT(err.size(), (size_t)8000) << "the report keeps what the compiler said";
    // The 128 leaves room for the words around the log; the heading checked above takes 34
    // characters.
    EXPECT_LT(err.size(), (size_t)SHADER_COMPILE_LOG_SIZE + 128);
}

TEST_F(ShaderTest, EmptySourceIsHandedToTheCompiler)
{
    OverrideScope override_on;
    std::string vs = write_file("ok.vs", VALID_VS);
    // The file exists with length 0. That must be kept apart from a file that cannot be opened,
    // which the last check of this test makes sure of.
    std::string empty = write_file("empty.fs", "");
    ::testing::internal::CaptureStderr();
    ShaderProgram program = shader_load("empty", vs.c_str(), empty.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(program, 0u);
    // Mesa refuses a stage without main; the verdict is the compiler's and is reported by name.
    EXPECT_NE(err.find("shader empty"), std::string::npos) << err;
    EXPECT_EQ(err.find("Couldn't find file"), std::string::npos) << err;
}

// ---------------------------------------------------------------- what the drawn programs compute
TEST_F(ShaderTest, Sum4AveragesTheTexelsItCovers)
{
    load_all_shaders();
    std::vector<unsigned char> source(4 * 4 * 4);
    // Two patterns with known averages. Output pixel 0,0 covers texels 0, 1, 4 and 5: red 0, 16,
    // 64 and 80 average to 40, and green 0, 200, 0 and 200 to 100. The constant blue must come
    // through unchanged.
    for (int i = 0; i < 16; i++) {
        source[i * 4 + 0] = (unsigned char)(i * 16);        // a ramp in red
        source[i * 4 + 1] = (unsigned char)(i % 2 ? 200 : 0);   // a fine stripe in green
        source[i * 4 + 2] = 90;
        source[i * 4 + 3] = 255;
    }
    // With nearest filtering a lookup returns a single texel, so the averaging measured here is
    // the program's and not the sampler's.
    GLuint texture = texture_from(4, 4, source, GL_NEAREST);
    Canvas canvas = canvas_make(2, 2);
    glUseProgramObjectARB(shader_programs.sum4);
    set_int(shader_programs.sum4, "hi", 0);
    // One texel of a picture four texels wide is 0.25 in texture coordinates; yinc is the same for
    // the height.
    set_float(shader_programs.sum4, "xinc", 0.25f);
    set_float(shader_programs.sum4, "yinc", 0.25f);
    glEnable(GL_TEXTURE_2D);
    bind_2d(0, texture);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    std::vector<unsigned char> out = canvas_read(canvas);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 2; x++) {
            for (int c = 0; c < 3; c++) {
                // Adds up the 2 x 2 source block under the output pixel, per channel, in whole
                // numbers; the tolerance of 1 below covers rounding to 8 bits.
                int sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++) sum += source[((2 * y + dy) * 4 + 2 * x + dx) * 4 + c];
                EXPECT_NEAR(out[(y * 2 + x) * 4 + c], sum / 4.0, 1.0) << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
}

namespace {

// Alpha is always 255, so transparency in a result comes from the program and not from the source.
std::vector<unsigned char> solid_pixels(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> pixels((size_t)width * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = 255;
    }
    return pixels;
}

// The first of a pixel's four bytes. The tests use it as the brightness of grey pictures, where
// the three colours are equal.
int red_at(const std::vector<unsigned char>& pixels, int width, int x, int y)
{
    return pixels[((size_t)y * width + x) * 4];
}

} // namespace

// The last level of the pyramid quantises brightness and keeps each pixel's hue;
// the inner levels only blend.
TEST_F(ShaderTest, DitherQuantisesToStepsAndKeepsTheMeanBrightness)
{
    load_all_shaders();
    const int size = 64;
    // The low level is half the high level's size in both directions. A black one adds no light,
    // so most rows test the high level alone.
    std::vector<unsigned char> black((size / 2) * (size / 2) * 4, 0), white((size / 2) * (size / 2) * 4, 255);
    GLuint lo_black = texture_from(size / 2, size / 2, black, GL_NEAREST);
    GLuint lo_white = texture_from(size / 2, size / 2, white, GL_NEAREST);
    // One setting of the program and the bounds its output must keep. The mean is checked besides
    // the levels because dithering has to mix its two levels in the right proportion, not merely
    // use allowed values.
    struct Row {
        const char* case_name;
        float mult, steps;
        GLuint lo;
        unsigned char red, green, blue;   // the high level, one colour
        double mean_min, mean_max;        // of the red channel
        float levels;                     // every red value a multiple of 255 / levels; 0: not quantised
        int distinct_min, distinct_max;   // distinct red values
    };
    // Two levels lie 127.5 apart, so grey 64 needs about half the pixels at 128 and half at 0.
    // Four levels lie 63.75 apart, and 96 falls midway between 63.75 and 127.5. Red 200 mixes
    // 127.5 and 255.
    const Row rows[] = {
        {"steps below one: a screen of black and half", 1.0f, 0.75f, lo_black, 64, 64, 64, 56.0, 72.0, 2.0f, 2, 2},
        {"steps below one keep the hue", 1.0f, 0.75f, lo_black, 200, 80, 40, 190.0, 210.0, 2.0f, 2, 2},
        {"four steps, dithered between two", 1.0f, 4.0f, lo_black, 96, 96, 96, 88.0, 104.0, 4.0f, 2, 2},
        {"256 steps: the picture itself", 1.0f, 256.0f, lo_black, 128, 128, 128, 126.0, 130.0, 256.0f, 1, 2},
        {"glow from a bright lower level", 1.0f, 256.0f, lo_white, 128, 128, 128, 150.0, 252.0, 256.0f, 1, 3},
        {"inner level blends the levels", 16.0f, 0.75f, lo_black, 128, 128, 128, 45.0, 85.0, 0.0f, 1, 2},
    };
    for (const Row& row : rows) {
        // A new high level for every row, deleted once the result is read; the two low levels are
        // shared between the rows.
        GLuint hi = texture_from(size, size, solid_pixels(size, size, row.red, row.green, row.blue), GL_NEAREST);
        Canvas canvas = canvas_make(size, size);
        glUseProgramObjectARB(shader_programs.dither);
        set_int(shader_programs.dither, "lo", 0);
        set_int(shader_programs.dither, "hi", 1);
        set_float(shader_programs.dither, "mult", row.mult);
        set_float(shader_programs.dither, "steps", row.steps);
        set_float(shader_programs.dither, "xres", (float)size);
        set_float(shader_programs.dither, "yres", (float)size);
        // The units match the sampler values set above: low level on 0, high level on 1. Swapped,
        // the half-size picture would be dithered.
        bind_2d(0, row.lo);
        bind_2d(1, hi);
        draw_screen_quad();
        glUseProgramObjectARB(0);
        std::vector<unsigned char> out = canvas_read(canvas);
        glDeleteTextures(1, &hi);
        double sum = 0;
        std::vector<int> seen(256, 0);
        int hue_lost = 0;
        // Measures mean, distinct values and hue in one pass. For the source 200, 80, 40 green
        // must be 0.4 and blue 0.2 of the red that came out: at red 128 about 51 and 26. The
        // tolerance of 2 absorbs rounding.
        for (size_t i = 0; i < out.size(); i += 4) {
            sum += out[i];
            seen[out[i]] = 1;
            // Green and blue stay in the proportion the picture had to red.
            hue_lost += std::abs(out[i + 1] - out[i] * row.green / (double)row.red) > 2.0;
            hue_lost += std::abs(out[i + 2] - out[i] * row.blue / (double)row.red) > 2.0;
        }
        EXPECT_EQ(hue_lost, 0) << row.case_name;
        int distinct = 0;
        for (int value = 0; value < 256; value++) {
            if (!seen[value]) continue;
            distinct++;
            if (row.levels > 0) {
                // Rounds the value to the nearest allowed level and compares. With four levels the
                // step is 63.75: 128 / 63.75 rounds to 2, which gives 127.5, so 128 passes.
                double step = 255.0 / row.levels;
                EXPECT_NEAR(value, std::round(value / step) * step, 1.0) << row.case_name;
            }
        }
        double mean = sum / (size * size);
        EXPECT_GE(mean, row.mean_min) << row.case_name;
        EXPECT_LE(mean, row.mean_max) << row.case_name;
        EXPECT_GE(distinct, row.distinct_min) << row.case_name;
        EXPECT_LE(distinct, row.distinct_max) << row.case_name;
    }
}

// The levels are bound with nearest filtering; one lit texel of the smaller level
// must come out as a soft round spot, not as a square block.
TEST_F(ShaderTest, DitherEnlargesTheSmallerLevelWithoutBlocks)
{
    load_all_shaders();
    const int size = 64, half = size / 2;
    std::vector<unsigned char> spot(half * half * 4, 0);
    // Lights texel 16, 16 of the 32 x 32 level in all four channels. Enlarged twice, it covers
    // pixels 32 and 33 in either direction, which is why the spot is looked for at size / 2.
    for (int c = 0; c < 4; c++) spot[((half / 2) * half + half / 2) * 4 + c] = 255;
    GLuint lo = texture_from(half, half, spot, GL_LINEAR);   // as the pass binds the smaller level
    // A black high level, so any light in the result comes from the spot in the smaller one.
    GLuint hi = texture_from(size, size, solid_pixels(size, size, 0, 0, 0), GL_NEAREST);
    Canvas canvas = canvas_make(size, size);
    glUseProgramObjectARB(shader_programs.dither);
    set_int(shader_programs.dither, "lo", 0);
    set_int(shader_programs.dither, "hi", 1);
    set_float(shader_programs.dither, "mult", 16.0f);   // an inner level: no quantisation
    set_float(shader_programs.dither, "steps", 256.0f);
    set_float(shader_programs.dither, "xres", (float)size);
    set_float(shader_programs.dither, "yres", (float)size);
    bind_2d(0, lo);
    bind_2d(1, hi);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    std::vector<unsigned char> out = canvas_read(canvas);
    int largest_step = 0, lit = 0, brightest = 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int v = red_at(out, size, x, y);
            // Values up to 4 do not count as lit, so a barely visible remainder cannot make the
            // spot look wide.
            lit += v > 4;
            brightest = std::max(brightest, v);
            // Each pixel is compared with its neighbour to the right and the one in the next row,
            // so a pair is looked at once. The bounds keep the last column and row from reading
            // outside the picture.
            if (x + 1 < size) largest_step = std::max(largest_step, std::abs(red_at(out, size, x + 1, y) - v));
            if (y + 1 < size) largest_step = std::max(largest_step, std::abs(red_at(out, size, x, y + 1) - v));
        }
    EXPECT_GT(brightest, 30) << "the spot is there";
    EXPECT_GE(red_at(out, size, size / 2, size / 2), brightest - 12) << "at the texel's place";
    // A block would light only the 2 x 2 pixels the texel covers, plain bilinear
    // enlargement 4 x 4; a block's rim jumps by its full brightness.
    EXPECT_GE(lit, 20) << "the spot spreads softly";
    // The limit follows the spot's own brightness, in whole numbers: a peak of 100 allows steps up
    // to 59.
    EXPECT_LT(largest_step, brightest * 6 / 10) << "no hard edge between neighbouring pixels";
}

namespace {

// A Julia ray cast drawn by its pass into a 320 x 180 canvas: the turning quad of
// the orbit, or the tilted one of the flight, at the given angle.
enum class Quad { orbit, flight };

// Draws through the scenes' own pass functions, so their uniforms, matrices and quad are tested
// along with the shader. They draw into the bound framebuffer, so the canvas has to be made first.
// The angle comes first in one pass and last in the other.
std::vector<unsigned char> draw_quaternion(Quad quad, float f, const float c0[4], GLuint texture, float angle)
{
    Canvas canvas = canvas_make(320, 180);
    // A record filled in by hand around a bare texture name; its 64 x 64 size must agree with the
    // texture the callers pass.
    const Texture record = {texture, {1.0f, 1.0f, 1.0f}, 64, 64, 0};
    if (quad == Quad::orbit) pass_raycast_q2(angle, f, c0[0], c0[1], c0[2], c0[3], 320.0f, 180.0f, &record);
    else pass_raycast_q3(f, c0[0], c0[1], c0[2], c0[3], 320.0f, 180.0f, &record, angle);
    // Blending is switched off whatever the pass left, so the next draw is not mixed with its
    // target.
    glDisable(GL_BLEND);
    return canvas_read(canvas);
}

GLuint grey_noise_texture()
{
    std::vector<unsigned char> pixels(64 * 64 * 4);
    // A fixed seed gives the same texture on every run, so the pictures can be compared.
    uint32_t state = 1;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        state = state * 69069 + 1;
        // Uses the top 8 bits, since the low bits of such a generator repeat after short periods.
        // The remainder keeps values within 60 to 199: neither black nor white, so a dark object
        // cannot be blamed on the texture.
        unsigned char v = (unsigned char)(60 + (state >> 24) % 140);
        pixels[i] = pixels[i + 1] = pixels[i + 2] = v;
        pixels[i + 3] = 255;
    }
    return texture_from(64, 64, pixels, GL_LINEAR);
}

} // namespace

TEST_F(ShaderTest, QuaternionRayCastsDrawTheObjectOnAClearBackground)
{
    load_all_shaders();
    GLuint texture = grey_noise_texture();
    // c0 of the orbit at the start of the second segment, and of the flight.
    const float orbit_c0[4] = {0.7352f, -0.4312f, -0.7957f, 0.2352f};
    const float flight_c0[4] = {-0.0801f, -0.3369f, -0.0080f, -0.7502f};
    // c0 of the orbit at 42: the set has fallen apart into dust.
    const float dust_c0[4] = {-0.778f, 0.628f, -0.171f, -1.278f};
    // A view of the object with wide bounds on how much of the frame it covers: they catch an
    // empty or flooded picture, not small changes of shading. In the last two views the camera is
    // so close that the corners may be covered.
    struct Row {
        const char* case_name;
        Quad quad;
        const float* c0;
        float f, angle;
        double share_min, share_max;   // share of the target the object covers
        bool corners_clear;
    };
    const Row rows[] = {
        {"orbit", Quad::orbit, orbit_c0, 8.0f, 56.12f, 0.03, 0.7, true},
        {"orbit, dust shown as a nebula", Quad::orbit, dust_c0, 8.0f, 69.7f, 0.05, 0.9, true},
        {"flight, far", Quad::flight, flight_c0, 11.95f, 0.0f, 0.12, 0.6, true},
        {"flight, start: the object fills much of the frame", Quad::flight, flight_c0, 5.5f, 0.0f, 0.25, 0.8, true},
        {"flight, tilted", Quad::flight, flight_c0, 9.75f, 88.0f, 0.02, 0.8, true},
        {"flight, at the wall", Quad::flight, flight_c0, 0.15f, 88.0f, 0.2, 1.0, false},
        {"flight, through", Quad::flight, flight_c0, -2.35f, 88.0f, 0.05, 1.0, false},
    };
    for (const Row& row : rows) {
        std::vector<unsigned char> out = draw_quaternion(row.quad, row.f, row.c0, texture, row.angle);
        double share = covered_share(out);
        EXPECT_GE(share, row.share_min) << row.case_name;
        EXPECT_LE(share, row.share_max) << row.case_name;
        if (row.corners_clear) {
            // Two opposite corners must be fully transparent, so the pass leaves the background
            // alone where rays meet nothing.
            EXPECT_EQ(alpha_at(out, 320, 0, 0), 0) << row.case_name;
            EXPECT_EQ(alpha_at(out, 320, 319, 179), 0) << row.case_name;
        }
        // A lit object (or a luminous nebula), not a black cut-out.
        double light = 0;
        size_t lit = 0;
        int densest = 0;
        // The threshold is relative to the densest pixel, so a thin nebula is judged by its own
        // core: with a highest alpha of 100, pixels from 50 up count. This leaves out faint rims,
        // which would pull the mean down.
        for (size_t i = 3; i < out.size(); i += 4) densest = std::max(densest, (int)out[i]);
        for (size_t i = 0; i < out.size(); i += 4)
            if (out[i + 3] * 2 >= densest) light += out[i] + out[i + 1] + out[i + 2], lit++;
        ASSERT_GT(lit, 0u) << row.case_name;
        // The mean over the three channels of the counted pixels. A picture left as cleared fails
        // here too: its highest alpha is 0, every pixel counts, and the mean is 0.
        EXPECT_GT(light / (3.0 * lit), 20.0) << row.case_name;
    }
}

TEST_F(ShaderTest, VolumeRayCastShowsWhatTheVolumeHolds)
{
    load_all_shaders();
    const int side = 32;
    GLuint volume = 0;
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    // As with the flat textures, only level 0 exists, so a filter without mipmaps must be set
    // before the volume can be sampled.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<unsigned char> grey(64 * 64 * 4, 160);
    GLuint frame = texture_from(64, 64, grey, GL_LINEAR);
    // The same value fills colour and alpha of every voxel: first an empty volume, then one evenly
    // filled. Any shape in the second picture therefore comes from the program.
    const unsigned char fills[] = {0, 200};
    for (unsigned char fill : fills) {
        std::vector<unsigned char> voxels((size_t)side * side * side * 4, fill);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_3D, volume);
        // Specifies the volume anew under the same name, so the second round replaces the first
        // one's contents.
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, side, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, voxels.data());
        Canvas canvas = canvas_make(320, 180);
        ShaderProgram p = shader_programs.raycastobu;
        glUseProgramObjectARB(p);
        const char* const times[] = {"t", "p1", "p2", "p3", "p4"};
        // The program is current at this point, as set_float needs; these five uniforms share one
        // value, so the picture depends on a single moment.
        for (const char* name : times) set_float(p, name, 3.0f);
        set_float(p, "f", 1.0f);
        set_float(p, "b", 1.0f);
        set_float(p, "fq", 4.0f);
        glUniform3fARB(glGetUniformLocationARB(p, "lp"), -1, -1, -1);
        set_float(p, "zp", 5.0f);
        set_float(p, "w", 0.0f);
        // The volume is sampled from unit 0 and the flat picture from unit 1. canvas_make binds
        // its own 2D texture on unit 0, but the 3D binding there is separate and stays.
        set_int(p, "tex", 0);
        set_int(p, "tex2", 1);
        set_float(p, "texmix", 1.0f);
        set_int(p, "textype", 0);
        set_float(p, "texinc", 0.5f);
        bind_2d(1, frame);
        // The pass's rotation about a zero axis may leave anything in the
        // modelview; this program must not care.
        glLoadIdentity();
        // NaN spreads through any arithmetic, so a vertex shader that used this matrix would place
        // no corner and draw nothing. The filled volume's lower bound on coverage would then fail;
        // the empty one could not show it.
        GLfloat poison[16];
        for (float& v : poison) v = NAN;
        glLoadMatrixf(poison);
        glRects(-1, -1, 1, 1);
        // Puts a usable matrix back before anything else draws.
        glLoadIdentity();
        glUseProgramObjectARB(0);
        std::vector<unsigned char> out = canvas_read(canvas);
        double share = covered_share(out);
        if (fill == 0) {
            EXPECT_EQ(share, 0.0) << "an empty volume shows nothing";
        } else {
            EXPECT_GT(share, 0.1);
            EXPECT_LT(share, 0.9);
            EXPECT_GT(alpha_at(out, 320, 160, 90), 128) << "the cloud is thick in the middle";
            EXPECT_EQ(alpha_at(out, 320, 0, 0), 0);
            int largest_step = 0;
            // Walks the middle row from side to side, comparing neighbouring alphas. A hard face
            // would jump from 0 to its full density in one step, far beyond 24.
            for (int x = 0; x + 1 < 320; x++)
                largest_step = std::max(largest_step, std::abs(alpha_at(out, 320, x + 1, 90) - alpha_at(out, 320, x, 90)));
            EXPECT_LT(largest_step, 24) << "the cloud thins out towards its rim, it has no hard face";
        }
    }
}

namespace {

// A screen pass over one source texture on unit 0; set_uniforms runs with the
// program current.
template <typename SetUniforms>
std::vector<unsigned char> draw_screen_program(ShaderProgram program, int width, int height,
                                               const std::vector<unsigned char>& source, SetUniforms set_uniforms)
{
    // The target has the source's size, so one texel meets one pixel. The order is fixed:
    // canvas_make binds its own colour texture on unit 0, so the source has to be bound again
    // after it or the program would sample its own target.
    GLuint texture = texture_from(width, height, source, GL_LINEAR);
    Canvas canvas = canvas_make(width, height);
    glUseProgramObjectARB(program);
    // Runs once the program is current, because the uniform calls write to the program in use.
    set_uniforms();
    bind_2d(0, texture);
    draw_screen_quad();
    glUseProgramObjectARB(0);
    std::vector<unsigned char> out = canvas_read(canvas);
    glDeleteTextures(1, &texture);
    return out;
}

} // namespace

TEST_F(ShaderTest, GradingTakesColourAwayBendsTonesAndClosesTheIris)
{
    load_all_shaders();
    const int w = 64, h = 36;
    std::vector<unsigned char> orange = solid_pixels(w, h, 200, 80, 40);
    struct Row {
        const char* case_name;
        float intensity, contrast, ofade;
    };
    // The rows change one thing at a time against the neutral first one, except the third, which
    // adds contrast to the grey of the second. The checks below address the outputs by these row
    // numbers.
    const Row rows[] = {
        {"neutral", 0.0f, 1.0f, 1.0f},
        {"all grey", 1.0f, 1.0f, 1.0f},
        {"grey with strong contrast", 1.0f, 9.0f, 1.0f},
        {"iris closed", 0.0f, 1.0f, 42.0f},
    };
    std::vector<std::vector<unsigned char>> outs;
    for (const Row& row : rows) {
        ShaderProgram p = shader_programs.achromatopsia;
        outs.push_back(draw_screen_program(p, w, h, orange, [&] {
            set_int(p, "texture", 0);
            // These factors are held at 1 in every row, so differences come from the three values
            // of the row.
            const char* const ones[] = {"bri", "fade", "xmul", "ymul"};
            for (const char* name : ones) set_float(p, name, 1.0f);
            set_float(p, "bw", 0.0f);
            set_float(p, "intensity", row.intensity);
            set_float(p, "contrast", row.contrast);
            set_float(p, "ofade", row.ofade);
        }));
    }
    // The middle pixel, where the vignette and the iris have the least effect.
    auto centre = [&](int row, int channel) { return (int)outs[row][((h / 2) * w + w / 2) * 4 + channel]; };
    EXPECT_NEAR(centre(0, 0), 200, 3);
    EXPECT_NEAR(centre(0, 1), 80, 3);
    EXPECT_NEAR(centre(0, 2), 40, 3);
    // The usual brightness weights for red, green and blue. Here 59.8 + 46.96 + 4.56 gives about
    // 111, which all three channels must reach once the colour is gone.
    const double luma = 0.299 * 200 + 0.587 * 80 + 0.114 * 40;
    for (int c = 0; c < 3; c++) EXPECT_NEAR(centre(1, c), luma, 3) << "channel " << c;
    // 111 lies below middle grey, so a stronger contrast has to push it down, here to below about
    // 103.
    EXPECT_LT(centre(2, 0), luma - 8) << "a dark grey gets darker under contrast";
    EXPECT_EQ(centre(2, 0), centre(2, 2)) << "contrast keeps grey grey";
    EXPECT_NEAR(centre(3, 0), 200, 12) << "the middle stays open";
    EXPECT_LE(red_at(outs[3], w, 0, 0), 2) << "the corners are closed";
    // The picture is 200 there, so the open vignette may take at most a quarter of the light.
    EXPECT_GT(red_at(outs[0], w, 0, 0), 150) << "only a faint vignette when open";

    // Pixel-sized grain on a mid grey: strong contrast bends the tone, not the grain.
    std::vector<unsigned char> grain = solid_pixels(w, h, 128, 128, 128);
    // A checkerboard of 128 and 148: direct neighbours always differ by 20.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((x + y) % 2)
                for (int c = 0; c < 3; c++) grain[((size_t)y * w + x) * 4 + c] = 148;
    for (float contrast : {1.0f, 9.0f}) {
        ShaderProgram p = shader_programs.achromatopsia;
        std::vector<unsigned char> out = draw_screen_program(p, w, h, grain, [&] {
            set_int(p, "texture", 0);
            const char* const ones[] = {"bri", "fade", "xmul", "ymul", "intensity"};
            for (const char* name : ones) set_float(p, name, 1.0f);
            set_float(p, "bw", 0.0f);
            set_float(p, "contrast", contrast);
            set_float(p, "ofade", 1.0f);
        });
        // Pixel 33, 18 has an odd coordinate sum and holds 148, pixel 32, 18 holds 128. The
        // difference must stay near 20 at both contrasts; a steep curve applied to each pixel
        // alone would widen it.
        int swing = std::abs(red_at(out, w, w / 2 + 1, h / 2) - red_at(out, w, w / 2, h / 2));
        EXPECT_NEAR(swing, 20, 3) << "contrast " << contrast;
    }
}

TEST_F(ShaderTest, SharpenPassesSteepenEdgesAlongTheirOwnAxisOnly)
{
    load_all_shaders();
    const int size = 32;
    // A vertical edge: columns 0 to 15 are 60, columns 16 to 31 are 190. Rows are all alike, so
    // nothing changes from one row to the next.
    std::vector<unsigned char> edge = solid_pixels(size, size, 60, 60, 60);
    for (int y = 0; y < size; y++)
        for (int x = size / 2; x < size; x++)
            for (int c = 0; c < 3; c++) edge[((size_t)y * size + x) * 4 + c] = 190;
    std::vector<std::vector<unsigned char>> outs;
    // For this program intensity picks the direction: 0 sharpens along rows and 1 along columns,
    // as the checks below show.
    for (float intensity : {0.0f, 1.0f}) {
        ShaderProgram p = shader_programs.sharpen;
        outs.push_back(draw_screen_program(p, size, size, edge, [&] {
            set_int(p, "tex", 0);
            set_float(p, "width", (float)size);
            set_float(p, "height", (float)size);
            set_float(p, "intensity", intensity);
        }));
    }
    const int y = size / 2;
    // Across: the dark side of the edge dips, the bright side rises, both only a little.
    EXPECT_LT(red_at(outs[0], size, size / 2 - 1, y), 60);
    // Together with the line before, the last dark column must fall to between 52 and 59; the
    // first bright one must rise to between 191 and 198. The limits catch both a missing effect
    // and a visible halo.
    EXPECT_GE(red_at(outs[0], size, size / 2 - 1, y), 52);
    EXPECT_GT(red_at(outs[0], size, size / 2, y), 190);
    EXPECT_LE(red_at(outs[0], size, size / 2, y), 198);
    // Column 4 is twelve pixels away from the edge, so its surroundings are even.
    EXPECT_NEAR(red_at(outs[0], size, 4, y), 60, 1) << "flat parts stay as they are";
    // Up and down, a vertical edge has nothing to sharpen.
    EXPECT_NEAR(red_at(outs[1], size, size / 2 - 1, y), 60, 1);
    // The second output was sharpened along columns, where neighbours are equal, so both sides of
    // the edge keep their values.
    EXPECT_NEAR(red_at(outs[1], size, size / 2, y), 190, 1);

    // Grain of two levels on a flat grey is left as it is, in both directions.
    std::vector<unsigned char> grain = solid_pixels(size, size, 120, 120, 120);
    // A checkerboard of 120 and 122, the size of dither noise. Sharpening it like an edge would
    // make the noise visible.
    for (int gy = 0; gy < size; gy++)
        for (int gx = 0; gx < size; gx++)
            if ((gx + gy) % 2)
                for (int c = 0; c < 3; c++) grain[((size_t)gy * size + gx) * 4 + c] = 122;
    for (float intensity : {0.0f, 1.0f}) {
        ShaderProgram p = shader_programs.sharpen;
        std::vector<unsigned char> out = draw_screen_program(p, size, size, grain, [&] {
            set_int(p, "tex", 0);
            set_float(p, "width", (float)size);
            set_float(p, "height", (float)size);
            set_float(p, "intensity", intensity);
        });
        int widened = 0;
        // The two outermost rows and columns are left out, since lookups near them can meet texels
        // repeated by clamping.
        for (int gy = 2; gy < size - 2; gy++)
            for (int gx = 2; gx < size - 2; gx++) {
                int v = red_at(out, size, gx, gy);
                // One level beyond 120 and 122 is accepted for rounding; anything outside 119 to
                // 123 means the grain was amplified.
                widened += v < 119 || v > 123;
            }
        EXPECT_EQ(widened, 0) << "intensity " << intensity;
    }
}

TEST_F(ShaderTest, DistortionMovesEdgesAndItsSheenNeverBurnsOut)
{
    load_all_shaders();
    const int w = 64, h = 36;
    // Vertical bars eight pixels wide, alternately 40 and 220, starting with a dark one.
    // Displacement shows only where neighbours differ, so the picture needs many edges.
    std::vector<unsigned char> bars = solid_pixels(w, h, 40, 40, 40);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((x / 8) % 2)
                for (int c = 0; c < 3; c++) bars[((size_t)y * w + x) * 4 + c] = 220;
    std::vector<unsigned char> white = solid_pixels(w, h, 255, 255, 255);
    // Sets every uniform of the program on each call, so nothing carries over from one draw to the
    // next.
    auto distort = [&](const std::vector<unsigned char>& source, float power, float metallic) {
        ShaderProgram p = shader_programs.distort1;
        return draw_screen_program(p, w, h, source, [&] {
            set_int(p, "texture", 0);
            set_float(p, "texWidth", (float)w);
            set_float(p, "texHeight", (float)h);
            set_float(p, "power", power);
            set_float(p, "metallic", metallic);
        });
    };
    // The two draws differ in power alone, so a changed pixel is due to the displacement.
    std::vector<unsigned char> still = distort(bars, 0.0f, 1.0f);
    std::vector<unsigned char> moved = distort(bars, 30.0f, 1.0f);
    int changed = 0;
    for (size_t i = 0; i < still.size(); i += 4) changed += std::abs(still[i] - moved[i]) > 8;
    // The limit is 2304 / 20 = 115 pixels, each more than 8 levels off.
    EXPECT_GT(changed, w * h / 20) << "power displaces the picture near its edges";
    // Column 4 is in the middle of the first dark bar, well away from an edge.
    EXPECT_NEAR(red_at(still, w, 4, h / 2), 40, 4) << "without power, flat parts stay put";
    for (float metallic : {1.0f, 80.0f, 170.0f}) {
        std::vector<unsigned char> out = distort(white, 14.0f, metallic);
        int brightest = 0;
        for (size_t i = 0; i < out.size(); i += 4) brightest = std::max(brightest, (int)out[i]);
        // White is the input most likely to overflow. Staying below 252 at each strength shows
        // that the sheen is held back before it clips, while the lower bound keeps it from simply
        // dimming the picture.
        EXPECT_LT(brightest, 252) << "metallic " << metallic << " clips";
        EXPECT_GT(brightest, 150) << "metallic " << metallic << " darkens white";
    }

    // A grey ramp: a faint sheen leaves it grey; a strong one turns it into tinted
    // light bands over deep shadows.
    std::vector<unsigned char> ramp = solid_pixels(w, h, 0, 0, 0);
    // Black at the left and white in the last column, x * 255 / 63, about four levels a column:
    // one row shows how the sheen treats every brightness.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) ramp[((size_t)y * w + x) * 4 + c] = (unsigned char)(x * 255 / (w - 1));
    // What one row of the output shows: columns that took on a colour, columns much darker than
    // their input, and the highest channel value.
    struct Look {
        int tinted, shadowed, brightest;
    };
    // Looks at the middle row only, since the ramp is the same in each row, and skips two columns
    // at either side.
    auto look = [&](float metallic) {
        std::vector<unsigned char> out = distort(ramp, 14.0f, metallic);
        Look l = {0, 0, 0};
        for (int x = 2; x < w - 2; x++) {
            size_t i = ((size_t)(h / 2) * w + x) * 4;
            // The distance between the highest and the lowest channel: 0 for a pure grey, more
            // than 25 for a tint that can be seen.
            int spread = std::max({out[i], out[i + 1], out[i + 2]}) - std::min({out[i], out[i + 1], out[i + 2]});
            l.tinted += spread > 25;
            // Green stands for brightness here; a column is in shadow when it comes out more than
            // 60 levels below what went in.
            l.shadowed += out[i + 1] + 60 < ramp[i + 1];
            l.brightest = std::max({l.brightest, (int)out[i], (int)out[i + 1], (int)out[i + 2]});
        }
        return l;
    };
    Look faint = look(1.0f), strong = look(80.0f);
    EXPECT_EQ(faint.tinted, 0);
    EXPECT_EQ(faint.shadowed, 0);
    // At least 13 of the 60 columns looked at must be tinted, and by the next check at least 9
    // must be in shadow.
    EXPECT_GT(strong.tinted, w / 5) << "the light takes a tint";
    EXPECT_GT(strong.shadowed, w / 8) << "bright input falls into dark bands";
    EXPECT_GT(strong.brightest, 190) << "and the bands between them are bright";
    EXPECT_LT(strong.brightest, 252);

    // Under a strong sheen a gentle ramp with one level of dither stays smooth
    // metal: neighbouring pixels differ by little more than the ramp itself.
    std::vector<unsigned char> dithered = solid_pixels(w, h, 0, 0, 0);
    // The ramp rises one level every four columns, from 90 to 105, and the checkerboard adds 0 or
    // 1. Neighbours in the input therefore differ by 2 at most, against the 6 allowed in the
    // output.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                dithered[((size_t)y * w + x) * 4 + c] = (unsigned char)(90 + x / 4 + (x + y) % 2);
    std::vector<unsigned char> metal = distort(dithered, 14.0f, 80.0f);
    int largest_step = 0;
    // Stays clear of the border, where clamped lookups could disturb the slope. The column limit
    // is one lower, so the right-hand neighbour stays within the same margin.
    for (int y = 6; y < h - 6; y++)
        for (int x = 6; x < w - 7; x++)
            for (int c = 0; c < 3; c++) {
                size_t i = ((size_t)y * w + x) * 4 + c;
                // Four bytes on is the same channel of the next pixel; one row of bytes on is that
                // of the pixel in the next row.
                largest_step = std::max({largest_step, std::abs(metal[i + 4] - metal[i]),
                                         std::abs(metal[i + (size_t)w * 4] - metal[i])});
            }
    EXPECT_LE(largest_step, 6) << "the sheen does not turn dither into glitter";

    // A picture at white becomes neutral metal that stays well below white, so an
    // exclusion of the picture with itself does not fall to black or to a tint.
    std::vector<unsigned char> bright = distort(white, 14.0f, 80.0f);
    // The middle pixel stands for the whole picture, because the input is one even white.
    size_t centre = ((size_t)(h / 2) * w + w / 2) * 4;
    int spread = std::max({bright[centre], bright[centre + 1], bright[centre + 2]}) -
                 std::min({bright[centre], bright[centre + 1], bright[centre + 2]});
    EXPECT_LE(spread, 16) << "white stays neutral";
    // Tighter than the limit of 252 above: at this strength red must stay a clear distance below
    // white.
    EXPECT_LE(bright[centre], 235) << "white rolls off";
}

// The pass's rotation on the modelview carries the camera around the object;
// the same turn drawn again (after another) gives the same picture.
TEST_F(ShaderTest, TurningTheModelviewMovesTheCameraAroundTheObject)
{
    load_all_shaders();
    GLuint texture = grey_noise_texture();
    const float c0[4] = {0.7352f, -0.4312f, -0.7957f, 0.2352f};
    // The share of pixels whose alpha differs by more than 64. Alpha describes the outline, so a
    // change of light or texture on an unmoved object does not count.
    auto differing = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        size_t count = 0;
        for (size_t i = 0; i < a.size(); i += 4) count += std::abs(a[i + 3] - b[i + 3]) > 64;
        return (double)count / (double)(a.size() / 4);
    };
    std::vector<unsigned char> front = draw_quaternion(Quad::orbit, 8.0f, c0, texture, 0.0f);
    // The division by 70 makes this a quarter turn for a pass that turns 70 degrees per unit of
    // its angle.
    std::vector<unsigned char> side = draw_quaternion(Quad::orbit, 8.0f, c0, texture, 90.0f / 70.0f);
    // Repeats the first view after another one was drawn. A rotation left on the modelview, to
    // which the next pass added its own, would show up as a difference.
    std::vector<unsigned char> front_again = draw_quaternion(Quad::orbit, 8.0f, c0, texture, 0.0f);
    EXPECT_GT(differing(front, side), 0.02) << "a quarter turn shows another silhouette";
    EXPECT_EQ(differing(front, front_again), 0.0);
    std::vector<unsigned char> level = draw_quaternion(Quad::flight, 9.75f, c0, texture, 0.0f);
    std::vector<unsigned char> above = draw_quaternion(Quad::flight, 9.75f, c0, texture, 88.0f);
    // The object, distance and texture are equal in both flight views, so a changed outline on
    // more than 2 percent of the pixels, 1152 of 57600, comes from the tilt.
    EXPECT_GT(differing(level, above), 0.02) << "the tilt looks from above";
}
