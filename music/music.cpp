// The sound device and the song clock: an SDL audio device plays the soundtrack
// stream (music/mp3_stream.h), and the song clock is derived from the samples the
// device has actually taken, never from a system timer, so picture and sound
// cannot drift apart.
//
// Two threads meet here. The SDL audio thread runs fill_audio with the device lock
// held; the main thread takes the same lock before it reads or changes anything in
// `music.shared`. Besides that the callback only reads `music.device_latency`,
// written before the device first runs, and raises quit_requests, which is atomic.
#include "music/music.h"

#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/report.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- records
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

// The device, the soundtrack it plays and the clock, as the main thread keeps them.
struct MusicState {
    MusicConfig config;              // set by main before the music starts
    SDL_AudioDeviceID device;        // 0 while no device is open
    int device_latency;              // frames queued but not yet heard when a callback returns; set before the device runs
    int channel;                     // -1 until the stream is started, so a second start plays nothing
    uint8_t* soundtrack;             // the file the stream decodes, kept until the process ends
    DeviceShared shared;             // shared with the audio thread, under the device lock
    double clock_start_ms;           // stream time of the last seek
    double clock_last_heard;         // frames heard since then at the last reading: never goes back
    double stream_length_ms;         // exact length of the open stream
    int stream_loops;                // copy of shared.loop for the main thread
    int until_reported;              // --until raises one quit request
    float held_position;             // 0 while the clock runs, else the held position
};

// ---------------------------------------------------------------- globals (per run)
static MusicState music = {{0, 0, 0, 0.0f, -1.0f}, 0, 0, -1, nullptr, {}, 0.0, 0.0, 0.0, 0, 0, 0.0f};

// ---------------------------------------------------------------- internal helpers
static void copy_sdl_error(char* reason, size_t reason_size)
{
    if (reason && reason_size) std::snprintf(reason, reason_size, "%s", SDL_GetError());
}

static void lock_device()
{
    if (music.device) SDL_LockAudioDevice(music.device);
}

static void unlock_device()
{
    if (music.device) SDL_UnlockAudioDevice(music.device);
}

// Audio thread. Decodes into the device buffer, wrapping or ending at the end.
static int64_t decode_into(int16_t* pcm, int64_t frames)
{
    DeviceShared* shared = &music.shared;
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
    DeviceShared* shared = &music.shared;
    int64_t frames = bytes / MUSIC_FRAME_BYTES;
    int16_t* pcm = (int16_t*)out;
    int64_t filled = decode_into(pcm, frames);
    if (shared->mute) filled = 0;
    std::memset(pcm + filled * MUSIC_CHANNELS, 0, (size_t)(bytes - filled * MUSIC_FRAME_BYTES));
    shared->handed += frames;
    shared->last_callback = SDL_GetPerformanceCounter();
    // The end is announced once it has been heard, not when the decoder reaches it.
    // A looping stream only ends here when it cannot start again (a broken file).
    if (shared->ended_at >= 0 && !shared->end_reported && shared->handed - music.device_latency >= shared->ended_at) {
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
        copy_sdl_error(reason, reason_size);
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
    music.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!music.device) {
        copy_sdl_error(reason, reason_size);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    // SDL does not tell the latency. A device that merely counts samples plays a
    // buffer right after handing it over; the sound-card back ends keep one more
    // buffer queued while the callback fills the next. --av-offset covers the rest.
    const char* driver = SDL_GetCurrentAudioDriver();
    int counting_only = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
    music.device_latency = have.samples * (counting_only ? 1 : 2);
    return 1;
}

static void check_until(float position)
{
    if (music.config.until_pattern < 0.0f || music.until_reported) return;
    if (position >= music.config.until_pattern) {
        music.until_reported = 1;
        request_quit();
    }
}

// ---------------------------------------------------------------- public functions
void music_configure(int mute, int headless, int av_offset_ms, float start_pattern, float until_pattern)
{
    music.config = MusicConfig{mute, headless, av_offset_ms, start_pattern, until_pattern};
}

void music_init()
{
    if (music.device) return;   // already open: the stream is started only once
    SDL_version linked;
    SDL_GetVersion(&linked);
    // The device lock and the driver hint need SDL 2.0.22 or newer.
    if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) < SDL_VERSIONNUM(2, 0, 22))
        fatal_error("SDL: Wrong DLL version!");
    char reason[512] = "";
    int ok = open_device(music.config.headless, reason, sizeof reason);
    // Muted runs need no loudspeaker, only a device that consumes samples in time.
    if (!ok && music.config.mute && !music.config.headless) ok = open_device(1, reason, sizeof reason);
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
    mp3_stream_close(&music.shared.stream);
    int opened = data ? mp3_stream_open(&music.shared.stream, data, (size_t)size, reason, sizeof reason) : 0;
    music.shared.loop = loop ? 1 : 0;
    music.shared.mute = music.config.mute ? 1 : 0;
    music.shared.handed = 0;
    music.shared.ended_at = -1;
    music.shared.last_callback = 0;
    music.shared.end_reported = 0;
    unlock_device();
    std::free(music.soundtrack);   // only a second run in one process replaces it
    music.soundtrack = data;
    music.stream_length_ms = music.shared.stream.length_frames * 1000.0 / MUSIC_RATE;
    music.stream_loops = music.shared.loop;
    music.clock_start_ms = 0.0;
    music.clock_last_heard = 0.0;
    music.until_reported = 0;
    music.held_position = 0.0f;
    if (data && !opened) fatal_errorf("cannot decode %s: %s", file.c_str(), reason);
    if (music.channel >= 0) return;
    if (music.config.start_pattern > 0.0f) seek_pattern(music.config.start_pattern);
    music.channel = 0;
    if (music.device) SDL_PauseAudioDevice(music.device, 0);
}

