// The per-user autostart value that starts the renderer as the animated wallpaper at log-on:
// HKCU "...\Run" "KorvaneAnimatedWallpaper" holds the command when on and the empty text when
// off (never deleted). The renderer's tray menu writes the same value, so both must build one
// command. Threading: none.
#pragma once

#include <string>

// "\"<folder>\Duskmere 3D Screensaver.exe\" /w", folder and name joined by one backslash; empty
// when the folder is, or holds a quote character (logged).
std::string AutostartCommand(const std::string& folder);
// The command for the installation folder the installer recorded.
std::string InstalledAutostartCommand();
// True when the stored value is the command, compared without regard to case; never for an
// empty command.
bool IsAutostartStored(const std::string& command);
// Stores the command (the empty text switches autostart off); false when the write failed.
bool StoreAutostart(const std::string& command);
