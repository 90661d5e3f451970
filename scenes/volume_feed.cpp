// The volume feed. The texture, its image and the slice counter live in one
// record; the feed draws through the picture's small target and copies the
// lower-left 128 x 128 of the current target into a slice. The frames' positions
// in a replay are the run's own (the song clock's millisecond grid), so a shot
// or a range inside the feed shows what a whole capture run shows.
#include "scenes/volume_feed.h"

#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/gl_entry.h"
#include "render/gl_state.h"
#include "render/render_target.h"
#include "render/texture.h"
#include "scenes/passes.h"
#include "scenes/scene_resources.h"
#include "scenes/segment_formulas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static constexpr float FEED_START = 26.0f;                    // segment 3 feeds the volume above this
static constexpr int FEED_HISTORY_FRAMES = VOLUME_SIZE - 1;   // the slices a frame's own feed does not write
static constexpr uint32_t EXCLUSION_ADD = RF_EXCLUSION | RF_ADD;   // the add bit wins: additive

// ---------------------------------------------------------------- records
struct VolumeFeed {
    uint32_t texture;   // GL name of the 3D texture, VOLUME_NONE until made
    uint8_t* image;     // CPU image of the texture, zero-filled (read only to make it)
    int32_t slice;      // next slice to write, 0..127
};

// ---------------------------------------------------------------- globals (per run)
static VolumeFeed feed = {VOLUME_NONE, nullptr, 0};

// ---------------------------------------------------------------- internal helpers
// Copies the lower-left 128 x 128 of the current target into a slice of the volume.
static void copy_to_volume_slice(int slice)
{
    bind_texture_unit(feed.texture, 0, GL_TEXTURE_3D, 0);
    glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slice, 0, 0, VOLUME_SIZE, VOLUME_SIZE);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_3D);
}

// The slice counter wraps, so a feed never leaves the texture.
static void copy_slice_to_volume()
{
    copy_to_volume_slice(feed.slice);
    feed.slice = (feed.slice + 1) % VOLUME_SIZE;
}

// A slice written by a frame that is not part of the run (a warm-up frame) is
// overwritten with the transparent black that the volume starts from.
static void clear_volume_slice(int slice)
{
    if (feed.texture == VOLUME_NONE || !scene_res.rt_screen_a) return;
    rt_push(scene_res.rt_screen_a);
    clear_target();
    copy_to_volume_slice(slice);
    rt_pop();
}

// The millisecond time of a position. A position that a frame of the given step
// shows maps back to that frame's whole step, so its history uses exactly the
// run's times; any other position steps back from its own time.
static double ms_of_position(float t, double frame_ms)
{
    double ms = ms_from_position(t, SONG_BPM);
    double on_grid = std::round(ms / frame_ms) * frame_ms;
    return position_from_ms(on_grid, SONG_BPM) == t ? on_grid : ms;
}

// The time k steps before ms. On the grid it is the earlier frame's own time, as
// the run computed it, so a step that is not a whole number of milliseconds
// cannot move a history frame by a rounding.
static double ms_steps_before(double ms, double frame_ms, int k)
{
    double frame = std::round(ms / frame_ms);
    if (ms_at_frame(int64_t(frame), frame_ms) == ms) return ms_at_frame(int64_t(frame) - k, frame_ms);
    return ms - frame_ms * double(k);
}

// The counter counts every feeding frame before t, and the last 127 of those
// frames are fed again into a volume that starts transparent black.
static void feed_volume_history(float t, double frame_ms)
{
    double ms = ms_of_position(t, frame_ms);
    int before = 0;
    while (feeds_volume(position_from_ms(ms_steps_before(ms, frame_ms, before + 1), SONG_BPM))) before++;
    int replay = before < FEED_HISTORY_FRAMES ? before : FEED_HISTORY_FRAMES;
    volume_clear((before - replay) % VOLUME_SIZE);
    rt_push(scene_res.rt_screen_a);
    for (int k = replay; k >= 1; k--) {
        float tk = position_from_ms(ms_steps_before(ms, frame_ms, k), SONG_BPM);
        volume_feed(tk, segment_3_params(tk).v);
    }
    rt_pop();
}

// ---------------------------------------------------------------- public functions: making it
void volume_create()
{
    feed.image = (uint8_t*)std::malloc(VOLUME_BYTES);
    feed.texture = VOLUME_NONE;
    volume_clear(0);
}

void volume_clear(int32_t slice)
{
    std::memset(feed.image, 0, VOLUME_BYTES);
    if (feed.texture == VOLUME_NONE) glGenTextures(1, &feed.texture);
    glBindTexture(GL_TEXTURE_3D, feed.texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, VOLUME_SIZE, VOLUME_SIZE, VOLUME_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 feed.image);
    feed.slice = slice;
}

uint32_t volume_texture() { return feed.texture; }

int32_t volume_slice() { return feed.slice; }

const uint8_t* volume_image() { return feed.image; }

// ---------------------------------------------------------------- public functions: feeding it
int feeds_volume(float t)
{
    return segment_for_position(t) == 3 && t > FEED_START;
}

float volume_feed_alpha(float t)
{
    double td = t;
    return float(1.0 + 0.05 * std::sin(0.1 * td * PI_APPROX * PI_APPROX + std::sin(0.1 * td * PI_APPROX)));
}

// Cross-faded grey layers become the frame's lower-left corner, which is copied
// into the next slice of the volume that the volume ray cast reads.
void volume_feed(float t, float v)
{
    rt_push(scene_res.rt_small);
    float f = float(std::fmod(double(v), 1.0));
    draw_texture_scaled(gray_texture(double(v) + 1.0), float(0.5 * std::pow(double(f), 2.5)), 1.0f, 1.0f, 1.0f, 0);
    draw_texture_scaled(gray_texture(v), pow_f(1.0 - f, 2.5), 1.0f, 1.0f, 1.0f, RF_EXCLUSION);
    draw_texture_scaled(gray_texture(double(v) + 1.0), pow_f(f, 2.5), 1.0f, 1.0f, 1.0f, EXCLUSION_ADD);
    rt_pop();
    draw_target(scene_res.rt_small, volume_feed_alpha(t), 0);
    copy_slice_to_volume();
}

void volume_prepare_from(float t, double frame_ms)
{
    if (feeds_volume(t)) feed_volume_history(t, frame_ms);
}

void volume_forget_since(int32_t saved_slice)
{
    for (int s = saved_slice; s != feed.slice; s = (s + 1) % VOLUME_SIZE) clear_volume_slice(s);
    feed.slice = saved_slice;
}
