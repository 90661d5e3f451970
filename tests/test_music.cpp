// The soundtrack stream: exact decoding after seeks, broken files, the file
// helpers, and the clock on a real SDL device (the dummy driver, which consumes
// samples like a sound card but plays nothing).
#include "core/run_state.h"
#include "music/music.h"
#include "music/song_clock.h"
#include "platform/files.h"
#include "platform/report.h"
#include "support/mp3_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Checks the MP3 stream, the file helpers and the song clock against generated fixtures. The
// decoder tests open an Mp3Stream over bytes in memory and compare reads after seeks with a
// straight decode. The device tests share process-wide state (quit_requests, the held position,
// the music_configure options, SDL's environment variables), so MusicDevice resets it around each
// test and options are set before music_start. MusicOutput extends that fixture, switches SDL to
// its disk driver and compares the written samples with its own decode. Fatal paths run in
// death-test children because they end the process.
constexpr float BPM = 130.0f;

// ---------------------------------------------------------------- helpers
std::vector<int16_t> decode_all(Mp3Stream* stream)
{
    // Reads from the stream's current position, so callers pass a freshly opened one. The read
    // asks for 1024 frames more than the declared length and the buffer has room for them, so a
    // stream that runs too long shows up as a wrong size instead of being cut to fit.
    std::vector<int16_t> pcm((size_t)stream->length_frames * MUSIC_CHANNELS + 4096);
    int64_t got = mp3_stream_read(stream, pcm.data(), stream->length_frames + 1024);
    // An error or an empty read gives an empty vector, which the callers' size checks then catch.
    pcm.resize(got > 0 ? (size_t)got * MUSIC_CHANNELS : 0);
    return pcm;
}

const std::string& long_song()   // 62 s: room for 60000 ms and a few whole patterns
{
    // Encoded on first use and then shared by every test in the process; 62 s of mono at 64
    // kbit/s.
    static const std::string path = mp3_fixture_file("long.mp3", 62.0, 1, 64);
    return path;
}

const std::string& short_song()
{
    static const std::string path = mp3_fixture_file("short.mp3", 0.8, 2, 128);
    return path;
}

template <typename Done>
bool wait_until(Done done, double seconds)
{
    // The steady clock keeps the limit right when the system time is changed.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the limit, so a condition that came true during the final sleep still
    // counts. The predicate may run many times and has to tolerate that.
    return done();
}

// Waits until the device has asked for two more buffers: the callback, which is
// where the end of the song raises its quit request, has run twice since.
bool device_ran_twice_more()
{
    // Counts frames handed to the device instead of sleeping, so the result does not depend on the
    // machine's speed. It relies on the count still growing after the song has ended.
    ClockReading before;
    music_read_clock(&before);
    return wait_until([&] {
        ClockReading now;
        music_read_clock(&now);
        return now.frames_handed >= before.frames_handed + 2 * MUSIC_DEVICE_FRAMES;
    }, 10.0);
}

// Every device test starts from a fresh run on the dummy driver.
class MusicDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL reads this variable when audio is initialised, so it has to be set before a test
        // starts the music.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        report_enable_boxes(0);
        quit_requests.store(0);
        music_hold(0.0f);
        // In order: muted, headless, picture offset in ms, start pattern, and the pattern to stop
        // at, where -1 sets no limit.
        music_configure(0, 0, 0, 0.0f, -1.0f);
    }
    void TearDown() override
    {
        // Stop first: a callback still running could raise another quit request after the counter
        // was cleared.
        music_stop();
        music_hold(0.0f);
        quit_requests.store(0);
    }
    // Starts the song and holds the device, so every reading is exact.
    void start_held(const std::string& path, int loop = 0)
    {
        // The device may play a little between these two calls, so the position is only known
        // exactly after a seek. A test that reads it without seeking has to allow for that.
        music_start(path.c_str(), loop);
        music_set_paused(1);
    }
};

// ---------------------------------------------------------------- decoder
class Mp3Seek : public ::testing::TestWithParam<int> {};

