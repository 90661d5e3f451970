// The viewer's keys against a real stream on the dummy audio device. The device
// is held after the start, so every position read back is exact.
#include "core/run_state.h"
#include "music/controls.h"
#include "music/music.h"
#include "music/song_clock.h"
#include "platform/messages.h"
#include "platform/report.h"
#include "support/mp3_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr float BPM = 130.0f;

float at_pattern(float pattern) { return position_from_ms(ms_for_pattern(pattern, BPM), BPM); }

class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        report_enable_boxes(0);
        song = mp3_fixture_file("controls.mp3", 45.0, 1, 64);   // six whole patterns
    }
    void SetUp() override
    {
        quit_requests.store(0);
        music_hold(0.0f);
        music_configure(0, 0, 0);
        music_start(song.c_str(), 0);
        music_set_paused(1);
    }
    void TearDown() override
    {
        music_stop();
        music_hold(0.0f);
        quit_requests.store(0);
    }
    static void press(int key, int times = 1)
    {
        for (int i = 0; i < times; i++) handle_control_key(key);
    }
    static std::string song;
};

std::string Controls::song;

struct SeekCase {
    const char* what;
    float from;        // pattern the stream stands on
    int key, times;    // key-downs, auto-repeats included
    float to;          // pattern it must stand on afterwards
};

TEST_F(Controls, RunningClockKeysSeekWholePatterns)
{
    const SeekCase cases[] = {
        {"Page Down at 3.7 goes to the start of pattern 4", 3.7f, KEY_PAGE_DOWN, 1, 4.0f},
        {"Page Up at 3.7 goes to the start of pattern 2", 3.7f, KEY_PAGE_UP, 1, 2.0f},
        {"every repeat counts", 0.2f, KEY_PAGE_DOWN, 3, 3.0f},
        {"Page Up in the first pattern goes to 0, not before it", 0.6f, KEY_PAGE_UP, 1, 0.0f},
        {"Page Up on a pattern start goes one back", 2.0f, KEY_PAGE_UP, 1, 1.0f},
        {"Page Up repeated from a pattern start", 5.0f, KEY_PAGE_UP, 2, 3.0f},
        {"Page Down just before a pattern start", 2.99f, KEY_PAGE_DOWN, 1, 3.0f},
        {"Home goes to the start", 3.7f, KEY_HOME, 1, 0.0f},
        {"other keys do nothing", 3.7f, 65, 1, 3.7f},
    };
    for (const SeekCase& c : cases) {
        seek_pattern(c.from);
        press(c.key, c.times);
        EXPECT_EQ(song_position(), at_pattern(c.to)) << c.what;
        EXPECT_EQ(music_held_position(), 0.0f) << c.what;
    }
    EXPECT_EQ(quit_requests.load(), 0);
}

TEST_F(Controls, PauseHoldsTheCurrentPositionAndReleasesIt)
{
    seek_pattern(2.5f);
    press(KEY_PAUSE);
    EXPECT_EQ(music_held_position(), at_pattern(2.5f));
    EXPECT_EQ(song_position(), at_pattern(2.5f));
    press(KEY_PAUSE);
    EXPECT_EQ(music_held_position(), 0.0f);
    EXPECT_EQ(song_position(), at_pattern(at_pattern(2.5f)));   // the stream runs on from the held spot
}

TEST_F(Controls, PauseAtZeroDoesNothing)
{
    seek_pattern(0.0f);
    press(KEY_PAUSE);
    EXPECT_EQ(music_held_position(), 0.0f);
    EXPECT_EQ(song_position(), 0.0f);
}

TEST_F(Controls, HeldClockStepsBy256thsWithoutMovingTheStream)
{
    seek_pattern(1.0f);
    press(KEY_PAUSE);
    const float held = music_held_position();
    press(KEY_PAGE_DOWN, 3);
    EXPECT_EQ(music_held_position(), held + 3 * FROZEN_STEP);
    press(KEY_PAGE_UP);
    EXPECT_EQ(music_held_position(), held + 2 * FROZEN_STEP);
    EXPECT_EQ(song_position(), held + 2 * FROZEN_STEP);   // the picture follows the held value

    press(KEY_HOME);   // no lasting effect: the next reading seeks back
    EXPECT_EQ(song_position(), held + 2 * FROZEN_STEP);
    press(KEY_PAUSE);
    EXPECT_EQ(music_held_position(), 0.0f);
    EXPECT_EQ(song_position(), at_pattern(held + 2 * FROZEN_STEP));
}

TEST_F(Controls, StepsThatReachTheStartRunTheClockAgain)
{
    struct { float held; int steps; } cases[] = {
        {FROZEN_STEP, 1},            // exactly 0: that is the running value
        {FROZEN_STEP * 0.5f, 1},     // before the song: run from the start instead
    };
    for (const auto& c : cases) {
        music_hold(c.held);
        press(KEY_PAGE_UP, c.steps);
        EXPECT_EQ(music_held_position(), 0.0f) << "held " << c.held;
    }
}

TEST_F(Controls, EscapeRaisesAQuitRequestPerKeyDown)
{
    press(KEY_ESCAPE);
    EXPECT_EQ(quit_requests.load(), 1);
    music_hold(1.5f);   // held or not, the same
    press(KEY_ESCAPE);
    EXPECT_EQ(quit_requests.load(), 2);
}

}  // namespace
