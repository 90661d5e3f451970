// make_icons ICON_DIR [WINDOWS_DIR]: writes the desktop icon in the usual hicolor
// sizes as ICON_DIR/NxN/apps/driftglow.png. The icon is a disc cut from the
// production's own ray-cast flight texture (the same generator as data/v5.jpg),
// averaged down to each size, so it needs no artwork of its own and every build
// has identical bytes. With WINDOWS_DIR it also writes the pictures a Windows
// program carries as resources: driftglow.ico (the same icon) and dialog.bmp
// (the settings dialog's picture, the pixels of data/dialog.png).
#include "raster.h"
#include "textures.h"
#include "title_card.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};
static const int WINDOWS_ICON_SIZES[] = {16, 20, 24, 32, 40, 48, 64, 256};   // what Explorer, the taskbar and the Start menu ask for at 100 % to 250 %
static const int ICO_PNG_FROM = 256;      // sizes from here on are stored as PNG inside the .ico, smaller ones as bitmaps
static const float DISC_MARGIN = 0.04f;   // clear border around the disc, in icon widths
static const float DITHER = 0.5f;         // as the other generated images

// ---------------------------------------------------------------- internal helpers
// The mean of the source pixels under each icon pixel: a plain area filter,
// sharp enough at 256 and free of aliasing at 16.
static Raster area_resample(const Raster& source, int size)
{
    Raster image = raster_new(size, size);
    const int block = source.width / size;
    const int offset = (source.width - block * size) / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgb sum = {0.0f, 0.0f, 0.0f};
            for (int v = 0; v < block; ++v)
                for (int u = 0; u < block; ++u) {
                    const Rgb& p = source.pixels[size_t(offset + y * block + v) * size_t(source.width) + size_t(offset + x * block + u)];
                    sum = rgb_add(sum, p);
                }
            raster_at(image, x, y) = rgb_scale(sum, 1.0f / float(block * block));
        }
    return image;
}

// Coverage of the disc at one pixel, from its distance to the rim: a one-pixel ramp.
static float disc_alpha(int x, int y, int size)
{
    const float centre = 0.5f * float(size);
    const float radius = centre * (1.0f - 2.0f * DISC_MARGIN);
    const float distance = std::hypot(float(x) + 0.5f - centre, float(y) + 0.5f - centre);
    return clamp01(radius - distance + 0.5f);
}

// The icon's RGBA pixels: the dithered colours and the disc's coverage as alpha.
static std::vector<uint8_t> icon_rgba(const Raster& image)
{
    std::vector<uint8_t> rgb = raster_to_bytes(image, DITHER);
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            size_t i = size_t(y) * size_t(image.width) + size_t(x);
            for (int c = 0; c < 3; ++c) rgba[i * 4 + size_t(c)] = rgb[i * 3 + size_t(c)];
            rgba[i * 4 + 3] = uint8_t(std::lround(255.0f * disc_alpha(x, y, image.width)));
        }
    return rgba;
}

static void append_to_vector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

static void flush_nothing(png_structp) {}

// An RGBA PNG in memory; empty on failure.
static std::vector<uint8_t> encode_rgba_png(const std::vector<uint8_t>& rgba, int size)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_to_vector, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * size_t(size) * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