TEST_P(Mp3Seek, SeeksLandOnTheSameSamplesAsAStraightDecode)
{
    std::vector<uint8_t> bytes = mp3_fixture_encode(3.0, 2, GetParam());
    Mp3Stream stream;
    char error[256];
    ASSERT_TRUE(mp3_stream_open(&stream, bytes.data(), bytes.size(), error, sizeof error)) << error;
    EXPECT_EQ(stream.length_frames, 3 * 44100);   // the gapless tag removes delay and padding
    std::vector<int16_t> whole = decode_all(&stream);
    ASSERT_EQ((int64_t)whole.size(), stream.length_frames * MUSIC_CHANNELS);

    // Frame boundaries (1152 samples), their neighbours, odd places and the very end.
    std::vector<int64_t> targets = {0, 1, 575, 576, 1151, 1152, 1153, 2304, 4999, 44100, 65536, 100000};
    // The step is no multiple of the frame size: 9973 = 8 x 1152 + 757, so each target falls 757
    // samples further round within its frame.
    for (int64_t t = 7; t < stream.length_frames; t += 9973) targets.push_back(t);
    // Only 700 frames are left here, fewer than the chunk of 3000, so the read must come back
    // short.
    targets.push_back(stream.length_frames - 700);
    const int64_t chunk = 3000;
    std::vector<int16_t> got((size_t)chunk * MUSIC_CHANNELS);
    // The same stream serves both passes, so whatever state a read leaves in the decoder is
    // carried into the next seek.
    for (int pass = 0; pass < 2; pass++) {   // forward order, then backward seeks
        for (size_t i = 0; i < targets.size(); i++) {
            int64_t at = pass == 0 ? targets[i] : targets[targets.size() - 1 - i];
            // An MP3 frame builds on earlier ones through overlapping windows and the bit
            // reservoir. A seek that began decoding right at the target frame would give wrong
            // samples at first, which the exact comparison below would catch.
            ASSERT_TRUE(mp3_stream_seek(&stream, at)) << "seek to " << at;
            int64_t want = std::min(chunk, stream.length_frames - at);
            ASSERT_EQ(mp3_stream_read(&stream, got.data(), chunk), want) << "read at " << at;
            // Targets count stereo frames while the vector holds single samples, hence the factor
            // MUSIC_CHANNELS on both offset and size.
            ASSERT_EQ(0, std::memcmp(got.data(), whole.data() + at * MUSIC_CHANNELS, (size_t)want * MUSIC_CHANNELS * sizeof(int16_t)))
                << "samples differ after a seek to " << at;
        }
    }
    mp3_stream_close(&stream);
}

std::string bit_rate_name(const ::testing::TestParamInfo<int>& param)
{
    // GoogleTest allows only letters, digits and underscores in these suffixes, and they must be
    // unique. 128 becomes Constant128 and 0, the variable bit rate, becomes Variable.
    return param.param ? "Constant" + std::to_string(param.param) : std::string("Variable");
}

INSTANTIATE_TEST_SUITE_P(BitRates, Mp3Seek, ::testing::Values(128, 0), bit_rate_name);

TEST(Mp3Stream, MonoFileIsPlayedAsStereo)
{
    std::vector<uint8_t> bytes = mp3_fixture_encode(1.0, 1, 64);
    Mp3Stream stream;
    char error[256];
    ASSERT_TRUE(mp3_stream_open(&stream, bytes.data(), bytes.size(), error, sizeof error)) << error;
    EXPECT_EQ(stream.length_frames, 44100);
    std::vector<int16_t> pcm = decode_all(&stream);
    ASSERT_EQ((int64_t)pcm.size(), stream.length_frames * 2);
    // Two silent channels would also be equal, so frames well above zero are counted too; 10000 of
    // the 44100 must be loud.
    int loud = 0;
    for (size_t i = 0; i < pcm.size(); i += 2) {
        ASSERT_EQ(pcm[i], pcm[i + 1]) << "frame " << i / 2;
        loud += std::abs(pcm[i]) > 1000;
    }
    EXPECT_GT(loud, 10000);   // the signal survived, not silence
    mp3_stream_close(&stream);
}

