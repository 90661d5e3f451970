// JPEG textures: every photographic image is decoded with libjpeg, padded onto a
// white power-of-two canvas and uploaded with a texture-matrix scale that shows
// only the image part. The decoder alone also reads the density slices.
#include "render/jpeg_texture.h"

#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/gl_entry.h"
#include "platform/report.h"
#include "render/loading.h"
#include "render/texture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

// ---------------------------------------------------------------- constants
static constexpr int FALLBACK_SIZE = 2;   // white stand-in after a report the override lets pass
static constexpr size_t JPEG_FIRST_ROWS = 64;   // rows the pixels are first made room for
// A progressive file is held whole, as coefficients (2 bytes a sample), while it
// decodes; larger claims are refused before libjpeg reserves anything.
static constexpr double JPEG_PROGRESSIVE_BYTES_MAX = 256.0 * 1024 * 1024;
static constexpr long JPEG_LIBRARY_BYTES_MAX = 320L * 1024 * 1024;   // all of libjpeg's own memory for one file

// ---------------------------------------------------------------- records
// libjpeg's error manager extended with a way back: the library's default would end
// the process from inside the decoder, with no word of which file was at fault.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
    char reason[JMSG_LENGTH_MAX];
};

struct DecodedImage {
    uint8_t* pixels;   // RGB, rows top first
    int width;
    int height;
};

// ---------------------------------------------------------------- internal helpers
static void jpeg_escape(j_common_ptr info)
{
    JpegErrorManager* manager = (JpegErrorManager*)info->err;
    manager->base.format_message(info, manager->reason);
    std::longjmp(manager->escape, 1);
}

// Warnings are what libjpeg says about damaged data it decodes anyway (a truncated
// file comes out half grey); a damaged image is refused like an undecodable one.
static void jpeg_message(j_common_ptr info, int level)
{
    if (level < 0) jpeg_escape(info);
}

// Room for twice the rows held (at least JPEG_FIRST_ROWS, at most the image's
// height); 0 with the reason when there is no memory. image->pixels stays the
// caller's to free either way.
static int grow_rows(DecodedImage* image, size_t image_row, size_t* rows_held, JpegErrorManager* errors)
{
    size_t rows = *rows_held ? *rows_held * 2 : JPEG_FIRST_ROWS;
    if (rows > (size_t)image->height) rows = (size_t)image->height;
    uint8_t* grown = (uint8_t*)std::realloc(image->pixels, rows * image_row);
    if (!grown) {
        std::snprintf(errors->reason, sizeof errors->reason, "no memory for %d x %d pixels", image->width, image->height);
        return 0;
    }
    image->pixels = grown;
    *rows_held = rows;
    return 1;
}

// Everything that must survive the longjmp lives in memory the jump does not roll
// back (the caller's records), so no local needs to be volatile.
static int decode_rows(FILE* file, jpeg_decompress_struct* info, JpegErrorManager* errors, DecodedImage* image)
{
    if (setjmp(errors->escape)) return 0;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_read_header(info, TRUE);
    // A damaged header in a small file may claim any size: a progressive one would
    // have libjpeg reserve the whole image before the data runs out.
    const double coefficient_bytes = 2.0 * info->image_width * info->image_height * info->num_components;
    if (info->progressive_mode && coefficient_bytes > JPEG_PROGRESSIVE_BYTES_MAX) {
        std::snprintf(errors->reason, sizeof errors->reason,
                      "a progressive image of %u x %u needs %.0f MB to decode, more than the %.0f MB allowed",
                      info->image_width, info->image_height, coefficient_bytes / 1048576.0,
                      JPEG_PROGRESSIVE_BYTES_MAX / 1048576.0);
        return 0;
    }
    info->mem->max_memory_to_use = JPEG_LIBRARY_BYTES_MAX;
    info->out_color_space = JCS_RGB;   // greyscale files come out as RGB too
    jpeg_start_decompress(info);
    if (info->output_components < 3) {
        std::snprintf(errors->reason, sizeof errors->reason, "%d colour components", info->output_components);
        return 0;
    }
    const size_t row_bytes = (size_t)info->output_width * info->output_components;
    JSAMPARRAY row = (*info->mem->alloc_sarray)((j_common_ptr)info, JPOOL_IMAGE, (JDIMENSION)row_bytes, 1);
    image->width = (int)info->output_width;
    image->height = (int)info->output_height;
    // The pixels grow with the rows decoded, not with the size the header claims:
    // a damaged header in a small file would otherwise reserve gigabytes before
    // the data runs out.
    const size_t image_row = (size_t)image->width * 3;
    size_t rows_held = 0;
    while (info->output_scanline < info->output_height) {
        const size_t at = info->output_scanline;
        if (at == rows_held && !grow_rows(image, image_row, &rows_held, errors)) return 0;
        if (jpeg_read_scanlines(info, row, 1) != 1) {
            std::snprintf(errors->reason, sizeof errors->reason, "no data for row %zu", at);
            return 0;
        }
        std::memcpy(image->pixels + at * image_row, row[0], image_row);
    }
    jpeg_finish_decompress(info);
    return 1;
}

static int size_usable(int width, int height)
{
    return width >= JPEG_SIZE_MIN && width <= JPEG_SIZE_MAX && height >= JPEG_SIZE_MIN && height <= JPEG_SIZE_MAX;
}

