// The viewer's keys: Escape quits; Pause holds the song position; Page Up and
// Page Down step whole patterns, or 1/256 of a pattern while held; Home goes back
// to the start. Every key-down counts, auto-repeats included.
#include "music/controls.h"

#include "music/music.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/messages.h"

#include <cmath>

// ---------------------------------------------------------------- internal helpers
// A jump lands on the start of the neighbouring pattern: the position is cut down
// to its whole pattern and the step is added in integers. A seek truncates to
// whole milliseconds, so a pattern start reads back up to 1 ms early (pattern 1
// is 0.99992); without the allowance a repeated Page Down would stay on the same
// pattern and Page Up on a pattern start would go back two.
static void step_patterns(int step)
{
    double ms_in_patterns = position_from_ms(1.0, SONG_BPM);
    int whole = (int)std::floor(song_position() + ms_in_patterns);
    seek_pattern((float)(whole + step));   // pattern -1 is clamped to the start by the seek
}

static void step_held(float step)
{
    float held = music_held_position() + step;
    // 0 means running, so stepping down to (or past) the start runs the clock again
    // from there instead of holding a position before the song.
    music_hold(held > 0.0f ? held : 0.0f);
}

// ---------------------------------------------------------------- public functions
void handle_control_key(int key)
{
    int held = music_held_position() != 0.0f;
    switch (key) {
    case KEY_PAUSE:
        // Holding at exactly 0 is impossible: 0 is what "running" looks like.
        music_hold(held ? 0.0f : song_position());
        break;
    case KEY_ESCAPE:
        request_quit();
        break;
    case KEY_PAGE_UP:
        if (held) step_held(-FROZEN_STEP);
        else step_patterns(-1);
        break;
    case KEY_PAGE_DOWN:
        if (held) step_held(FROZEN_STEP);
        else step_patterns(1);
        break;
    case KEY_HOME:
        // While held, the next song_position puts the stream back on the held spot.
        seek_pattern(0.0f);
        break;
    default:
        break;
    }
}