TEST(Mp3Stream, SeekingPastTheEndReadsNothing)
{
    std::vector<uint8_t> bytes = mp3_fixture_encode(0.5, 2, 128);
    Mp3Stream stream;
    char error[256];
    ASSERT_TRUE(mp3_stream_open(&stream, bytes.data(), bytes.size(), error, sizeof error)) << error;
    int16_t pcm[2048];
    // The target lies far beyond the 22050 frames of the file, yet the seek succeeds and only the
    // read reports the end. The seek back below shows that reaching the end is not final.
    EXPECT_TRUE(mp3_stream_seek(&stream, stream.length_frames + 50000));
    EXPECT_EQ(mp3_stream_read(&stream, pcm, 1024), 0);
    EXPECT_TRUE(mp3_stream_seek(&stream, -5));   // before the start is the start
    EXPECT_EQ(mp3_stream_read(&stream, pcm, 1024), 1024);
    mp3_stream_close(&stream);
}

TEST(Mp3Stream, BrokenFilesAreRefusedWithTheDecodersReason)
{
    std::vector<uint8_t> good = mp3_fixture_encode(0.5, 2, 128);
    std::vector<uint8_t> text(5000, 'x');
    std::vector<uint8_t> noise(20000);
    uint32_t state = 7;
    // A linear congruential generator with a fixed seed gives the same noise on every run. The top
    // byte is taken because the low bits of such a generator repeat after short periods.
    for (uint8_t& b : noise) b = (uint8_t)((state = state * 69069u + 1u) >> 24);
    // At 128 kbit/s and 44100 Hz a frame without padding is 144 x 128000 / 44100 = 417.96, cut to
    // 417 bytes. The first frame holds only the tag, so those 417 bytes contain no sound to
    // decode.
    struct { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"empty", {}},
        {"text", text},
        {"cut inside the first frame", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"only the tag frame", std::vector<uint8_t>(good.begin(), good.begin() + 417)},
        {"random bytes", noise},
    };
    for (const auto& c : cases) {
        Mp3Stream stream;
        char error[256] = "";
        EXPECT_FALSE(mp3_stream_open(&stream, c.bytes.data(), c.bytes.size(), error, sizeof error)) << c.what;
        EXPECT_NE(error[0], '\0') << c.what;
        // The refused streams are not closed here, so a failed open must leave no decoder behind.
        EXPECT_EQ(stream.decoder, nullptr) << c.what;
    }
}

// The stream's tag declares its length; a file shorter than that is refused as
// truncated, wherever the cut falls. Whole files open, also with a tag after them.
TEST(Mp3Stream, TruncatedFilesAreRefusedAsTruncated)
{
    std::vector<uint8_t> good = mp3_fixture_encode(2.0, 2, 128);
    std::vector<uint8_t> with_id3v1 = good;
    // An ID3v1 tag is a block of 128 bytes at the end of a file that begins with TAG. It must not
    // be mistaken for damaged audio.
    std::vector<uint8_t> id3v1(128, ' ');
    std::memcpy(id3v1.data(), "TAG", 3);
    with_id3v1.insert(with_id3v1.end(), id3v1.begin(), id3v1.end());
    // Padded frames are 418 bytes long and others 417, so removing 417 bytes leaves the last frame
    // absent or incomplete in either case.
    struct { const char* what; std::vector<uint8_t> bytes; int opens; } cases[] = {
        {"whole", good, 1},
        {"whole, an ID3v1 tag after it", with_id3v1, 1},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), 0},
        {"cut at 5000 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 5000), 0},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), 0},
        {"the last frame missing", std::vector<uint8_t>(good.begin(), good.end() - 417), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mp3Stream stream;
        char error[256] = "";
        EXPECT_EQ(mp3_stream_open(&stream, c.bytes.data(), c.bytes.size(), error, sizeof error), c.opens) << error;
        if (!c.opens) {
            // The reason is checked as well, since a refusal for some other cause would otherwise
            // pass.
            EXPECT_NE(std::string(error).find("truncated"), std::string::npos) << error;
        }
        // Also reached after a refused open, so closing must accept a stream that never got a
        // decoder.
        mp3_stream_close(&stream);
    }
}

