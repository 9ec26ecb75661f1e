// The screensaver command-line protocol: which mode Windows (or the renderer) starts the shell in,
// and the window handle that comes with it. The parser never fails: a line it does not
// understand opens the settings (no switch) or runs the screensaver (an unknown letter).
#pragma once

#include <cstdint>

enum ScreensaverMode : uint32_t
{
    Settings = 0,       // show the settings dialog
    Preview = 1,        // paint the preview inside the given window
    Run = 2,            // run the screensaver
    Test = 3,           // do nothing
    ChangePassword = 4, // run the system's screensaver-password change
};

struct ScreensaverCommandLine
{
    ScreensaverMode mode;
    int32_t window; // the handle given with /c, /p or /a; 0 when none is given
};

// The whole command line, program name included.
ScreensaverCommandLine ParseScreensaverCommandLine(const char* commandLine);
