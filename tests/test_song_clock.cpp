// The song clock's arithmetic with made-up device histories: what is heard, the
// stream time with looping and the end, and the pattern conversions both ways.
#include "music/song_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int RATE = 44100;

struct HeardCase {
    const char* what;
    int64_t handed, latency;
    double seconds_since;
    double expected;
};

TEST(SongClock, HeardFramesFollowTheDeviceAndTheCounter)
{
    const HeardCase cases[] = {
        {"nothing handed yet", 0, 1024, 0.0, 0.0},
        {"at a callback the buffer just handed is not heard", 4096, 1024, 0.0, 3072.0},
        {"10 ms after the callback", 4096, 1024, 0.010, 3072.0 + 441.0},
        {"half a buffer later", 4096, 1024, 512.0 / RATE, 3584.0},
        {"a late callback holds at what was handed", 4096, 1024, 1.0, 4096.0},
        {"right after a seek the old buffer is not ours", 1024, 2048, 0.010, 0.0},
        {"no latency: all handed is heard", 2048, 0, 0.0, 2048.0},
    };
    for (const HeardCase& c : cases) {
        ClockSample sample{c.handed, c.latency, c.seconds_since, RATE};
        EXPECT_NEAR(clock_heard_frames(&sample), c.expected, 1e-9) << c.what;
    }
}

// A device that takes one buffer per period exactly on time: at every moment the
// clock must read exactly the frames that have played, so it is continuous.
TEST(SongClock, IdealDeviceGivesTheTrueTimeAtEveryMoment)
{
    const int64_t buffer = 1024;
    const double period = (double)buffer / RATE;
    for (double t = 0.0; t < 1.0; t += 0.0007) {
        int64_t callbacks = (int64_t)std::floor(t / period) + 1;   // callback k runs at k periods
        ClockSample sample{callbacks * buffer, buffer, t - (callbacks - 1) * period, RATE};
        ASSERT_NEAR(clock_heard_frames(&sample), t * RATE, 1e-6) << "t = " << t;
    }
}

struct StreamCase {
    const char* what;
    double start_ms, heard_frames, length_ms;
    int loop;
    double expected_ms;
};

TEST(SongClock, StreamTimeWrapsWhenLoopingAndStopsAtTheEndOtherwise)
{
    const StreamCase cases[] = {
        {"a seek target reads back exactly", 7384.0, 0.0, 100000.0, 0, 7384.0},
        {"one second of samples", 0.0, RATE, 100000.0, 0, 1000.0},
        {"from a seek onwards", 500.0, RATE / 2.0, 100000.0, 0, 1000.0},
        {"loop wraps to the beginning", 0.0, 2.01 * RATE, 2000.0, 1, 10.0},
        {"loop from a seek near the end", 1900.0, 0.2 * RATE, 2000.0, 1, 100.0},
        {"without loop the clock stops at the end", 1900.0, 0.2 * RATE, 2000.0, 0, 2000.0},
        {"unknown length leaves the time alone", 0.0, 3.0 * RATE, 0.0, 0, 3000.0},
    };
    for (const StreamCase& c : cases)
        EXPECT_NEAR(clock_stream_ms(c.start_ms, c.heard_frames, RATE, c.length_ms, c.loop), c.expected_ms, 1e-9) << c.what;
}

TEST(SongClock, PatternsAndMillisecondsAt130Bpm)
{
    EXPECT_EQ(position_from_ms(60000.0, 130.0f), 8.125f);
    EXPECT_EQ(position_from_ms(7384.0, 130.0f), 0.9999167f);
    EXPECT_EQ(position_from_ms(0.0, 130.0f), 0.0f);
    EXPECT_EQ(position_from_ms(60000.0, 120.0f), 7.5f);

    struct { float pattern; int ms; } seeks[] = {
        {1.0f, 7384},        // 7384.615... truncated
        {0.0f, 0},
        {8.125f, 60000},
        {0.5f, 3692},        // 3692.307...
        {-1.0f, -7384},      // toward zero, not down
        {64.0f, 472615},     // 472615.38...
    };
    for (const auto& s : seeks) EXPECT_EQ(ms_for_pattern(s.pattern, 130.0f), s.ms) << "pattern " << s.pattern;
}

// The song ends at 66 patterns: 487384.6 ms. Frames of a fixed step count up to
// the last one that starts before the end.
TEST(SongClock, SongLengthInMillisecondsAndFrames)
{
    EXPECT_NEAR(song_length_ms(), 487384.615, 0.001);
    EXPECT_EQ(song_frame_count(40.0), 12185);   // frame 12184 starts at 487360 ms
    EXPECT_EQ(song_frame_count(20.0), 24370);
    EXPECT_EQ(song_frame_count(1000.0 / 60.0), 29244);   // 29243 x 16.67 ms = 487383.3 ms, just before the end
    EXPECT_LT(ms_at_frame(song_frame_count(40.0) - 1, 40.0), song_length_ms());
    EXPECT_GE(ms_at_frame(song_frame_count(40.0), 40.0), song_length_ms());
}

}  // namespace
