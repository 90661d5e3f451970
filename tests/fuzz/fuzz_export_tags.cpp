// The range tag of an export file: any text (as a tag's value, up to its first
// NUL) through the one reader of the tag. An accepted range must be one the
// reader promises (0 <= A < B, N > 0), and the tag the writer makes of it must
// read back as the same range.
#include "fuzz_support.h"

#include "core/export_file.h"

#include <string>

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text((const char*)data, size);
    text = text.c_str();   // a tag's value ends at its first NUL
    ExportRange range = {};
    if (!export_range_parse(text.c_str(), &range)) return 0;
    if (range.first_frame < 0 || range.end_frame <= range.first_frame || range.fps <= 0)
        fuzz_fail("export_range_parse accepted a range it promises to refuse");
    ExportRange again = {};
    std::string written = export_range_text(&range);
    if (!export_range_parse(written.c_str(), &again) || again.first_frame != range.first_frame ||
        again.end_frame != range.end_frame || again.fps != range.fps)
        fuzz_fail("the range tag written for an accepted range does not read back as it");
    return 0;
}