// ---------------------------------------------------------------- files
TEST(MusicFiles, LoadFileReturnsTheWholeFile)
{
    std::vector<uint8_t> bytes(70001);
    // 31 is odd, so the low byte runs through all 256 values, zero included; a loader that stopped
    // at a zero byte would fail.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 31 + 7);
    bytes[10] = '\r';
    bytes[11] = '\n';   // byte mode: no translation
    std::string path = fixture_bytes_file("bytes.bin", bytes);
    long size = -1;
    uint8_t* loaded = load_file(path.c_str(), &size);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(size, (long)bytes.size());
    EXPECT_EQ(0, std::memcmp(loaded, bytes.data(), bytes.size()));
    // The buffer belongs to the caller and is released with free.
    std::free(loaded);
    EXPECT_EQ(file_size(path.c_str()), (long)bytes.size());
    FILE* file = open_file_or_fail(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), bytes[0]);
    std::fclose(file);

    std::string empty = fixture_bytes_file("empty.bin", {});
    loaded = load_file(empty.c_str(), &size);
    // An empty file still gives a non-null buffer, so callers must look at the size. The size held
    // 70001 before this call, so the zero below proves that it was written.
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(size, 0);
    std::free(loaded);
}

TEST(MusicFilesDeathTest, MissingFileIsFatalAndNamesThePath)
{
    // The threadsafe style starts the test program afresh for each child instead of only forking,
    // which matters once SDL has had audio threads in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    report_enable_boxes(0);
    unsetenv("FUCK_MORX");
    long size = 0;
    // The last argument is a regular expression matched against what the child writes to stderr.
    EXPECT_EXIT(load_file("data/no_such_song.mp3", &size), ::testing::ExitedWithCode(1), "error opening file: data/no_such_song.mp3");
    EXPECT_EXIT(file_size("/nonexistent/x.mp3"), ::testing::ExitedWithCode(1), "error opening file: /nonexistent/x.mp3");
    EXPECT_EXIT(open_file_or_fail("missing.jpg"), ::testing::ExitedWithCode(1), "error opening file: missing.jpg");
    // The variable is set inside the statement, so only the child process sees the change.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            music_start("missing_soundtrack.mp3", 0);
        },
        ::testing::ExitedWithCode(1), "error opening file: missing_soundtrack.mp3");
}

TEST(MusicFilesDeathTest, UndecodableSoundtrackIsFatalNotSilent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    report_enable_boxes(0);
    unsetenv("FUCK_MORX");
    std::vector<uint8_t> good = mp3_fixture_encode(0.5);
    struct { const char* name; std::vector<uint8_t> bytes; } cases[] = {
        {"empty.mp3", {}},
        {"notes.mp3", std::vector<uint8_t>(3000, 'a')},
        {"cut.mp3", std::vector<uint8_t>(good.begin(), good.begin() + 300)},
    };
    for (const auto& c : cases) {
        // A death-test child makes its own copy of the file, in a folder of its own.
        std::string path = fixture_bytes_file(c.name, c.bytes);
        // The child's folder differs from the parent's, so the pattern accepts any absolute path
        // and fixes only the file name. The final .+ demands that a reason follows.
        EXPECT_EXIT(
            {
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                music_start(path.c_str(), 0);
            },
            ::testing::ExitedWithCode(1), std::string("cannot decode /.*/") + c.name + ": .+");
    }
}

