// Graphics capability checks: the features the renderer needs, each missing one
// fatal with its own message; anti-aliasing is the only optional feature.
#pragma once

void check_gl_capabilities();    // on the preliminary context; ends by creating the final window
void check_size_limits(double bytes_per_pixel);   // fatal, in words, when the picture size is beyond the driver's target sizes or the memory its targets need
void check_framebuffer_alpha();  // fatal when the final framebuffer has no alpha channel
