// The frame's order: once per frame the song clock gives a position, the scene
// draws the picture at that position, the finishing chain draws it into the
// letterboxed window with the scene's fade.
#pragma once

#include "scenes/segments.h"

// ---------------------------------------------------------------- functions
void timeline_frame();                          // one complete frame of live playback into the back buffer
FrameParams timeline_render(float t);           // the frame for a given position (no clock, no capture write); its parameters
float timeline_clock();                         // the frame's position: the song clock
void finish_frame(const FrameParams* params);   // distortion, grading, sharpening, letterboxed draw
void timeline_warm();                           // one frame of every kind after loading (stops at a quit request); leaves no trace
