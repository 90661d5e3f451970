// The shader source composition: the input is a fragment file's text, then a NUL
// byte and the shared text of its family (no NUL: no shared text). Both are held
// in buffers of exactly their size with no terminating zero, as files read whole
// are. The parts must be the own text and the shared text again, in order.
#include "fuzz_support.h"

#include "render/shader.h"

#include <cstring>
#include <memory>

// ---------------------------------------------------------------- internal helpers
static std::unique_ptr<char[]> exact_copy(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size]);
    if (size) std::memcpy(copy.get(), data, size);
    return copy;
}

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* cut = (const uint8_t*)std::memchr(data, 0, size);
    size_t own_size = cut ? size_t(cut - data) : size;
    std::unique_ptr<char[]> own = exact_copy(data, own_size);
    std::unique_ptr<char[]> shared = cut ? exact_copy(cut + 1, size - own_size - 1) : nullptr;
    int shared_length = cut ? int(size - own_size - 1) : 0;
    ShaderSourceParts parts;
    shader_compose(own.get(), int(own_size), shared.get(), shared_length, &parts);
    if (!cut) {
        if (parts.count != 1 || parts.strings[0] != own.get() || parts.lengths[0] != int(own_size))
            fuzz_fail("without shared text the own text must go alone");
        return 0;
    }
    if (parts.count != 4) fuzz_fail("shared text composed into other than four parts");
    for (int i = 0; i < 4; i++)
        if (parts.lengths[i] < 0) fuzz_fail("a part of negative length");
    if (parts.strings[0] != own.get() || parts.strings[3] != own.get() + parts.lengths[0] ||
        parts.lengths[0] + parts.lengths[3] != int(own_size))
        fuzz_fail("the own text is not split once, in order");
    if (parts.strings[1] != shared.get() || parts.lengths[1] != shared_length) fuzz_fail("the shared text is not placed whole");
    if (parts.lengths[2] <= 0 || std::strncmp(parts.strings[2], "\n#line ", 7) != 0)
        fuzz_fail("no #line directive after the shared text");
    // Every byte the compiler would read is inside its buffer (ASan checks).
    unsigned sum = 0;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < parts.lengths[i]; k++) sum += (unsigned char)parts.strings[i][k];
    volatile unsigned keep = sum;
    (void)keep;
    return 0;
}
