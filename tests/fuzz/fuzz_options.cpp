// The command line: the input is argv after the program's name, its words split
// at NUL bytes, through the option parser and then the checks against the song,
// as the program's start does. A refusal must say why; an accepted line must
// keep the ranges the option table gives.
#include "fuzz_support.h"

#include "core/options.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr size_t ERROR_SIZE = 512;

// ---------------------------------------------------------------- internal helpers
static std::vector<std::string> words_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> words = {"driftglow"};
    if (size == 0) return words;
    std::string text((const char*)data, size);
    size_t begin = 0;
    while (true) {
        size_t cut = text.find('\0', begin);
        words.push_back(text.substr(begin, cut == std::string::npos ? std::string::npos : cut - begin));
        if (cut == std::string::npos) break;
        begin = cut + 1;
    }
    return words;
}

static void check_accepted(const Options& o)
{
    if (o.fps < 1 || o.fps > 240) fuzz_fail("accepted an --fps outside 1..240");
    if (o.shot_count < 0 || o.shot_count > OPTIONS_MAX_SHOTS) fuzz_fail("shot count outside the table");
    if (o.has_frames && (o.frame_first < 0 || o.frame_end <= o.frame_first)) fuzz_fail("accepted an empty or negative frame range");
    if (o.has_scale && !o.scale_auto && !(o.scale >= 0.25f && o.scale <= 1.0f)) fuzz_fail("accepted a --scale outside 0.25..1");
}

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_reports_return();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words = words_of(data, size);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    Options options;
    char error[ERROR_SIZE] = "";
    char note[ERROR_SIZE] = "";
    if (parse_options(int(words.size()), argv.data(), &options, error, sizeof error) != 0) {
        if (!error[0]) fuzz_fail("parse_options refused a line without saying why");
        return 0;
    }
    check_accepted(options);
    if (options_check_song(&options, options.fps, error, sizeof error, note, sizeof note) != 0) {
        if (!error[0]) fuzz_fail("options_check_song refused a line without saying why");
        return 0;
    }
    check_accepted(options);
    return 0;
}
