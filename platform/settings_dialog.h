// The settings dialog shown before any window: display mode, aspect ratio, full
// screen, loop and anti-alias, with Run and Exit. Built with GTK3.
#pragma once

int run_settings_dialog();   // 1 for Run (DisplaySettings written), 0 for Exit or closing
