// The command-line tail rule: which command lines select capture mode, and the
// quit counter shared by every source of a quit request.
#include "core/run_state.h"

#include <gtest/gtest.h>

#include <string>

struct TailCase {
    const char* command_line;
    const char* tail;   // what remains after the program name and the blanks
    int capture;
};

TEST(CommandTail, SelectsCaptureOnlyForExactlyDw)
{
    const TailCase cases[] = {
        {"driftglow.exe dw", "dw", 1},
        {"driftglow.exe     dw", "dw", 1},
        {"driftglow.exe\t dw", "dw", 1},
        {"  driftglow.exe dw", "dw", 1},
        {"\"C:\\demo dir\\driftglow.exe\" dw", "dw", 1},
        {"\"C:\\demo dir\\driftglow.exe\"dw", "dw", 1},   // closing quote ends the name
        {"\"driftglow.exe\"    dw", "dw", 1},
        {"driftglow.exe DW", "DW", 0},
        {"driftglow.exe Dw", "Dw", 0},
        {"driftglow.exe dw ", "dw ", 0},   // a trailing blank leaves it off
        {"driftglow.exe dwx", "dwx", 0},
        {"driftglow.exe -dw", "-dw", 0},
        {"driftglow.exe d w", "d w", 0},
        {"driftglow.exe", "", 0},
        {"driftglow.exe   ", "", 0},
        {"", "", 0},
        {"\"unterminated dw", "", 0},   // no closing quote: the whole line is the name
        {"\"\" dw", "dw", 1},              // an empty quoted name
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.command_line);
        const char* tail = command_tail(c.command_line);
        EXPECT_STREQ(tail, c.tail);
        EXPECT_EQ(tail_selects_capture(tail), c.capture);
    }
}

TEST(QuitRequests, EverySourceAddsOneAndNothingLowersIt)
{
    int32_t before = quit_requests.load();
    request_quit();
    request_quit();
    EXPECT_EQ(quit_requests.load(), before + 2);
}
