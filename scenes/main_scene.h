// The opening scene: a cloud of textured cubes at the density samples, seen by an
// orbiting, rolling camera.
#pragma once

void render_main_scene(float scene_time);   // draws into the current render target
