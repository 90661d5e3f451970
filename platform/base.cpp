// The quit counter and the loading flag shared by every layer.
#include "platform/base.h"

// ---------------------------------------------------------------- globals (per run)
std::atomic<int32_t> quit_requests{0};
std::atomic<int32_t> quit_signal{0};
int32_t loading_done = 0;

// ---------------------------------------------------------------- public functions
void request_quit() { quit_requests.fetch_add(1); }
