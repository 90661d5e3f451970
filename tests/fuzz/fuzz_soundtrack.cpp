// The soundtrack check: any bytes as an MP3 held in memory through the stream's
// open (the frame walk that finds a cut file, the tag's declared length, the
// decoder's scan), then a short read and a range read as the export makes them.
#include "fuzz_support.h"

#include "music/music.h"

#include <cstring>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int64_t READ_FRAMES = 4096;   // enough to cross several MP3 frames, short enough to stay quick

// ---------------------------------------------------------------- public functions
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_reports_return();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, as a file read whole is held: a read
    // past its end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    Mp3Stream stream;
    char error[256] = "";
    if (!mp3_stream_open(&stream, bytes.data(), bytes.size(), error, sizeof error)) {
        if (!error[0]) fuzz_fail("mp3_stream_open refused a file without saying why");
        return 0;
    }
    if (stream.length_frames <= 0) fuzz_fail("an opened stream without frames");
    std::vector<int16_t> pcm(size_t(READ_FRAMES) * MUSIC_CHANNELS);
    int64_t got = mp3_stream_read(&stream, pcm.data(), READ_FRAMES);
    if (got > READ_FRAMES) fuzz_fail("mp3_stream_read returned more frames than asked");
    int64_t last = stream.length_frames - READ_FRAMES / 2;
    mp3_stream_read_range(&stream, last, READ_FRAMES, pcm.data());
    mp3_stream_close(&stream);
    return 0;
}
