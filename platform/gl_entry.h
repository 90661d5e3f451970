// OpenGL entry points that are not in the base library, fetched through the
// platform at run time. Each pointer carries a prefix so that it cannot interpose
// on the symbol libGL itself exports; a macro gives it the GL name for callers.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// ---------------------------------------------------------------- groups
enum GlEntryGroup {
    GL_ENTRY_MULTITEXTURE,   // glMultiTexCoord2fARB .. glMultiTexCoord4fARB (capability checks)
    GL_ENTRY_TEXTURE3D,      // glTexImage3D, glCopyTexSubImage3D (capability checks)
    GL_ENTRY_FRAMEBUFFER,    // GL_EXT_framebuffer_object (render-target layer)
    GL_ENTRY_SHADER,         // GL_ARB_shader_objects (shader programs)
    GL_ENTRY_INSPECT,        // read-back calls that only tests and tools use
};

// ---------------------------------------------------------------- globals
typedef const char* (*GlExtensionSource)();
extern GlExtensionSource gl_extension_source;   // the current context's extension string; tests may substitute one

// ---------------------------------------------------------------- functions
int has_gl_extension(const char* name);                          // 1 if a whole word of the current extension string
int extension_list_has(const char* extensions, const char* name);   // the same test on a given string
void* get_gl_proc(const char* name);                             // the named entry point, or null
int gl_entry_fetch(const char* name);                            // fetch one entry point of the table; 1 if found
int gl_entry_fetch_group(GlEntryGroup group);                    // fetch a group in table order; 1 if all found

// ---------------------------------------------------------------- entry points
#define GL_ENTRY_POINTS(X) \
    X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB, GL_ENTRY_MULTITEXTURE) \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB, GL_ENTRY_MULTITEXTURE) \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB, GL_ENTRY_MULTITEXTURE) \
    X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB, GL_ENTRY_MULTITEXTURE) \
    X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB, GL_ENTRY_MULTITEXTURE) \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D, GL_ENTRY_TEXTURE3D) \
    X(PFNGLCOPYTEXSUBIMAGE3DPROC, glCopyTexSubImage3D, GL_ENTRY_TEXTURE3D) \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT, GL_ENTRY_FRAMEBUFFER) \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB, GL_ENTRY_SHADER) \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB, GL_ENTRY_SHADER) \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB, GL_ENTRY_SHADER) \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB, GL_ENTRY_SHADER) \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB, GL_ENTRY_SHADER) \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB, GL_ENTRY_SHADER) \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB, GL_ENTRY_SHADER) \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB, GL_ENTRY_SHADER) \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB, GL_ENTRY_SHADER) \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB, GL_ENTRY_SHADER) \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB, GL_ENTRY_SHADER) \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB, GL_ENTRY_SHADER) \
    X(PFNGLUNIFORM3FARBPROC, glUniform3fARB, GL_ENTRY_SHADER) \
    X(PFNGLUNIFORM4FARBPROC, glUniform4fARB, GL_ENTRY_SHADER) \
    X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB, GL_ENTRY_INSPECT) \
    X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB, GL_ENTRY_INSPECT) \
    X(PFNGLGETHANDLEARBPROC, glGetHandleARB, GL_ENTRY_INSPECT)

#define GL_ENTRY_DECLARE(type, name, group) extern type gl_entry_##name;
GL_ENTRY_POINTS(GL_ENTRY_DECLARE)
#undef GL_ENTRY_DECLARE

#define glMultiTexCoord2fARB gl_entry_glMultiTexCoord2fARB
#define glActiveTextureARB gl_entry_glActiveTextureARB
#define glClientActiveTextureARB gl_entry_glClientActiveTextureARB
#define glMultiTexCoord3fARB gl_entry_glMultiTexCoord3fARB
#define glMultiTexCoord4fARB gl_entry_glMultiTexCoord4fARB
#define glTexImage3D gl_entry_glTexImage3D
#define glCopyTexSubImage3D gl_entry_glCopyTexSubImage3D
#define glGenFramebuffersEXT gl_entry_glGenFramebuffersEXT
#define glBindFramebufferEXT gl_entry_glBindFramebufferEXT
#define glGenRenderbuffersEXT gl_entry_glGenRenderbuffersEXT
#define glBindRenderbufferEXT gl_entry_glBindRenderbufferEXT
#define glRenderbufferStorageEXT gl_entry_glRenderbufferStorageEXT
#define glFramebufferRenderbufferEXT gl_entry_glFramebufferRenderbufferEXT
#define glFramebufferTexture2DEXT gl_entry_glFramebufferTexture2DEXT
#define glCheckFramebufferStatusEXT gl_entry_glCheckFramebufferStatusEXT
#define glGenerateMipmapEXT gl_entry_glGenerateMipmapEXT
#define glCreateShaderObjectARB gl_entry_glCreateShaderObjectARB
#define glShaderSourceARB gl_entry_glShaderSourceARB
#define glCompileShaderARB gl_entry_glCompileShaderARB
#define glCreateProgramObjectARB gl_entry_glCreateProgramObjectARB
#define glAttachObjectARB gl_entry_glAttachObjectARB
#define glLinkProgramARB gl_entry_glLinkProgramARB
#define glUseProgramObjectARB gl_entry_glUseProgramObjectARB
#define glGetObjectParameterivARB gl_entry_glGetObjectParameterivARB
#define glGetInfoLogARB gl_entry_glGetInfoLogARB
#define glGetUniformLocationARB gl_entry_glGetUniformLocationARB
#define glUniform1iARB gl_entry_glUniform1iARB
#define glUniform1fARB gl_entry_glUniform1fARB
#define glUniform3fARB gl_entry_glUniform3fARB
#define glUniform4fARB gl_entry_glUniform4fARB
#define glGetUniformfvARB gl_entry_glGetUniformfvARB
#define glGetUniformivARB gl_entry_glGetUniformivARB
#define glGetHandleARB gl_entry_glGetHandleARB
