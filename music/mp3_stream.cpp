// The exact-length MP3 stream: the file lives in memory and libmpg123 decodes it
// through a reader of our own, so seeks are exact and the length is known before
// the first note. The whole file is scanned once at opening; a file that is cut
// short of what its own stream declares is refused with the reason. The sound
// device plays such a stream (music/music.cpp), and the export reads exact
// ranges of samples from one.
#include "music/mp3_stream.h"

#include "platform/data_path.h"
#include "platform/files.h"

#include <mpg123.h>

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
// Layer III frames decoded and thrown away after each seek: the bit reservoir and
// the overlap of the previous frame must be filled again before samples are exact.
static constexpr long MUSIC_PREFRAMES = 8;
static constexpr size_t ID3V2_HEADER_BYTES = 10;
static constexpr size_t FIRST_FRAME_SEARCH = 65536;   // bytes searched for the first frame header
static constexpr uint32_t TAG_HAS_FRAMES = 1, TAG_HAS_BYTES = 2;

// Layer III bit rates in kbit/s by index, for MPEG 1 and for MPEG 2 and 2.5.
static constexpr int LAYER3_KBPS[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
static constexpr int SAMPLE_RATES[3] = {44100, 48000, 32000};   // MPEG 1; halved for 2, quartered for 2.5

// ---------------------------------------------------------------- records
struct Layer3Frame {
    size_t bytes;        // whole frame, header included; 0 when the header is not Layer III
    size_t side_info;    // bytes of side information after the header
};

// What the stream says of its own length, and what the file holds.
struct DeclaredLength {
    size_t first_frame;      // offset of the first frame header, after any ID3v2 tag
    uint32_t flags;          // TAG_HAS_FRAMES | TAG_HAS_BYTES from the Info/Xing tag, 0 without one
    uint32_t frames;         // audio frames the tag declares
    uint32_t bytes;          // stream bytes the tag declares, the tag frame included
};

// ---------------------------------------------------------------- internal helpers
static void copy_reason(char* error, size_t error_size, const char* reason)
{
    if (error && error_size) std::snprintf(error, error_size, "%s", reason);
}

// The decoder's reader: the file is already in memory. The seek must answer with
// the new absolute offset for every origin, or the length and the seeks fail.
static ssize_t reader_read(void* handle, void* buffer, size_t count)
{
    Mp3Stream* stream = (Mp3Stream*)handle;
    size_t left = stream->size - stream->read_offset;
    size_t n = count < left ? count : left;
    if (n) std::memcpy(buffer, stream->data + stream->read_offset, n);
    stream->read_offset += n;
    return (ssize_t)n;
}

static off_t reader_seek(void* handle, off_t offset, int whence)
{
    Mp3Stream* stream = (Mp3Stream*)handle;
    off_t base = 0;
    if (whence == SEEK_CUR) base = (off_t)stream->read_offset;
    else if (whence == SEEK_END) base = (off_t)stream->size;
    else if (whence != SEEK_SET) return -1;
    off_t target = base + offset;
    if (target < 0 || target > (off_t)stream->size) return -1;
    stream->read_offset = (size_t)target;
    return target;
}

static uint32_t big_endian_u32(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

static Layer3Frame layer3_frame(const uint8_t* h)
{
    Layer3Frame frame = {0, 0};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return frame;
    int version = (h[1] >> 3) & 3;   // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    int layer = (h[1] >> 1) & 3;     // 1: Layer III
    int rate_index = (h[2] >> 2) & 3;
    int kbps = LAYER3_KBPS[version == 3 ? 0 : 1][h[2] >> 4];
    if (version == 1 || layer != 1 || rate_index == 3 || kbps == 0) return frame;
    int rate = SAMPLE_RATES[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    int mono = (h[3] >> 6) == 3;
    int padding = (h[2] >> 1) & 1;
    frame.bytes = size_t((version == 3 ? 144000 : 72000) * kbps / rate + padding);
    frame.side_info = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return frame;
}

// The first frame after any ID3v2 tag, and the Info/Xing tag LAME writes into it.
static DeclaredLength declared_length(const uint8_t* data, size_t size)
{
    DeclaredLength d = {size, 0, 0, 0};
    size_t at = 0;
    if (size >= ID3V2_HEADER_BYTES && std::memcmp(data, "ID3", 3) == 0) {
        size_t body = (size_t(data[6] & 0x7F) << 21) | (size_t(data[7] & 0x7F) << 14) | (size_t(data[8] & 0x7F) << 7) |
                      size_t(data[9] & 0x7F);
        at = ID3V2_HEADER_BYTES + body + ((data[5] & 0x10) ? ID3V2_HEADER_BYTES : 0);
    }
    size_t search_end = at + FIRST_FRAME_SEARCH < size ? at + FIRST_FRAME_SEARCH : size;
    for (; at + 4 <= search_end; at++) {
        Layer3Frame frame = layer3_frame(data + at);
        if (!frame.bytes) continue;
        d.first_frame = at;
        size_t tag = at + 4 + frame.side_info;
        if (tag + 16 > size) return d;
        if (std::memcmp(data + tag, "Xing", 4) != 0 && std::memcmp(data + tag, "Info", 4) != 0) return d;
        d.flags = big_endian_u32(data + tag + 4) & (TAG_HAS_FRAMES | TAG_HAS_BYTES);
        size_t field = tag + 8;
        if (d.flags & TAG_HAS_FRAMES) { d.frames = big_endian_u32(data + field); field += 4; }
        if (d.flags & TAG_HAS_BYTES) d.bytes = big_endian_u32(data + field);
        return d;
    }
    return d;
}

// Without a tag, the frames are followed to the end: a cut leaves the last one short.
static int last_frame_cut(const uint8_t* data, size_t size, size_t first)
{
    size_t at = first;
    while (at + 4 <= size) {
        Layer3Frame frame = layer3_frame(data + at);
        if (!frame.bytes) return 0;   // not a frame: trailing tags or damage, which the decoder judges
        if (at + frame.bytes > size) return 1;
        at += frame.bytes;
    }
    return 0;
}

// ---------------------------------------------------------------- public functions
int mp3_stream_open(Mp3Stream* stream, const uint8_t* data, size_t size, char* error, size_t error_size)
{
    *stream = Mp3Stream{nullptr, data, size, 0, 0};
    int err = MPG123_OK;
    mpg123_handle* decoder = mpg123_new(nullptr, &err);
    if (!decoder) {
        copy_reason(error, error_size, mpg123_plain_strerror(err));
        return 0;
    }
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_param(decoder, MPG123_PREFRAMES, MUSIC_PREFRAMES, 0.0);
    mpg123_format_none(decoder);
    mpg123_format(decoder, MUSIC_RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    const char* reason = nullptr;
    char truncated[256] = "";
    DeclaredLength declared = declared_length(data, size);
    size_t held = declared.first_frame < size ? size - declared.first_frame : 0;
    if ((declared.flags & TAG_HAS_BYTES) && held < declared.bytes)
        std::snprintf(truncated, sizeof truncated, "the file is truncated: its stream declares %u bytes, the file holds %zu",
                      declared.bytes, held);
    else if (!(declared.flags & TAG_HAS_BYTES) && declared.first_frame < size && last_frame_cut(data, size, declared.first_frame))
        std::snprintf(truncated, sizeof truncated, "the file is truncated: its last frame is cut short");
    if (truncated[0]) {
        reason = truncated;
    } else if (mpg123_replace_reader_handle(decoder, reader_read, reader_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(decoder, stream) != MPG123_OK || mpg123_scan(decoder) != MPG123_OK ||
        mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK) {
        reason = mpg123_strerror(decoder);
    } else if (rate != MUSIC_RATE || channels != MUSIC_CHANNELS || encoding != MPG123_ENC_SIGNED_16) {
        reason = "cannot convert to 44100 Hz 16-bit stereo";
    } else if ((stream->length_frames = mpg123_length(decoder)) <= 0) {
        reason = "no audio frames";
    } else if ((declared.flags & TAG_HAS_FRAMES) && mpg123_framelength(decoder) < off_t(declared.frames)) {
        std::snprintf(truncated, sizeof truncated, "the file is truncated: its stream declares %u frames, the file holds %lld",
                      declared.frames, (long long)mpg123_framelength(decoder));
        reason = truncated;
    } else if (mpg123_seek(decoder, 0, SEEK_SET) != 0) {
        reason = mpg123_strerror(decoder);
    }
    if (reason) {
        copy_reason(error, error_size, reason);
        mpg123_delete(decoder);
        *stream = Mp3Stream{nullptr, data, size, 0, 0};
        return 0;
    }
    stream->decoder = decoder;
    return 1;
}

int mp3_stream_seek(Mp3Stream* stream, int64_t frame)
{
    if (!stream->decoder) return 0;
    if (frame < 0) frame = 0;
    if (frame > stream->length_frames) frame = stream->length_frames;
    off_t at = mpg123_seek(stream->decoder, (off_t)frame, SEEK_SET);
    return at == (off_t)frame ? 1 : 0;
}

int64_t mp3_stream_read(Mp3Stream* stream, int16_t* out, int64_t frames)
{
    if (!stream->decoder) return -1;
    int64_t filled = 0;
    while (filled < frames) {
        size_t done = 0;
        int rc = mpg123_read(stream->decoder, (unsigned char*)(out + filled * MUSIC_CHANNELS),
                             (size_t)(frames - filled) * MUSIC_FRAME_BYTES, &done);
        filled += (int64_t)(done / MUSIC_FRAME_BYTES);
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) continue;
        if (rc == MPG123_DONE) break;
        return filled > 0 ? filled : -1;   // a broken frame ends what can be played
    }
    return filled;
}

void mp3_stream_close(Mp3Stream* stream)
{
    if (stream->decoder) mpg123_delete(stream->decoder);
    stream->decoder = nullptr;
}

// Offline runs read the samples of a range: a seek then a sequential read is exact
// (the decoder refills its reservoir after the seek), and whatever lies past the
// song's end is silence, so a range always has the length it was asked for.
int mp3_stream_read_range(Mp3Stream* stream, int64_t first, int64_t frames, int16_t* out)
{
    if (!stream->decoder || frames < 0) return 0;
    int64_t silent_before = first < 0 ? (-first < frames ? -first : frames) : 0;
    std::memset(out, 0, (size_t)silent_before * MUSIC_FRAME_BYTES);
    int64_t from = first + silent_before;
    int64_t wanted = frames - silent_before;
    int64_t got = 0;
    if (wanted > 0 && from < stream->length_frames) {
        if (!mp3_stream_seek(stream, from)) return 0;
        got = mp3_stream_read(stream, out + silent_before * MUSIC_CHANNELS, wanted);
        if (got < 0) return 0;
    }
    std::memset(out + (silent_before + got) * MUSIC_CHANNELS, 0, (size_t)(wanted - got) * MUSIC_FRAME_BYTES);
    return 1;
}

int64_t soundtrack_length_frames(const char* path, char* error, size_t error_size)
{
    long size = 0;
    int opened = 0;
    uint8_t* data = read_whole_file(data_file(path).c_str(), &size, &opened);
    if (!data) {
        copy_reason(error, error_size, opened ? "cannot be read" : unreadable_reason().c_str());
        return 0;
    }
    Mp3Stream stream;
    int64_t length = mp3_stream_open(&stream, data, (size_t)size, error, error_size) ? stream.length_frames : 0;
    mp3_stream_close(&stream);
    std::free(data);
    return length;
}
