// The event pump: which events become quit requests, which keys reach the
// controls with which codes, and that a quit ends the drain at once.
#include "core/run_state.h"
#include "music/controls.h"
#include "music/music.h"
#include "platform/messages.h"
#include "platform/report.h"
#include "platform/system.h"
#include "platform/window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <csignal>

class EventPump : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report_enable_boxes(0);
        ASSERT_EQ(platform_video_init(1), 1);
        messages_set_key_handler(handle_control_key);   // as main wires the keys to the song
    }
    void SetUp() override
    {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        quit_requests.store(0);   // each case starts from a running production
        music_hold(0.0f);
    }
};

static void push_key(SDL_Keycode key, int repeat = 0)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = (Uint8)repeat;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

static void push_window_close()
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
}

TEST_F(EventPump, HeldPositionStepsWithPageKeysRepeatsIncluded)
{
    music_hold(1.0f);
    push_key(SDLK_PAGEDOWN);
    push_key(SDLK_PAGEDOWN, 1);   // an auto-repeat counts like a press
    push_key(SDLK_PAGEDOWN, 1);
    push_key(SDLK_PAGEUP);
    push_key(SDLK_a);             // not a control key
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_FLOAT_EQ(music_held_position(), 1.0f + 2 * FROZEN_STEP);
    push_key(SDLK_PAUSE);         // held: Pause lets the clock run again
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_EQ(music_held_position(), 0.0f);
    EXPECT_EQ(quit_requests.load(), 0);
}

TEST_F(EventPump, EscapeQuitsAndEndsTheDrainAtOnce)
{
    music_hold(2.0f);
    push_key(SDLK_ESCAPE);
    push_key(SDLK_PAGEDOWN);      // must not be handled: no further event after a quit
    EXPECT_EQ(pump_messages(), 1);
    EXPECT_EQ(quit_requests.load(), 1);
    EXPECT_EQ(music_held_position(), 2.0f);
}

TEST_F(EventPump, ClosingTheWindowQuitsExceptWhileItIsRecreated)
{
    window_recreating = 1;
    push_window_close();
    EXPECT_EQ(pump_messages(), 0);
    EXPECT_EQ(quit_requests.load(), 0);

    window_recreating = 0;
    push_window_close();
    EXPECT_EQ(pump_messages(), 1);
    EXPECT_EQ(quit_requests.load(), 1);

    // A drain that ended early leaves SDL's end-of-poll marker behind; the
    // production never drains again after a quit, the test starts afresh.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    quit_requests.store(0);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
    EXPECT_EQ(pump_messages(), 1);
}

TEST_F(EventPump, QuitSignalsBecomeQuitRequests)
{
    system_install_quit_requests();
    std::raise(SIGTERM);
    EXPECT_EQ(quit_requests.load(), 1);
    std::raise(SIGINT);
    EXPECT_EQ(quit_requests.load(), 2);
    EXPECT_EQ(pump_messages(), 1);   // pending before any event: the loop stops
}
