// The resources the frames draw with, in one record that loading fills and the
// frames read, and the choice of a grey layer by phase.
#include "scenes/scene_resources.h"

#include <climits>

// ---------------------------------------------------------------- globals
SceneResources scene_res = {};

// ---------------------------------------------------------------- public functions
Texture* gray_texture(double x)
{
    // Arguments are small positive phases; anything outside int range picks the
    // first texture instead of converting out of range, and so does a negative
    // remainder.
    int32_t k = (x > double(INT_MIN) && x < double(INT_MAX)) ? int32_t(x) : 0;
    int32_t layer = k % GRAY_LAYERS;
    return scene_res.tex_gray[layer > 0 ? layer : 0];
}
