// Graphics capability checks: the features the renderer needs, each missing one
// fatal with its own message; anti-aliasing is the only optional feature.
#pragma once

void check_gl_capabilities();    // on the preliminary context; ends by creating the final window
void check_framebuffer_alpha();  // fatal when the final framebuffer has no alpha channel