static void put_le(std::vector<uint8_t>* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// One icon image as Windows stores small sizes: a 32-bit BGRA bitmap, bottom row
// first, whose header counts the height twice (colour and mask), then the
// one-bit mask, rows padded to four bytes; the mask is set where the disc is clear.
static std::vector<uint8_t> encode_icon_bitmap(const std::vector<uint8_t>& rgba, int size)
{
    const int mask_stride = ((size + 31) / 32) * 4;
    std::vector<uint8_t> out;
    put_le(&out, 40, 4);
    put_le(&out, uint32_t(size), 4);
    put_le(&out, uint32_t(size * 2), 4);
    put_le(&out, 1, 2);
    put_le(&out, 32, 2);
    put_le(&out, 0, 4);   // no compression
    put_le(&out, uint32_t(size * size * 4 + mask_stride * size), 4);
    for (int i = 0; i < 4; ++i) put_le(&out, 0, 4);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            for (int c : {2, 1, 0, 3}) out.push_back(p[c]);
        }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(size_t(mask_stride), 0);
        for (int x = 0; x < size; ++x)
            if (rgba[(size_t(y) * size_t(size) + size_t(x)) * 4 + 3] == 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

static int write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    return (std::fclose(file) == 0 && written == bytes.size()) ? 0 : 1;
}

static int write_rgba_png(const std::string& path, const Raster& image)
{
    std::vector<uint8_t> png = encode_rgba_png(icon_rgba(image), image.width);
    return png.empty() ? 1 : write_bytes(path, png);
}

// The .ico: a directory of every size, then each image (PNG for the largest).
static int write_ico(const std::string& path, const Raster& source)
{
    std::vector<std::vector<uint8_t>> images;
    for (int size : WINDOWS_ICON_SIZES) {
        std::vector<uint8_t> rgba = icon_rgba(area_resample(source, size));
        images.push_back(size >= ICO_PNG_FROM ? encode_rgba_png(rgba, size) : encode_icon_bitmap(rgba, size));
        if (images.back().empty()) return 1;
    }
    const int count = int(images.size());
    std::vector<uint8_t> out;
    put_le(&out, 0, 2);
    put_le(&out, 1, 2);   // an icon, not a cursor
    put_le(&out, uint32_t(count), 2);
    uint32_t offset = uint32_t(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        int size = WINDOWS_ICON_SIZES[i];
        out.push_back(uint8_t(size >= 256 ? 0 : size));   // 0 stands for 256
        out.push_back(uint8_t(size >= 256 ? 0 : size));
        out.push_back(0);   // no palette
        out.push_back(0);
        put_le(&out, 1, 2);    // planes
        put_le(&out, 32, 2);   // bits per pixel
        put_le(&out, uint32_t(images[size_t(i)].size()), 4);
        put_le(&out, offset, 4);
        offset += uint32_t(images[size_t(i)].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return write_bytes(path, out);
}

// The dialog's picture as a resource bitmap: 24 bits, bottom row first, BGR,
// rows padded to four bytes; the same dithered pixels as data/dialog.png.
static int write_dialog_bitmap(const std::string& path)
{
    const Raster card = title_card();
    std::vector<uint8_t> rgb = raster_to_bytes(card, DITHER);
    const int stride = (card.width * 3 + 3) / 4 * 4;
    const uint32_t pixel_bytes = uint32_t(stride * card.height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put_le(&out, 14 + 40 + pixel_bytes, 4);
    put_le(&out, 0, 4);
    put_le(&out, 14 + 40, 4);
    put_le(&out, 40, 4);
    put_le(&out, uint32_t(card.width), 4);
    put_le(&out, uint32_t(card.height), 4);
    put_le(&out, 1, 2);
    put_le(&out, 24, 2);
    put_le(&out, 0, 4);
    put_le(&out, pixel_bytes, 4);
    put_le(&out, 2835, 4);   // 72 dots per inch, as most pictures say
    put_le(&out, 2835, 4);
    put_le(&out, 0, 4);
    put_le(&out, 0, 4);
    for (int y = card.height - 1; y >= 0; --y) {
        size_t row_start = out.size();
        for (int x = 0; x < card.width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * size_t(card.width) + size_t(x)) * 3];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        out.resize(row_start + size_t(stride), 0);
    }
    return write_bytes(path, out);
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_icons ICON_DIR [WINDOWS_DIR]\n");
        return 2;
    }
    const Raster source = texture_v5();
    int failures = 0;
    for (int size : ICON_SIZES) {
        std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::string path = dir + "/driftglow.png";
        if (error || write_rgba_png(path, area_resample(source, size)) != 0) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
            failures++;
        }
    }
    if (argc == 3) {
        std::error_code error;
        std::filesystem::create_directories(argv[2], error);
        const std::string ico = std::string(argv[2]) + "/driftglow.ico", bitmap = std::string(argv[2]) + "/dialog.bmp";
        if (error || write_ico(ico, source) != 0) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", ico.c_str());
            failures++;
        }
        if (error || write_dialog_bitmap(bitmap) != 0) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", bitmap.c_str());
            failures++;
        }
    }
    return failures ? 1 : 0;
}
