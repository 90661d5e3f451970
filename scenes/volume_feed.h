// The volume feed: the 128-slice 3D texture that segment 3's volume ray cast
// reads, its CPU image, and the slice counter. From 26 on each frame of segment 3
// draws cross-faded grey layers and copies them into the next slice, so the
// texture holds the last 128 frames' layers; a run that starts inside the feed
// replays the frames before its first one, and warm-up frames leave no slice.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- constants
inline constexpr int VOLUME_SIZE = 128;                                   // the texture is 128^3 RGBA
inline constexpr int VOLUME_BYTES = VOLUME_SIZE * VOLUME_SIZE * VOLUME_SIZE * 4;
inline constexpr uint32_t VOLUME_NONE = 0xFFFFFFFFu;                      // no texture made yet

// ---------------------------------------------------------------- making it
void volume_create();                                // a new zero-filled image and texture, counter 0: the first thing loading makes
void volume_clear(int32_t slice);                    // image zeroed, texture (re)made from it (named once), the next slice to write is slice
uint32_t volume_texture();                           // GL name of the 3D texture, VOLUME_NONE before volume_create
int32_t volume_slice();                              // next slice to write, 0..127
const uint8_t* volume_image();                       // the CPU image the texture is made from (null before volume_create)

// ---------------------------------------------------------------- feeding it
int feeds_volume(float t);                           // 1 when the frame at t writes a slice
float volume_feed_alpha(float t);                    // alpha of the grey layers drawn over the frame
void volume_feed(float t, float v);                  // the frame at t (segment 3's quad phase v) draws its layers into the next slice
void volume_prepare_from(float t, double frame_ms);  // before a run's first frame at t: the volume as a run of frame_ms steps reaching t left it
void volume_forget_since(int32_t saved_slice);       // slices written since saved_slice back to transparent black, counter back
