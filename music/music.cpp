// The soundtrack stream: the MP3 lives in memory, libmpg123 decodes it through a
// reader of our own (so seeks are exact and the length is known before the first
// note), and an SDL audio device plays it. The song clock is derived from the
// samples the device has actually taken, never from a system timer, so picture
// and sound cannot drift apart.
//
// Two threads meet here. The SDL audio thread runs fill_audio with the device lock
// held; the main thread takes the same lock before it reads or changes anything in
// `device_shared`. Besides that the callback only reads `device_latency`, written
// before the device first runs, and raises quit_requests, which is atomic.
#include "music/music.h"

#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/report.h"

#include <SDL.h>
#include <mpg123.h>

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
// Layer III frames decoded and thrown away after each seek: the bit reservoir and
// the overlap of the previous frame must be filled again before samples are exact.
static constexpr long MUSIC_PREFRAMES = 8;
static constexpr int MUSIC_FRAME_BYTES = MUSIC_CHANNELS * (int)sizeof(int16_t);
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

// Everything the audio callback reads or writes (guarded by the device lock).
struct DeviceShared {
    Mp3Stream stream;        // the decoder and the in-memory file
    int loop;                // 1: wrap to the beginning at the end
    int mute;                // 1: decode as usual but hand silence to the device
    int64_t handed;          // frames handed to the device since the last seek
    int64_t ended_at;        // value of `handed` where the stream ended, -1 while it plays
    Uint64 last_callback;    // performance counter when the last callback finished, 0 before any
    int end_reported;        // 1 once the end of the stream has raised its quit request
};

struct MusicConfig {
    int mute;                // --mute
    int headless;            // --headless: the dummy driver, never a real device
    int av_offset_ms;        // the picture shows what was heard this long ago
    float start_pattern;     // --start, 0 when not given
    float until_pattern;     // --until, negative when not given
};

// ---------------------------------------------------------------- globals
// The song clock's public state (main thread).
float frozen_position = 0.0f;

// Set by main before the music starts.
static MusicConfig music_config = {0, 0, 0, 0.0f, -1.0f};

// Per run: the device and the soundtrack buffer (kept until the process ends).
static SDL_AudioDeviceID music_device = 0;
static int device_latency = 0;        // frames queued but not yet heard when a callback returns; set before the device runs
static int music_channel = -1;        // -1 until the stream is started, so a second start plays nothing
static uint8_t* soundtrack = nullptr;

// Shared with the audio thread, under the device lock.
static DeviceShared device_shared = {};

// The clock as the main thread keeps it between seeks.
static double clock_start_ms = 0.0;      // stream time of the last seek
static double clock_last_heard = 0.0;    // frames heard since then at the last reading: never goes back
static double stream_length_ms = 0.0;    // exact length of the open stream
static int stream_loops = 0;             // copy of device_shared.loop for the main thread
static int until_reported = 0;           // --until raises one quit request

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

static void lock_device()
{
    if (music_device) SDL_LockAudioDevice(music_device);
}

static void unlock_device()
{
    if (music_device) SDL_UnlockAudioDevice(music_device);
}

// Audio thread. Decodes into the device buffer, wrapping or ending at the end.
static int64_t decode_into(int16_t* pcm, int64_t frames)
{
    DeviceShared* shared = &device_shared;
    int64_t filled = 0;
    int wrapped_without_progress = 0;
    while (filled < frames && shared->ended_at < 0) {
        int64_t got = shared->stream.decoder ? mp3_stream_read(&shared->stream, pcm + filled * MUSIC_CHANNELS, frames - filled) : -1;
        if (got > 0) {
            filled += got;
            wrapped_without_progress = 0;
            continue;
        }
        // A looping stream starts again at its first sample; an empty or broken one
        // must not spin here, so it ends like a stream without loop.
        if (got == 0 && shared->loop && !wrapped_without_progress && mp3_stream_seek(&shared->stream, 0)) {
            wrapped_without_progress = 1;
            continue;
        }
        shared->ended_at = shared->handed + filled;
    }
    return filled;
}

