// The wallpaper's controls in the notification area: the popup menu's items and states (built on
// the main thread from a copy of the states taken at the click, then shown on a short-lived
// thread of its own that posts the chosen command to the owner window), the wallpaper command
// line, and the autostart through the HKCU Run key.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum TrayCommand : UINT
{
    kTrayExit = 1001,
    kTrayStart = 1002,
    kTrayStop = 1003,
    kTraySettings = 1004,
    kTrayAutostart = 1006,
    kTrayRestart = 1007,
    kTraySounds = 1008,
    kTrayMusic = 1009,
};

constexpr UINT kTrayIconId = 15;
constexpr UINT kTrayCallbackMessage = WM_USER + 1000; // 2024

// The states the menu shows, copied on the main thread when the icon is clicked.
struct TrayMenuState
{
    bool active = false;
    bool autostart = false;
    bool soundsInWallpaper = false;
    bool musicInWallpaper = false;
};

// One item: a separator has id 0 and MF_SEPARATOR.
struct TrayMenuItem
{
    UINT id = 0;
    std::string text;
    UINT flags = MF_STRING;
};

using TranslateFunction = std::string (*)(void* context, const std::string& key);

// The menu's items in order, their texts through `translate`, greyed or checked by the states.
std::vector<TrayMenuItem> BuildTrayMenuItems(const TrayMenuState& state, TranslateFunction translate,
                                             void* context);

// What one menu thread needs; the thread owns and deletes it.
struct TrayMenuRequest
{
    std::vector<TrayMenuItem> items;
    HWND owner = nullptr; // receives WM_COMMAND with the chosen id (0 when dismissed)
};

// Thread routine of the menu; the parameter is a new TrayMenuRequest.
DWORD WINAPI TrayMenuThread(LPVOID request);
// Starts a menu thread for the request (taking it over); its handle is closed at once.
bool StartTrayMenuThread(TrayMenuRequest* request);

// "\"<program path>\" /w".
std::string BuildWallpaperCommandLine();
// Sets the flag from the Run value: on when it is this program's command line (case ignored).
// A missing or unreadable value leaves the flag.
void ReadAutostart(bool& autostart);
// Stores the flag in the Run value (the command line, or an empty text for off) when it changed;
// a failed write is logged.
void WriteAutostart(bool autostart, bool changed);
