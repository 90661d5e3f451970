// The whole program as a script would run it: the song ends the run by itself,
// a looping song does not, and --until stops it early.
#include "music/music.h"
#include "music/song_clock.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float BPM = 130.0f;
constexpr int ENDING_SECONDS = 11;   // the song's last sound, before the silence its fade ends in
const std::string SOUNDTRACK = std::string(DRIFTGLOW_BUILD_DIR) + "/data/driftglow_v09.mp3";

struct TimedRun {
    ProcessResult result;
    double seconds;
};

TimedRun run_headless(std::vector<std::string> args, double timeout)
{
    args.insert(args.begin(), {DRIFTGLOW_BINARY, "--headless", "--no-dialog"});
    auto start = std::chrono::steady_clock::now();
    ProcessResult result = run_process(args, {"SDL_AUDIODRIVER=dummy"}, timeout, DRIFTGLOW_BUILD_DIR);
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

// The sound of a run as the test hears it: SDL's disk driver writes every buffer
// the run hands its device into a named pipe that the test drains, so the run
// never plays further than the test has listened, whatever the machine's speed.
struct HeardRun {
    ProcessResult result;
    std::vector<int16_t> heard;   // interleaved stereo, as handed to the device
};

// Runs the production in a window on `server` from `start` (patterns). Once the
// test has heard `enough_frames` the run gets SIGTERM; a run that ends by itself
// before then is heard to its end.
HeardRun run_heard(const XvfbServer* server, const std::filesystem::path& dir, const std::string& start, int loop,
                   int64_t enough_frames)
{
    std::filesystem::path sound = dir / "sound.pcm", enough = dir / "enough";
    std::filesystem::remove(enough);
    if (mkfifo(sound.c_str(), 0600) != 0 && errno != EEXIST) return {};
    std::vector<std::string> env = xvfb_client_env(server);
    env.insert(env.end(), {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()});
    std::vector<std::string> args = {"--no-dialog", "--windowed", "--size", "320x180", "--start", start};
    if (loop) args.push_back("--loop");

    HeardRun run;
    std::atomic<int> finished{0};
    std::thread listener([&] {
        // Opened without waiting, so that a run which fails before it opens its
        // device does not leave the test waiting here.
        int fd = open(sound.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return;
        std::vector<uint8_t> bytes;
        int writer_seen = 0;
        for (;;) {
            pollfd pfd = {fd, POLLIN, 0};
            poll(&pfd, 1, 20);
            uint8_t buffer[65536];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                writer_seen = 1;
                bytes.insert(bytes.end(), buffer, buffer + n);
                if ((int64_t)(bytes.size() / MUSIC_FRAME_BYTES) >= enough_frames && !std::filesystem::exists(enough))
                    std::ofstream(enough.string()) << "heard\n";
            }
            // End of file: the run closed its device; before it first opens it, a
            // pipe without writer reads as end of file too.
            if (n == 0 && (writer_seen || finished)) break;
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        close(fd);
        run.heard.resize(bytes.size() / sizeof(int16_t));
        std::memcpy(run.heard.data(), bytes.data(), run.heard.size() * sizeof(int16_t));
    });
    SignalPoint point;
    point.grown_file = enough.string();
    run.result = run_driftglow_signalled(args, env, 300.0, point, SIGTERM);
    finished = 1;
    listener.join();
    return run;
}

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

class MusicHeard : public FolderTest {};

// From just before the song's last sound: without --loop the run ends by itself
// and what follows the song's last sample is silence; with it, the song's opening
// follows, and the run goes on until it is told to stop.
TEST_F(MusicHeard, LoopingSongWrapsInsteadOfEndingTheRun)
{
    long size = 0;
    uint8_t* file = load_file(SOUNDTRACK.c_str(), &size);
    ASSERT_NE(file, nullptr);
    Mp3Stream stream;
    char error[256];
    ASSERT_TRUE(mp3_stream_open(&stream, file, (size_t)size, error, sizeof error)) << error;
    int64_t length = stream.length_frames;
    // Tenths of a second of the song: the last sound before the fade's silence
    // (eleven seconds before the end), which every run from near the end plays,
    // and from its second second, which a wrapped run plays a second after the end
    // and a run without --loop never hands over.
    std::vector<int16_t> ending((size_t)MUSIC_RATE / 10 * MUSIC_CHANNELS), opening(ending.size());
    ASSERT_TRUE(mp3_stream_read_range(&stream, length - ENDING_SECONDS * MUSIC_RATE, MUSIC_RATE / 10, ending.data()));
    ASSERT_TRUE(mp3_stream_read_range(&stream, MUSIC_RATE, MUSIC_RATE / 10, opening.data()));
    mp3_stream_close(&stream);
    std::free(file);
    auto loud = [](const std::vector<int16_t>& pcm) { return std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return v > 256 || v < -256; }); };
    ASSERT_TRUE(loud(ending) && loud(opening)) << "a stretch the test looks for is silent: it would prove nothing";

    float start = position_from_ms((length / (double)MUSIC_RATE - ENDING_SECONDS - 0.5) * 1000.0, BPM);
    int64_t left = length - (int64_t)(ms_for_pattern(start, BPM) / 1000.0 * MUSIC_RATE);
    ASSERT_GT(left, MUSIC_RATE);
    XvfbServer server;
    ASSERT_TRUE(xvfb_start(&server, 640, 480));
    for (int loop : {0, 1}) {
        SCOPED_TRACE(loop ? "--loop" : "without --loop");
        HeardRun run = run_heard(&server, dir, pattern_arg(start), loop, left + 2 * MUSIC_RATE);
        EXPECT_FALSE(run.result.timed_out);
        EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
        // The device plays silence while the run loads, so the song's stretches
        // are found by their samples, not by their place.
        auto end_heard = std::search(run.heard.begin(), run.heard.end(), ending.begin(), ending.end());
        auto found = std::search(run.heard.begin(), run.heard.end(), opening.begin(), opening.end());
        ASSERT_NE(end_heard, run.heard.end()) << "the song's last second was not played";
        if (loop) {
            EXPECT_TRUE(run.result.signalled) << "the looping run ended on its own: " << run.result.err;
            ASSERT_NE(found, run.heard.end()) << "the song's opening never followed its end";
            // From the last sound to the end, then a second into the song.
            EXPECT_EQ((found - end_heard) / MUSIC_CHANNELS, (ENDING_SECONDS + 1) * MUSIC_RATE);
        } else {
            EXPECT_EQ(found, run.heard.end()) << "the song started again without --loop";
        }
    }
    xvfb_stop(&server);
}

TEST(MusicRun, UntilEndsTheRunAtThatPosition)
{
    // From pattern 10 the song has minutes to go; the time limit is far shorter.
    TimedRun run = run_headless({"--start", "10", "--until", "10.2"}, 90.0);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
}

}  // namespace
