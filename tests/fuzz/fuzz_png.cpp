// The settings dialog's picture: any bytes as a file through the platform's
// picture steps (header check, decode, size, the copy onto a surface like the
// dialog's), with gdk-pixbuf as the dialog loads data/dialog.png.
#include "fuzz_support.h"

#include "platform/settings_dialog.h"

#include <cairo.h>

// ---------------------------------------------------------------- constants
static constexpr int SURFACE_SIDE = 64;   // the copy is clipped to the surface, as the dialog's is to its window

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_reports_return();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzz_input_file(data, size, ".png");
    const DialogOps* ops = dialog_ops_platform();
    char reason[256] = "";
    DialogPicture* picture = ops->picture_load(path, reason, int(sizeof reason));
    if (!picture) {
        if (!reason[0]) fuzz_fail("picture_load refused a file without saying why");
        return 0;
    }
    int width = 0, height = 0;
    if (ops->picture_size(picture, &width, &height) &&
        (width > DIALOG_PICTURE_MAX_SIDE || height > DIALOG_PICTURE_MAX_SIDE))
        fuzz_fail("picture_load passed a picture larger than its header limit");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SURFACE_SIDE, SURFACE_SIDE);
    cairo_t* cr = cairo_create(surface);
    ops->picture_copy(picture, reinterpret_cast<DialogCanvas*>(cr), 2, 2);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ops->picture_free(picture);
    return 0;
}
