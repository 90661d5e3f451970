// make_images DATA_DIR: writes every picture the production reads into DATA_DIR
// and DATA_DIR/dens. The output depends on nothing but this source, so every
// build has byte-identical images.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "density.h"
#include "layers.h"
#include "raster.h"
#include "textures.h"
#include "title_card.h"

// ---------------------------------------------------------------- constants
static const float DITHER = 0.5f;   // dither amplitude in 8-bit steps

// ---------------------------------------------------------------- internal helpers
static int save_jpeg(const std::string& path, const Raster& image)
{
    // The writers return 0 on success. A failure becomes a message plus a 1, so callers can add
    // the results up as a count of failed pictures.
    if (write_jpeg(path, image, DITHER) == 0) return 0;
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return 1;
}

static int make_folder(const std::string& path)
{
    struct stat info;
    // A folder that is already there counts as success, so the tool can run again over its old
    // output. A plain file of that name fails S_ISDIR, and mkdir then fails too. mkdir makes one
    // level only, so the parent must exist first.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    if (mkdir(path.c_str(), 0755) == 0) return 0;
    std::fprintf(stderr, "make_images: cannot create %s\n", path.c_str());
    return 1;
}

static int write_layers(const std::string& dir)
{
    int failures = 0;
    // Counts from 1 because layer_gray subtracts 1 before it indexes its table.
    for (int n = 1; n <= LAYER_COUNT; ++n) failures += save_jpeg(dir + "/gray" + std::to_string(n) + ".jpg", layer_gray(n));
    return failures;
}

static int write_textures(const std::string& dir)
{
    int failures = 0;
    failures += save_jpeg(dir + "/v5.jpg", texture_v5());
    failures += save_jpeg(dir + "/snow1_disp.jpg", texture_snow());
    failures += save_jpeg(dir + "/plasma.jpg", texture_plasma());
    for (int n = 1; n <= 3; ++n) failures += save_jpeg(dir + "/v" + std::to_string(n) + ".jpg", texture_v(n));
    for (int n = 0; n <= 2; ++n) failures += save_jpeg(dir + "/puu" + std::to_string(n) + ".jpg", texture_wood(n));
    failures += save_jpeg(dir + "/waterscroller.jpg", texture_water());
    failures += save_jpeg(dir + "/empty.jpg", texture_empty());
    failures += save_jpeg(dir + "/sky2.jpg", texture_sky());
    return failures;
}

static int write_density(const std::string& dir)
{
    // No slice could be written without its folder, so this returns one failure instead of trying
    // all 21.
    int failures = make_folder(dir);
    if (failures) return failures;
    for (int m = 0; m < DENSITY_COUNT; ++m) {
        // m = 0 gives 66 and m = 20 gives 66 + 8 * 20 = 226.
        int k = DENSITY_FIRST + DENSITY_STEP * m;
        failures += save_jpeg(dir + "/po" + std::to_string(k) + ".jpg", density_slice(k));
    }
    return failures;
}

static int write_title_card(const std::string& dir)
{
    std::string path = dir + "/dialog.png";
    if (write_png(path, title_card(), DITHER) == 0) return 0;
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return 1;
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images DATA_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    if (make_folder(dir)) return 1;
    // C++ leaves the order of these four calls open; they write different files, so it does not
    // matter. Only dir must exist beforehand, as write_density makes its own subfolder.
    int failures = write_layers(dir) + write_textures(dir) + write_density(dir + "/dens") + write_title_card(dir);
    // Folded to 0 or 1 because an exit status keeps only the low 8 bits of a count; 2 means wrong
    // usage.
    return failures == 0 ? 0 : 1;
}
