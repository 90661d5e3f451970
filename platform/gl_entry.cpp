// OpenGL entry points fetched at run time through SDL, and the extension test.
#include "platform/gl_entry.h"

#include <SDL.h>

#include <cstring>

// ---------------------------------------------------------------- records
struct GlEntry {
    const char* name;
    void** slot;
    GlEntryGroup group;
};

// ---------------------------------------------------------------- globals (made once at start-up)
static const char* context_extensions();
// Mesa cannot hide most of the extensions the checks ask for one at a time, so
// the string's source is a pointer that a test can point at a string of its own.
GlExtensionSource gl_extension_source = context_extensions;

#define GL_ENTRY_DEFINE(type, name, group) type gl_entry_##name = nullptr;
GL_ENTRY_POINTS(GL_ENTRY_DEFINE)
#undef GL_ENTRY_DEFINE

static const GlEntry gl_entries[] = {
#define GL_ENTRY_ROW(type, name, group) {#name, reinterpret_cast<void**>(&gl_entry_##name), group},
    GL_ENTRY_POINTS(GL_ENTRY_ROW)
#undef GL_ENTRY_ROW
};

// ---------------------------------------------------------------- internal helpers
static const char* context_extensions() { return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)); }

// ---------------------------------------------------------------- public functions
int extension_list_has(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name) return 0;
    size_t length = std::strlen(name);
    const char* word = extensions;
    while (*word) {
        const char* end = std::strchr(word, ' ');
        size_t word_length = end ? (size_t)(end - word) : std::strlen(word);
        if (word_length == length && std::strncmp(word, name, length) == 0) return 1;
        if (!end) break;
        word = end + 1;
    }
    return 0;
}

int has_gl_extension(const char* name)
{
    // Taken anew at every test: the checks run on one context, the renderer on another.
    return extension_list_has(gl_extension_source(), name);
}

void* get_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

int gl_entry_fetch(const char* name)
{
    for (const GlEntry& entry : gl_entries) {
        if (std::strcmp(entry.name, name) == 0) {
            *entry.slot = get_gl_proc(name);
            return *entry.slot != nullptr;
        }
    }
    return 0;
}

int gl_entry_fetch_group(GlEntryGroup group)
{
    int all = 1;
    for (const GlEntry& entry : gl_entries) {
        if (entry.group != group) continue;
        *entry.slot = get_gl_proc(entry.name);
        if (!*entry.slot) all = 0;
    }
    return all;
}