TEST(MusicFilesDeathTest, NoSoundDeviceIsFatalWithSdlsReasonUnlessMuted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    report_enable_boxes(0);
    unsetenv("FUCK_MORX");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
            music_configure(0, 0, 0);
            music_init();
        },
        ::testing::ExitedWithCode(1), "SDL audio init fails: .+");
    // Muted and headless runs fall back to (or go straight to) a device that only counts samples.
    for (int headless = 0; headless < 2; headless++) {
        // Exit code 7 means the song ended by itself and 8 that the wait ran out. Both differ from
        // the 1 of a fatal error, so a failure tells which happened.
        EXPECT_EXIT(
            {
                setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
                music_configure(!headless, headless, 0);
                music_start(short_song().c_str(), 0);
                bool ended = wait_until([] { return quit_requests.load() > 0; }, 10.0);
                std::exit(ended ? 7 : 8);
            },
            ::testing::ExitedWithCode(7), "") << (headless ? "headless" : "muted");
    }
}

// ---------------------------------------------------------------- the clock on a device
TEST_F(MusicDevice, SeeksReadBackExactly)
{
    start_held(long_song());
    // A pattern is 16 beats, at 130 BPM 16 x 60000 / 130 = 7384.615 ms, so 60000 ms is 8.125
    // patterns. Seeks work in whole milliseconds: pattern 1 becomes 7384 ms, which reads back as
    // 0.9999167.
    seek_milliseconds(60000);
    EXPECT_EQ(song_position(), 8.125f);
    seek_pattern(1.0f);
    EXPECT_EQ(song_position(), 0.9999167f);   // 7384 ms
    seek_pattern(0.0f);
    EXPECT_EQ(song_position(), 0.0f);
    seek_milliseconds(-500);                  // before the start is the start
    EXPECT_EQ(song_position(), 0.0f);
    EXPECT_EQ(music_length_ms(), 62000);
}

TEST_F(MusicDevice, FrozenPositionHoldsAndPutsTheStreamBackThere)
{
    start_held(long_song());
    music_hold(2.5f);
    for (int i = 0; i < 2; i++) {
        auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(song_position(), 2.5f);
        // A held reading waits about a tenth of a second before it returns; 99 ms leaves a margin
        // for rounding.
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(99));
        seek_pattern(6.0f);   // whatever happened meanwhile, the next call seeks back
    }
    // The loop ended with a seek to pattern 6, so this reading is what puts the stream back.
    // Without it, releasing the hold below would show pattern 6.
    EXPECT_EQ(song_position(), 2.5f);
    music_hold(0.0f);
    // The expected value takes the same way through milliseconds as the seek did, so it need not
    // be exactly 2.5.
    EXPECT_EQ(song_position(), position_from_ms(ms_for_pattern(2.5f, BPM), BPM));
}

TEST_F(MusicDevice, RunningClockAdvancesAndNeverStepsBack)
{
    music_start(long_song().c_str(), 0);
    float first = song_position();
    float previous = first;
    int readings = 0, stepped_back = 0;
    // Read until the clock has gone a tenth of a pattern past where it began,
    // however long the device takes on this machine.
    EXPECT_TRUE(wait_until([&] {
        // A tenth of a pattern is about 738 ms of sound. Equal readings are accepted; only a
        // smaller one counts as a step back.
        float now = song_position();
        if (now < previous) stepped_back++;
        previous = now;
        readings++;
        return now > first + 0.1f;
    }, 60.0));
    EXPECT_EQ(stepped_back, 0) << "in " << readings << " readings";
}

TEST_F(MusicDevice, EndOfSongRaisesExactlyOneQuitRequest)
{
    music_start(short_song().c_str(), 0);
    ASSERT_TRUE(wait_until([] { return quit_requests.load() > 0; }, 10.0));
    // If the callback raised a request on every run past the end, two more runs would push the
    // count above 1.
    ASSERT_TRUE(device_ran_twice_more());
    EXPECT_EQ(quit_requests.load(), 1);
    EXPECT_EQ(song_position(), position_from_ms(800.0, BPM));   // holds at the last sample
}

