// The names through which the shell and the renderer reach each other: the class of the
// renderer's windows, the registered message that makes it read its settings again, and the
// per-user Run value that starts it as the wallpaper at log-on.
#pragma once

constexpr char kRendererWindowClass[] = "Direct3D Window";
constexpr char kReloadSettingsMessage[] = "KorvaneReloadRegInfoMessage";
// HKCU; the value holds the wallpaper's command line when on and the empty text when off.
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kAutostartValue[] = "KorvaneAnimatedWallpaper";
