// The loading bar. Each step clears the window, draws the bar as long as the steps
// drawn before it, and presents it; once the start-up pause has begun no step
// draws anything. The quit hook is main's way out while loading.
#include "render/loading.h"

#include "platform/base.h"
#include "platform/gl_entry.h"
#include "platform/window.h"
#include "render/gl_state.h"

// ---------------------------------------------------------------- constants
static constexpr float LOADING_BAR_HALF_HEIGHT = 0.05f;

// ---------------------------------------------------------------- records
struct LoadingBar {
    int steps_drawn;    // loading-bar steps drawn so far
    void (*quit)();     // called once a quit request arrives while loading; null: loading goes on
};

// ---------------------------------------------------------------- globals (per run)
static LoadingBar bar = {0, nullptr};

// ---------------------------------------------------------------- public functions
void loading_set_quit_handler(void (*handler)()) { bar.quit = handler; }

// Each step, and each finished resource inside a long step, is a moment at which
// loading can stop without a half-made resource.
void loading_check_quit()
{
    if (!loading_done && bar.quit && quit_requests.load() != 0) bar.quit();
}

void loading_step()
{
    if (loading_done) return;
    loading_check_quit();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    restore_viewport();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // The count before this step: the first bar has zero width, the last 91/92.
    float right = 2.0f * (float)bar.steps_drawn / (float)LOADING_STEPS_TOTAL - 1.0f;
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, LOADING_BAR_HALF_HEIGHT);
    glVertex2f(right, LOADING_BAR_HALF_HEIGHT);
    glVertex2f(right, -LOADING_BAR_HALF_HEIGHT);
    glVertex2f(-1.0f, -LOADING_BAR_HALF_HEIGHT);
    glEnd();
    present_frame();
    bar.steps_drawn++;
}

int loading_steps_drawn() { return bar.steps_drawn; }