// Audio thread; SDL holds the device lock while this runs.
static void fill_audio(void* userdata, Uint8* out, int bytes)
{
    DeviceShared* shared = &device_shared;
    int64_t frames = bytes / MUSIC_FRAME_BYTES;
    int16_t* pcm = (int16_t*)out;
    int64_t filled = decode_into(pcm, frames);
    if (shared->mute) filled = 0;
    std::memset(pcm + filled * MUSIC_CHANNELS, 0, (size_t)(bytes - filled * MUSIC_FRAME_BYTES));
    shared->handed += frames;
    shared->last_callback = SDL_GetPerformanceCounter();
    // The end is announced once it has been heard, not when the decoder reaches it.
    // A looping stream only ends here when it cannot start again (a broken file).
    if (shared->ended_at >= 0 && !shared->end_reported && shared->handed - device_latency >= shared->ended_at) {
        shared->end_reported = 1;
        request_quit();
    }
}

static int open_device(int use_dummy, char* reason, size_t reason_size)
{
    if (use_dummy) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    int ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (use_dummy) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!ok) {
        copy_reason(reason, reason_size, SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want = {};
    want.freq = MUSIC_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = MUSIC_CHANNELS;
    want.samples = MUSIC_DEVICE_FRAMES;
    want.callback = fill_audio;
    SDL_AudioSpec have = {};
    // No changes allowed: SDL converts, so the callback always speaks 44100 Hz stereo.
    music_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!music_device) {
        copy_reason(reason, reason_size, SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    // SDL does not tell the latency. A device that merely counts samples plays a
    // buffer right after handing it over; the sound-card back ends keep one more
    // buffer queued while the callback fills the next. --av-offset covers the rest.
    const char* driver = SDL_GetCurrentAudioDriver();
    int counting_only = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
    device_latency = have.samples * (counting_only ? 1 : 2);
    return 1;
}

static void check_until(float position)
{
    if (music_config.until_pattern < 0.0f || until_reported) return;
    if (position >= music_config.until_pattern) {
        until_reported = 1;
        request_quit();
    }
}

// ---------------------------------------------------------------- public functions: decoder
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
        copy_reason(error, error_size, opened ? "cannot be read" : std::strerror(errno));
        return 0;
    }
    Mp3Stream stream;
    int64_t length = mp3_stream_open(&stream, data, (size_t)size, error, error_size) ? stream.length_frames : 0;
    mp3_stream_close(&stream);
    std::free(data);
    return length;
}

// ---------------------------------------------------------------- public functions: stream and clock
void music_configure(int mute, int headless, int av_offset_ms, float start_pattern, float until_pattern)
{
    music_config = MusicConfig{mute, headless, av_offset_ms, start_pattern, until_pattern};
}

void music_init()
{
    if (music_device) return;   // already open: the stream is started only once
    SDL_version linked;
    SDL_GetVersion(&linked);
    // The device lock and the driver hint need SDL 2.0.22 or newer.
    if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) < SDL_VERSIONNUM(2, 0, 22))
        fatal_error("SDL: Wrong DLL version!");
    char reason[512] = "";
    int ok = open_device(music_config.headless, reason, sizeof reason);
    // Muted runs need no loudspeaker, only a device that consumes samples in time.
    if (!ok && music_config.mute && !music_config.headless) ok = open_device(1, reason, sizeof reason);
    if (!ok) fatal_errorf("SDL audio init fails: %s", reason);
}

