// An export piece: any bytes as a file through what --probe and --join read of it
// (libavformat's demuxers, the range and settings tags, the frame count from the
// first and last timestamps), then the join's checks on it. A piece the checks
// pass must hold exactly the frames its range tag claims; the same piece twice
// must be refused as a join.
#include "fuzz_support.h"

#include "core/join.h"

// ---------------------------------------------------------------- constants
static constexpr size_t ERROR_SIZE = 1024;

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_reports_return();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzz_input_file(data, size, ".mkv");
    JoinPiece pieces[2];
    char error[ERROR_SIZE] = "";
    if (!join_probe(path, &pieces[0], error, sizeof error)) {
        if (!error[0]) fuzz_fail("join_probe refused a file without saying why");
        return 0;
    }
    error[0] = 0;
    if (join_check(pieces, 1, error, sizeof error)) {
        if (pieces[0].frames != pieces[0].range.end_frame - pieces[0].range.first_frame) fuzz_fail("join_check passed a piece short of its range");
    } else if (!error[0]) {
        fuzz_fail("join_check refused a piece without saying why");
    }
    pieces[1] = pieces[0];
    error[0] = 0;
    if (join_check(pieces, 2, error, sizeof error)) fuzz_fail("join_check passed a piece joined to itself");
    if (!error[0]) fuzz_fail("join_check refused two pieces without saying why");
    return 0;
}