TEST_F(MusicDevice, SeekPastTheEndEndsTheSong)
{
    start_held(long_song());
    // Ten minutes is clamped to the song's 62000 ms, about pattern 8.396.
    seek_milliseconds(10 * 60 * 1000);
    EXPECT_EQ(song_position(), position_from_ms(62000.0, BPM));
    // The callback raises the quit request, so the device has to run again before the end is
    // noticed.
    music_set_paused(0);
    ASSERT_TRUE(wait_until([] { return quit_requests.load() > 0; }, 10.0));
    ASSERT_TRUE(device_ran_twice_more());
    EXPECT_EQ(quit_requests.load(), 1);
}

TEST_F(MusicDevice, LoopingSongWrapsToTheStartWithoutAQuitRequest)
{
    music_start(short_song().c_str(), 1);
    float previous = song_position(), highest = previous;
    int wraps = 0;
    bool wrapped_twice = wait_until([&] {
        float now = song_position();
        // The whole song is only 0.108 patterns long, so a wrap drops the position by nearly that
        // much. The threshold of 0.05 keeps small steps from counting as wraps.
        if (now < previous - 0.05f) wraps++;
        highest = std::max(highest, now);
        previous = now;
        return wraps >= 2;
    }, 10.0);
    EXPECT_TRUE(wrapped_twice);
    EXPECT_LT(highest, position_from_ms(800.0, BPM));
    EXPECT_EQ(quit_requests.load(), 0);
}

TEST_F(MusicDevice, StartUntilAndPictureOffsetOptions)
{
    music_configure(0, 0, 0, 4.0f, -1.0f);
    start_held(long_song());
    float at = song_position();
    // 29538 ms is pattern 3.9999375, just below 4, hence the small tolerance. The upper limit
    // allows about 738 ms of playing before the pause.
    EXPECT_GE(at, 4.0f - 1e-4f);   // 29538 ms, plus what played before the hold
    EXPECT_LT(at, 4.1f);
    music_stop();

    for (int offset : {1000, -1000}) {
        music_configure(0, 0, offset);
        start_held(long_song());
        seek_milliseconds(2000);
        // The offset is subtracted: at 2000 ms, an offset of 1000 shows 1000 ms and -1000 shows
        // 3000 ms.
        EXPECT_EQ(song_position(), position_from_ms(2000.0 - offset, BPM)) << "offset " << offset;
        seek_milliseconds(300);
        // With an offset of 1000 this would be -700 ms, which is held at 0.
        EXPECT_EQ(song_position(), offset > 0 ? 0.0f : position_from_ms(1300.0, BPM)) << "offset " << offset;
        music_stop();
    }

    music_configure(0, 0, 0, 0.0f, 0.02f);   // about 150 ms
    music_start(long_song().c_str(), 0);
    EXPECT_EQ(quit_requests.load(), 0);
    // Each poll also reads the position, so the limit has readings to act on. The extra reading
    // afterwards would expose a second request.
    ASSERT_TRUE(wait_until([] { song_position(); return quit_requests.load() > 0; }, 5.0));
    song_position();
    EXPECT_EQ(quit_requests.load(), 1);   // once, not at every later reading
}