void music_start(const char* path, int loop)
{
    music_init();
    long size = 0;
    std::string file = data_file(path);
    uint8_t* data = load_file(file.c_str(), &size);
    char reason[512] = "";
    lock_device();
    mp3_stream_close(&device_shared.stream);
    int opened = data ? mp3_stream_open(&device_shared.stream, data, (size_t)size, reason, sizeof reason) : 0;
    device_shared.loop = loop ? 1 : 0;
    device_shared.mute = music_config.mute ? 1 : 0;
    device_shared.handed = 0;
    device_shared.ended_at = -1;
    device_shared.last_callback = 0;
    device_shared.end_reported = 0;
    unlock_device();
    std::free(soundtrack);   // only a second run in one process replaces it
    soundtrack = data;
    stream_length_ms = device_shared.stream.length_frames * 1000.0 / MUSIC_RATE;
    stream_loops = device_shared.loop;
    clock_start_ms = 0.0;
    clock_last_heard = 0.0;
    until_reported = 0;
    frozen_position = 0.0f;
    if (data && !opened) fatal_errorf("cannot decode %s: %s", file.c_str(), reason);
    if (music_channel >= 0) return;
    if (music_config.start_pattern > 0.0f) seek_pattern(music_config.start_pattern);
    music_channel = 0;
    if (music_device) SDL_PauseAudioDevice(music_device, 0);
}

void music_stop()
{
    // Closing waits for the audio thread, so the decoder can go afterwards.
    if (music_device) SDL_CloseAudioDevice(music_device);
    if (music_device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    music_device = 0;
    mp3_stream_close(&device_shared.stream);
    music_channel = -1;
}

void music_read_clock(ClockReading* reading)
{
    lock_device();
    Uint64 now = SDL_GetPerformanceCounter();
    Uint64 since = device_shared.last_callback ? now - device_shared.last_callback : 0;
    ClockSample sample = {device_shared.handed, device_latency, (double)since / (double)SDL_GetPerformanceFrequency(), MUSIC_RATE};
    unlock_device();
    double heard = clock_heard_frames(&sample);
    // Callbacks come a little early or late; the picture must never step back
    // between two seeks because of that.
    if (heard < clock_last_heard) heard = clock_last_heard;
    clock_last_heard = heard;
    reading->heard_ms = clock_stream_ms(clock_start_ms, heard, MUSIC_RATE, stream_length_ms, stream_loops);
    reading->frames_handed = sample.samples_handed;
    int64_t consumed = sample.samples_handed - sample.latency_samples;
    reading->frames_consumed = consumed > 0 ? consumed : 0;
}

float song_position()
{
    if (frozen_position != 0.0f) {
        // Held: the picture stands still at about ten frames a second while the
        // sound replays the short stretch after the held position.
        SDL_Delay(100);
        seek_pattern(frozen_position);
        check_until(frozen_position);
        return frozen_position;
    }
    ClockReading reading;
    music_read_clock(&reading);
    double ms = reading.heard_ms - music_config.av_offset_ms;
    if (ms < 0.0) ms = 0.0;
    float position = position_from_ms(ms, SONG_BPM);
    check_until(position);
    return position;
}

void seek_pattern(float pattern) { seek_milliseconds(ms_for_pattern(pattern, SONG_BPM)); }

void seek_milliseconds(int ms)
{
    // Before the beginning is the beginning; past the end ends the stream as the
    // end of the song does (or wraps, when looping).
    double target_ms = ms > 0 ? (double)ms : 0.0;
    if (stream_length_ms > 0.0 && target_ms > stream_length_ms) target_ms = stream_length_ms;
    lock_device();
    Mp3Stream* stream = &device_shared.stream;
    int64_t frame = (int64_t)(target_ms * MUSIC_RATE / 1000.0);
    if (frame > stream->length_frames) frame = stream->length_frames;
    mp3_stream_seek(stream, frame);
    device_shared.handed = 0;
    device_shared.ended_at = -1;
    unlock_device();
    clock_start_ms = target_ms;
    clock_last_heard = 0.0;
}

int music_length_ms() { return (int)stream_length_ms; }

void music_set_paused(int paused)
{
    if (music_device) SDL_PauseAudioDevice(music_device, paused ? 1 : 0);
}