void music_stop()
{
    // Closing waits for the audio thread, so the decoder can go afterwards.
    if (music.device) SDL_CloseAudioDevice(music.device);
    if (music.device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    music.device = 0;
    mp3_stream_close(&music.shared.stream);
    music.channel = -1;
}

void music_read_clock(ClockReading* reading)
{
    lock_device();
    Uint64 now = SDL_GetPerformanceCounter();
    Uint64 since = music.shared.last_callback ? now - music.shared.last_callback : 0;
    ClockSample sample = {music.shared.handed, music.device_latency, (double)since / (double)SDL_GetPerformanceFrequency(), MUSIC_RATE};
    unlock_device();
    double heard = clock_heard_frames(&sample);
    // Callbacks come a little early or late; the picture must never step back
    // between two seeks because of that.
    if (heard < music.clock_last_heard) heard = music.clock_last_heard;
    music.clock_last_heard = heard;
    reading->heard_ms = clock_stream_ms(music.clock_start_ms, heard, MUSIC_RATE, music.stream_length_ms, music.stream_loops);
    reading->frames_handed = sample.samples_handed;
    int64_t consumed = sample.samples_handed - sample.latency_samples;
    reading->frames_consumed = consumed > 0 ? consumed : 0;
}

float song_position()
{
    if (music.held_position != 0.0f) {
        // Held: the picture stands still at about ten frames a second while the
        // sound replays the short stretch after the held position.
        SDL_Delay(100);
        seek_pattern(music.held_position);
        check_until(music.held_position);
        return music.held_position;
    }
    ClockReading reading;
    music_read_clock(&reading);
    double ms = reading.heard_ms - music.config.av_offset_ms;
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
    if (music.stream_length_ms > 0.0 && target_ms > music.stream_length_ms) target_ms = music.stream_length_ms;
    lock_device();
    Mp3Stream* stream = &music.shared.stream;
    int64_t frame = (int64_t)(target_ms * MUSIC_RATE / 1000.0);
    if (frame > stream->length_frames) frame = stream->length_frames;
    mp3_stream_seek(stream, frame);
    music.shared.handed = 0;
    music.shared.ended_at = -1;
    unlock_device();
    music.clock_start_ms = target_ms;
    music.clock_last_heard = 0.0;
}

int music_length_ms() { return (int)music.stream_length_ms; }

float music_held_position() { return music.held_position; }

void music_hold(float pattern) { music.held_position = pattern; }

void music_set_paused(int paused)
{
    if (music.device) SDL_PauseAudioDevice(music.device, paused ? 1 : 0);
}
