// The environment on either system: POSIX's calls on Linux, the C library's
// _putenv_s on Windows (which removes a name given an empty value).
#include "support/env.h"

#include <cstdlib>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

void test_set_env(const char* name, const char* value)
{
#if defined(_WIN32)
    // An empty value would remove the name there; the override only needs presence.
    _putenv_s(name, value[0] ? value : " ");
#else
    setenv(name, value, 1);
#endif
}

void test_unset_env(const char* name)
{
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

int test_process_id()
{
#if defined(_WIN32)
    return _getpid();
#else
    return (int)getpid();
#endif
}