// ---------------------------------------------------------------- what the device is given
// SDL's disk driver writes every sample it is handed to a file, so the test can
// hear exactly what a loudspeaker would have played.
class MusicOutput : public MusicDevice {
protected:
    void SetUp() override
    {
        // The base class selects the dummy driver, so it has to run before the disk driver
        // replaces it.
        MusicDevice::SetUp();
        output = fixture_bytes_file("played.raw", {});
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);   // no need to wait in real time here
        Mp3Stream stream;
        char error[256];
        bytes = mp3_fixture_encode(0.8, 2, 128);
        EXPECT_TRUE(mp3_stream_open(&stream, bytes.data(), bytes.size(), error, sizeof error)) << error;
        // This decode is the reference for all comparisons: 0.8 s is 35280 frames, or 70560
        // samples.
        decoded = decode_all(&stream);
        mp3_stream_close(&stream);
    }
    void TearDown() override
    {
        // The driver name may stay on disk, because the next SetUp sets it again.
        MusicDevice::TearDown();
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
    std::vector<int16_t> played()
    {
        // Playback must have ended before the file is read, or its last samples could be missing.
        // A test therefore calls this once it is done with the device.
        music_stop();
        long size = 0;
        uint8_t* raw = load_file(output.c_str(), &size);
        std::vector<int16_t> pcm((size_t)size / sizeof(int16_t));
        std::memcpy(pcm.data(), raw, pcm.size() * sizeof(int16_t));
        std::free(raw);
        return pcm;
    }
    // SDL plays silence while the device is held, before the stream starts; those
    // whole buffers of zeros come before the first sample of the song.
    static std::vector<int16_t> after_leading_silence(const std::vector<int16_t>& pcm)
    {
        // Only whole buffers of zeros are dropped, because the song starts on a buffer boundary.
        // This relies on the song's own first buffer not being silent, as it would be removed too.
        const size_t buffer = (size_t)MUSIC_DEVICE_FRAMES * MUSIC_CHANNELS;
        size_t start = 0;
        while (start + buffer <= pcm.size() &&
               std::all_of(pcm.begin() + start, pcm.begin() + start + buffer, [](int16_t v) { return v == 0; }))
            start += buffer;
        return std::vector<int16_t>(pcm.begin() + start, pcm.end());
    }
    std::string output;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> decoded;
};

TEST_F(MusicOutput, DeviceGetsTheWholeSongInStereoThenSilence)
{
    std::string song = fixture_bytes_file("output.mp3", bytes);
    music_start(song.c_str(), 0);
    ASSERT_TRUE(wait_until([] { return quit_requests.load() > 0; }, 10.0));
    std::vector<int16_t> pcm = after_leading_silence(played());
    ASSERT_GE(pcm.size(), decoded.size());
    EXPECT_EQ(0, std::memcmp(pcm.data(), decoded.data(), decoded.size() * sizeof(int16_t)));
    // The song rarely fills its last buffer exactly; the rest, and any later buffer, must be zeros
    // and not stale samples.
    for (size_t i = decoded.size(); i < pcm.size(); i++) ASSERT_EQ(pcm[i], 0) << "sample " << i << " after the end";
    EXPECT_EQ(quit_requests.load(), 1);
}

TEST_F(MusicOutput, LoopingDeviceGetsTheSongAgainAndAgain)
{
    std::string song = fixture_bytes_file("output.mp3", bytes);
    music_start(song.c_str(), 1);
    // Each pass takes about 35 buffers of 2 ms here.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::file_size(output) > 3 * decoded.size() * sizeof(int16_t); }, 10.0));
    std::vector<int16_t> pcm = after_leading_silence(played());
    // The wait counted the leading silence as part of the file, so fewer passes than three are
    // demanded once it is removed.
    ASSERT_GT(pcm.size(), 2 * decoded.size());
    // The modulo compares across the seams as well, so a gap or a lost sample between two passes
    // would shift everything after it and fail.
    for (size_t i = 0; i < pcm.size(); i++) ASSERT_EQ(pcm[i], decoded[i % decoded.size()]) << "sample " << i;
    EXPECT_EQ(quit_requests.load(), 0);
}

TEST_F(MusicOutput, MutedDeviceGetsSilenceButTheSongStillEnds)
{
    std::string song = fixture_bytes_file("output.mp3", bytes);
    music_configure(1, 0, 0);
    music_start(song.c_str(), 0);
    ASSERT_TRUE(wait_until([] { return quit_requests.load() > 0; }, 10.0));
    // Nothing is stripped here, since silence is what is being tested. The length check shows that
    // the device still received the full length of the song.
    std::vector<int16_t> pcm = played();
    ASSERT_GE(pcm.size(), decoded.size());
    for (size_t i = 0; i < pcm.size(); i++) ASSERT_EQ(pcm[i], 0) << "sample " << i;
}

}  // namespace
