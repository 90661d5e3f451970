// The settings dialog on Windows. The native dialog is not built yet; until it is,
// a start that would show it says how to run without it instead of guessing
// settings the viewer never chose.
#include "platform/settings_dialog.h"

#include "platform/report.h"

// ---------------------------------------------------------------- public functions
int run_settings_dialog()
{
    fatal_error("The settings dialog is not part of this Windows build yet: start the production with --no-dialog "
                "(and --windowed, --fullscreen or --size to choose; see --help)");
    return 0;
}