// Decodes for a texture and refuses sizes the power-of-two canvas cannot hold.
static int decode_for_texture(const char* path, DecodedImage* image)
{
    image->pixels = decode_jpeg(path, &image->width, &image->height);
    if (!image->pixels) return 0;
    if (size_usable(image->width, image->height)) return 1;
    fatal_errorf("image size %d x %d not supported (2 to %d pixels on a side): %s", image->width, image->height,
                 JPEG_SIZE_MAX, path);
    std::free(image->pixels);
    image->pixels = nullptr;
    return 0;
}

static uint8_t* white_image(int width, int height, int components)
{
    const size_t bytes = (size_t)width * height * components;
    uint8_t* pixels = (uint8_t*)std::malloc(bytes);
    std::memset(pixels, 255, bytes);
    return pixels;
}

// Combines colour and alpha onto the white canvas, through the pixel function if any.
static void fill_canvas(uint8_t* canvas, int width2, const DecodedImage* colour, const uint8_t* alpha,
                        PixelFunction pixel_function)
{
    for (int i = 0; i < colour->height; i++) {
        for (int j = 0; j < colour->width; j++) {
            const size_t source = (size_t)i * colour->width + j;
            const uint8_t* rgb = colour->pixels + source * 3;
            uint32_t a = alpha ? alpha[source * 3] : 255u;
            uint8_t* texel = canvas + ((size_t)i * width2 + j) * 4;
            if (!pixel_function) {
                texel[0] = rgb[0];
                texel[1] = rgb[1];
                texel[2] = rgb[2];
                texel[3] = (uint8_t)a;
                continue;
            }
            uint32_t v = pixel_function(rgb[0] + rgb[1] * 256u + rgb[2] * 65536u + a * 16777216u);
            texel[0] = (uint8_t)(v & 0xFF);
            texel[1] = (uint8_t)((v >> 8) & 0xFF);
            texel[2] = (uint8_t)((v >> 16) & 0xFF);
            texel[3] = (uint8_t)(v >> 24);
        }
    }
}

// Reads the colour and alpha images the call asks for. Returns 0 after a report; the
// caller then goes on with white (only the developer override gets that far).
static int read_images(const char* colour_path, const char* alpha_path, DecodedImage* colour, DecodedImage* alpha)
{
    if (alpha_path && !decode_for_texture(alpha_path, alpha)) return 0;
    if (!colour_path) {
        colour->width = alpha->width;
        colour->height = alpha->height;
        colour->pixels = white_image(colour->width, colour->height, 3);
        return 1;
    }
    if (!decode_for_texture(colour_path, colour)) return 0;
    if (alpha->pixels && (alpha->width != colour->width || alpha->height != colour->height)) {
        fatal_errorf("alpha image %s is %d x %d, colour image %s is %d x %d: sizes must match", alpha_path,
                     alpha->width, alpha->height, colour_path, colour->width, colour->height);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- public functions
uint8_t* decode_jpeg(const char* path, int* width, int* height)
{
    std::string file_path = data_file(path);
    FILE* file = open_file_or_fail(file_path.c_str());
    if (!file) return nullptr;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_escape;
    errors.base.emit_message = jpeg_message;
    errors.reason[0] = 0;
    DecodedImage image = {nullptr, 0, 0};
    int decoded = decode_rows(file, &info, &errors, &image);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    if (!decoded) {
        std::free(image.pixels);
        fatal_errorf("error decoding JPEG file %s: %s", file_path.c_str(), errors.reason);
        return nullptr;
    }
    *width = image.width;
    *height = image.height;
    return image.pixels;
}

int next_pow2(int n)
{
    for (int k = 0; k <= 15; k++)
        if ((1 << k) < n && n <= (2 << k)) return 2 << k;
    return 0;
}

Texture* load_jpeg_texture(const char* colour_path, const char* alpha_path, PixelFunction pixel_function,
                           float scale_s, float scale_t, float scale_r, uint32_t flags)
{
    const uint32_t stored_flags = flags & TF_STORED_MASK;
    DecodedImage colour = {nullptr, 0, 0};
    DecodedImage alpha = {nullptr, 0, 0};
    int read = 0;
    if (!colour_path && !alpha_path)
        fatal_error("stoopid");
    else
        read = read_images(colour_path, alpha_path, &colour, &alpha);
    if (!read) {
        // Only reached when the override lets a fatal report pass: a small white
        // texture keeps every later bind and draw well-defined.
        std::free(colour.pixels);
        std::free(alpha.pixels);
        alpha.pixels = nullptr;
        colour = {white_image(FALLBACK_SIZE, FALLBACK_SIZE, 3), FALLBACK_SIZE, FALLBACK_SIZE};
    }

    const int width2 = next_pow2(colour.width);
    const int height2 = next_pow2(colour.height);
    uint8_t* canvas = white_image(width2, height2, 4);
    fill_canvas(canvas, width2, &colour, alpha.pixels, pixel_function);

    Texture* texture = new Texture{};
    glGenTextures(1, &texture->name);
    texture->flags = stored_flags;
    texture->width = width2;
    texture->height = height2;
    texture->scale[0] = (float)colour.width / (float)width2 * scale_s;
    texture->scale[1] = (float)colour.height / (float)height2 * scale_t;
    texture->scale[2] = scale_r;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    if (stored_flags & TF_NO_MIPMAP)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width2, height2, 0, GL_RGBA, GL_UNSIGNED_BYTE, canvas);
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, width2, height2, GL_RGBA, GL_UNSIGNED_BYTE, canvas);

    std::free(colour.pixels);
    std::free(alpha.pixels);
    std::free(canvas);
    loading_step();
    return texture;
}
