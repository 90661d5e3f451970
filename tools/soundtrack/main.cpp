// make_soundtrack: renders the production's music from code and writes it as
// an MP3. The same sources always give the same bytes: no clock, no threads,
// and every random choice comes from fixed seeds.
//
//   make_soundtrack OUT.mp3 [--patterns N]
//
// --patterns renders only the first N patterns (a quick render for checks).
#include "arrangement.h"
#include "dsp.h"
#include "encode.h"
#include "instruments.h"
#include "mixdown.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static const double FADE_START_PATTERN = 63.0;   // the picture fades to black over 63..65
static const double FADE_END_PATTERN = 65.0;

// ---------------------------------------------------------------- internal helpers
static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static int usage()
{
    std::fprintf(stderr, "usage: make_soundtrack OUT.mp3 [--patterns N]   (0 < N <= %g)\n", SONG_PATTERNS);
    return 2;
}

// ---------------------------------------------------------------- entry point
int main(int argc, char** argv)
{
    double patterns = SONG_PATTERNS;
    if (argc != 2 && argc != 4) return usage();
    if (argc == 4) {
        char* end = nullptr;
        patterns = std::strtod(argv[3], &end);
        if (std::strcmp(argv[2], "--patterns") != 0 || *end != '\0' || !(patterns > 0.0 && patterns <= SONG_PATTERNS))
            return usage();
    }
    auto start = std::chrono::steady_clock::now();

    Song song;
    compose_song(&song, patterns);
    Bus bus;
    size_t frames = (size_t)std::llround(beat_seconds(pattern_beat(patterns)) * SAMPLE_RATE);
    bus_init(&bus, frames);
    play_song(&song, &bus);
    double t_play = seconds_since(start);

    Stereo mix;
    mix_bus(&bus, &mix, beat_seconds(pattern_beat(FADE_START_PATTERN)), beat_seconds(pattern_beat(FADE_END_PATTERN)));
    MasterReport report = master(&mix, TARGET_LUFS, CEILING_DBTP);
    double t_master = seconds_since(start);

    std::vector<unsigned char> mp3;
    if (encode_mp3(mix, &mp3) != 0) {
        std::fprintf(stderr, "make_soundtrack: the MP3 encoder failed\n");
        return 1;
    }
    if (write_file_atomic(argv[1], mp3) != 0) {
        std::fprintf(stderr, "make_soundtrack: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("soundtrack: %zu notes, %.1f s, %.2f LUFS, true peak %.2f dBTP, gain %+.1f dB, limiter %.1f dB\n",
                song.events.size(), (double)frames / SAMPLE_RATE, report.loudness, report.true_peak_db,
                report.gain_db, report.max_reduction_db);
    std::printf("soundtrack: played in %.1f s, mastered by %.1f s, encoded by %.1f s\n", t_play, t_master, seconds_since(start));
    return 0;
}
