// The whole program, headless, as a script would run it: the song ends the run
// by itself, a looping song does not, and --until stops it early.
#include "music/music.h"
#include "music/song_clock.h"
#include "platform/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr float BPM = 130.0f;
const std::string SOUNDTRACK = std::string(DRIFTGLOW_BUILD_DIR) + "/data/driftglow_v09.mp3";

struct TimedRun {
    ProcessResult result;
    double seconds;
};

TimedRun run_headless(std::vector<std::string> args, double timeout, double signal_after = 0.0)
{
    args.insert(args.begin(), {DRIFTGLOW_BINARY, "--headless", "--no-dialog"});
    auto start = std::chrono::steady_clock::now();
    ProcessResult result = run_process(args, {"SDL_AUDIODRIVER=dummy"}, timeout, DRIFTGLOW_BUILD_DIR, signal_after, 15);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return TimedRun{result, seconds};
}

double song_seconds()
{
    long size = 0;
    uint8_t* bytes = load_file(SOUNDTRACK.c_str(), &size);
    Mp3Stream stream;
    char error[256];
    double seconds = mp3_stream_open(&stream, bytes, (size_t)size, error, sizeof error) ? stream.length_frames / (double)MUSIC_RATE : 0.0;
    mp3_stream_close(&stream);
    std::free(bytes);
    return seconds;
}

std::string pattern_arg(double pattern) { return std::to_string(pattern); }

TEST(MusicRun, SongPlaysToItsEndAndTheRunExitsByItself)
{
    double length = song_seconds();
    ASSERT_GT(length, 0.0) << "the soundtrack did not decode";
    double start_s = ms_for_pattern(64.0f, BPM) / 1000.0;
    ASSERT_GT(length, start_s) << "the song is shorter than 64 patterns";
    TimedRun run = run_headless({"--start", "64"}, 120.0 + length - start_s);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    // It played what was left of the song (the dummy device runs at most a few percent fast).
    EXPECT_GT(run.seconds, (length - start_s) * 0.95);
}

TEST(MusicRun, LoopingSongWrapsInsteadOfEndingTheRun)
{
    double length = song_seconds();
    ASSERT_GT(length, 2.0);
    // About a second and a half before the end.
    std::string near_end = pattern_arg(position_from_ms((length - 1.5) * 1000.0, BPM));
    TimedRun once = run_headless({"--start", near_end}, 120.0);
    ASSERT_EQ(once.result.exit_status, 0) << once.result.err;
    ASSERT_FALSE(once.result.timed_out);

    // The same run with --loop gets well past the moment the other one ended,
    // and only ends because it is told to.
    double signal_at = once.seconds + 4.0;
    TimedRun looped = run_headless({"--start", near_end, "--loop"}, signal_at + 60.0, signal_at);
    EXPECT_FALSE(looped.result.timed_out);
    EXPECT_GE(looped.seconds, signal_at - 0.05) << "the looping run ended on its own: " << looped.result.err;
    EXPECT_TRUE(looped.result.exit_status == 0 || looped.result.exit_status == 128 + 15) << looped.result.err;
}

TEST(MusicRun, UntilEndsTheRunAtThatPosition)
{
    // From pattern 10 the song has minutes to go; the time limit is far shorter.
    TimedRun run = run_headless({"--start", "10", "--until", "10.2"}, 90.0);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
}

}  // namespace
