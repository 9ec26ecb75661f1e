// The names the shell shares with the renderer and the installer: the product, its registry key
// (below HKLM, in the 64-bit view) and the renderer's file.
#pragma once

constexpr char kProductName[] = "Duskmere 3D Screensaver";
// Also the value "AppPath": the installation folder the installer recorded.
constexpr char kProductKey[] = "Software\\Korvane\\Duskmere 3D Screensaver";
constexpr char kRendererFileName[] = "Duskmere 3D Screensaver.exe";
