// Files in tests: a fresh folder for each test and readers for what the production writes.
#include "support/files.h"

#include "support/env.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

// ---------------------------------------------------------------- constants
static constexpr size_t BMP_HEADER_BYTES = 54;

// ---------------------------------------------------------------- public functions
void FolderTest::SetUp()
{
    // Tests of one suite in one process share this folder name, and the process id keeps parallel
    // processes apart.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("driftglow_") + info->test_suite_name() + "_" + std::to_string(test_process_id());
    dir = std::filesystem::temp_directory_path() / name;
    // Clears what an earlier test of the suite or a dead process with the same id left; a missing
    // folder is no error.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

void FolderTest::TearDown() { std::filesystem::remove_all(dir); }

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folders are made for real and only files are linked, so a test can replace one entry without
// touching the source tree. Links store the path as given, so from must be absolute.
void link_data_root(const std::filesystem::path& from, const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    for (const char* folder : {"data", "glsl"}) {
        fs::create_directories(root / folder);
        // The iterator yields a folder before its contents, so a link's parent already exists.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from / folder)) {
            fs::path target = root / fs::relative(entry.path(), from);
            if (entry.is_directory()) fs::create_directories(target);
            else fs::create_symlink(entry.path(), target);
        }
    }
}

std::filesystem::path data_root_without_soundtrack(const std::string& name)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("driftglow_" + name + "_" + std::to_string(test_process_id()));
    fs::remove_all(root);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    // The link must go first: opening it for writing would truncate the build's own soundtrack
    // through it.
    fs::remove(root / "data/driftglow_v09.mp3");
    std::ofstream(root / "data/driftglow_v09.mp3").put('\0');
    return root;
}

// Puts a named pipe in the file's place, so a reader's plain open blocks until a writer opens the
// other end. The bytes are read before the removal so the caller can still supply them.
std::vector<uint8_t> hold_data_file(const std::filesystem::path& root, const std::string& relative)
{
    std::vector<uint8_t> bytes = read_file_bytes(root / relative);
    std::filesystem::remove(root / relative);
    if (mkfifo((root / relative).c_str(), 0600) != 0) ADD_FAILURE() << "cannot make a pipe at " << (root / relative);
    return bytes;
}

// The caller must ensure that at + 3 is inside the vector.
uint32_t le_u32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

uint16_t le_u16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

// The layout is read from the header, not assumed, so a wrong offset or size
// shows as pixels that differ rather than as a lucky match.
RgbImage bmp_decode(const std::vector<uint8_t>& file)
{
    RgbImage out;
    if (file.size() < BMP_HEADER_BYTES) return out;
    out.width = int(int32_t(le_u32(file, 18)));
    out.height = int(int32_t(le_u32(file, 22)));
    // A top-down file has a negative height and is refused here. From here on a refusal leaves the
    // size set, so empty rgb is the sign of failure.
    if (out.width <= 0 || out.height <= 0) return out;
    // Rows are padded to four bytes: width 3 gives (72 + 31) / 32 * 4 = 12, nine of pixels and
    // three of padding.
    size_t stride = (size_t(out.width) * 24 + 31) / 32 * 4;
    size_t offset = le_u32(file, 10);
    if (file.size() < offset + stride * size_t(out.height)) return out;
    // Rows stay in file order, bottom row first; pixels turn from BGR to RGB.
    for (int y = 0; y < out.height; y++) {
        const uint8_t* row = file.data() + offset + stride * size_t(y);
        for (int x = 0; x < out.width; x++) out.rgb.insert(out.rgb.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
        for (size_t p = size_t(out.width) * 3; p < stride; p++) out.padding.push_back(row[p]);
    }
    return out;
}

RgbImage png_decode_file(const std::filesystem::path& path)
{
    RgbImage out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    // The size macro depends on the format, so that is set first.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb = std::move(rgb);
    return out;
}

std::vector<uint8_t> rgb_rows_reversed(const RgbImage& image)
{
    size_t row_bytes = size_t(image.width) * 3;
    std::vector<uint8_t> out;
    out.reserve(image.rgb.size());
    // With 6-byte rows and 18 bytes, end runs 18, 12, 6. Without the row_bytes test a zero width
    // would loop forever.
    for (size_t end = image.rgb.size(); end >= row_bytes && row_bytes > 0; end -= row_bytes) {
        auto row = image.rgb.begin() + std::ptrdiff_t(end - row_bytes);
        out.insert(out.end(), row, row + std::ptrdiff_t(row_bytes));
    }
    return out;
}

std::vector<std::string> files_in(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}
