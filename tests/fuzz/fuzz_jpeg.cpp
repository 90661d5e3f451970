// The JPEG loader: any bytes as a file through decode_jpeg, as every texture and
// density slice is read. A damaged file must come back as a report naming it
// (the fatal report returns here) and a null image, never as a crash.
#include "fuzz_support.h"

#include "render/jpeg_texture.h"

#include <cstdlib>

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_reports_return();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzz_input_file(data, size, ".jpg");
    int width = 0, height = 0;
    uint8_t* pixels = decode_jpeg(path, &width, &height);
    if (!pixels) return 0;
    if (width <= 0 || height <= 0) fuzz_fail("decode_jpeg returned pixels without a size");
    // Every row the decoder claims must be there: ASan checks the last byte.
    volatile uint8_t last = pixels[(size_t)width * height * 3 - 1];
    (void)last;
    std::free(pixels);
    return 0;
}
