// MP3 fixtures encoded with libmp3lame when a test asks for them.
#include "support/mp3_fixture.h"

#include <lame/lame.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Synthesises a repeatable PCM signal, encodes it in memory with LAME and writes the bytes to a
// temporary folder shared by a test process and its children. The encoder takes its samples from
// the signal generator at this one rate, and the file functions all get their paths through the
// folder function, which picks or creates the folder on first use. The process that chose the
// folder name removes the folder at exit, while a process that found the name in its environment
// only uses it.
static constexpr int FIXTURE_RATE = 44100;

static std::vector<int16_t> test_signal(int frames, int channels)
{
    std::vector<int16_t> pcm((size_t)frames * channels);
    // The fixed seed makes each call return the same samples; the generator runs on across
    // channels, so each gets its own hiss.
    uint32_t noise = 1;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / FIXTURE_RATE;
        for (int c = 0; c < channels; c++) {
            noise = noise * 69069u + 1u;
            // The pitch is the derivative of the phase, 220 * (c + 1) + 180 * t Hz: the first
            // channel starts at 220 Hz and reaches 400 Hz after one second.
            double sweep = std::sin(2.0 * M_PI * (220.0 * (c + 1) + 90.0 * t) * t);
            double hiss = ((double)(noise >> 16) / 65536.0 - 0.5) * 0.2;
            // The sweep peaks at 0.5 and the hiss at 0.1, so the largest sample is about 0.6 * 0.8
            // * 32767 = 15728, well inside 16 bits.
            pcm[(size_t)i * channels + c] = (int16_t)std::lround((0.5 * sweep + hiss) * 32767.0 * 0.8);
        }
    }
    return pcm;
}

static std::string fixture_folder;   // empty until the first file is written
static pid_t fixture_owner = 0;      // the process that made the folder and removes it

static void remove_fixture_dir()
{
    std::error_code ignored;
    // A forked child inherits this exit handler as well as the owner's id; comparing process ids
    // keeps it from deleting the folder under its parent.
    if (getpid() == fixture_owner) std::filesystem::remove_all(fixture_folder, ignored);
}

// Death-test children inherit the folder through the environment: they end with
// _Exit, so a folder of their own would never be removed.
static std::string fixture_dir()
{
    if (fixture_folder.empty()) {
        const char* inherited = std::getenv("DRIFTGLOW_FIXTURE_DIR");
        if (inherited && *inherited) {
            fixture_folder = inherited;
        } else {
            fixture_owner = getpid();
            fixture_folder = (std::filesystem::temp_directory_path() / ("driftglow_fixtures_" + std::to_string(fixture_owner))).string();
            setenv("DRIFTGLOW_FIXTURE_DIR", fixture_folder.c_str(), 1);
            std::atexit(remove_fixture_dir);
        }
    }
    std::filesystem::create_directories(fixture_folder);
    return fixture_folder;
}

std::vector<uint8_t> mp3_fixture_encode(double seconds, int channels, int kbps)
{
    int frames = (int)std::lround(seconds * FIXTURE_RATE);
    std::vector<int16_t> pcm = test_signal(frames, channels);
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, FIXTURE_RATE);
    lame_set_out_samplerate(gf, FIXTURE_RATE);
    lame_set_num_channels(gf, channels);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    if (kbps > 0) {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, kbps);
    } else {
        lame_set_VBR(gf, vbr_mtrh);
        lame_set_VBR_quality(gf, 4.0f);
    }
    lame_set_quality(gf, 7);
    lame_set_bWriteVbrTag(gf, 1);   // the Info frame carries the encoder delay and padding
    lame_set_write_id3tag_automatic(gf, 0);
    lame_init_params(gf);

    // LAME's worst case for one call is 1.25 bytes per frame plus 7200; the extra 16384 leave room
    // for the flush. One second gives 62325 + 16384 = 78709 bytes.
    std::vector<uint8_t> out((size_t)(1.25 * frames + 7200) + 16384);
    int used = channels == 2
        ? lame_encode_buffer_interleaved(gf, pcm.data(), frames, out.data(), (int)out.size())
        : lame_encode_buffer(gf, pcm.data(), pcm.data(), frames, out.data(), (int)out.size());
    // A negative count is an error code; as 0 it keeps the flush below writing inside the buffer.
    if (used < 0) used = 0;
    int flushed = lame_encode_flush(gf, out.data() + used, (int)out.size() - used);
    out.resize((size_t)used + (flushed > 0 ? flushed : 0));
    // The first frame was written as a placeholder for the tag; fill it in now.
    unsigned char tag[4096];
    // Asked for only after the flush, when the totals the tag records are final. A size larger
    // than the output is not copied.
    size_t tag_size = lame_get_lametag_frame(gf, tag, sizeof tag);
    if (tag_size > 0 && tag_size <= out.size()) std::copy(tag, tag + tag_size, out.begin());
    lame_close(gf);
    return out;
}

std::string fixture_file_path(const std::string& name) { return fixture_dir() + "/" + name; }

std::string fixture_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = fixture_file_path(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        // An empty vector still leaves an empty file, since opening it has already created or
        // truncated it.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::string mp3_fixture_file(const std::string& name, double seconds, int channels, int kbps)
{
    return fixture_bytes_file(name, mp3_fixture_encode(seconds, channels, kbps));
}
