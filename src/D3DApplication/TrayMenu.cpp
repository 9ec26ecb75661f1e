/*
 * Fills the tray popup menu from a snapshot of states, shows it on a thread of its own and keeps
 * the autostart entry in the registry. The items are plain data with finished texts, so the menu
 * thread needs neither the translator nor the live states. The request passes from
 * StartTrayMenuThread to TrayMenuThread, and the choice travels back as a posted WM_COMMAND.
 * Reading and writing autostart share one command line builder, so a stored value compares equal
 * later.
 */
#include "D3DApplication/TrayMenu.h"

#include "D3DApplication/CrossProgramNames.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
// The lambda takes unsigned char because std::tolower is undefined for negative char values, which
// non-ASCII path bytes can be.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

UINT EnabledUnless(bool disabled)
{
    return MF_STRING | (disabled ? MF_GRAYED | MF_DISABLED : 0);
}

UINT CheckedWhen(bool checked)
{
    return MF_STRING | (checked ? MF_CHECKED : 0);
}
} // namespace

std::vector<TrayMenuItem> BuildTrayMenuItems(const TrayMenuState& state, TranslateFunction translate,
                                             void* context)
{
    const TrayMenuItem separator = {0, "", MF_SEPARATOR};
    auto item = [&](UINT id, const char* key, UINT flags) {
        return TrayMenuItem{id, translate(context, key), flags};
    };
    return {item(kTrayStart, "Start", EnabledUnless(state.active)),
            item(kTrayStop, "Stop", EnabledUnless(!state.active)),
            separator,
            item(kTrayRestart, "Restart", MF_STRING),
            separator,
            item(kTraySounds, "Enable sounds", CheckedWhen(state.soundsInWallpaper)),
            item(kTrayMusic, "Enable music", CheckedWhen(state.musicInWallpaper)),
            separator,
            item(kTraySettings, "Settings...", MF_STRING),
            separator,
            item(kTrayAutostart, "Run at Windows startup", CheckedWhen(state.autostart)),
            separator,
            item(kTrayExit, "Exit", MF_STRING)};
}

DWORD WINAPI TrayMenuThread(LPVOID parameter)
{
    auto* request = static_cast<TrayMenuRequest*>(parameter);
    // TrackPopupMenu needs an owner window belonging to the calling thread, so the request's owner
    // can't serve here and a hidden window is created instead.
    HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    if (menu)
    {
        for (const TrayMenuItem& item : request->items)
            AppendMenuA(menu, item.flags, item.id, item.flags & MF_SEPARATOR ? nullptr : item.text.c_str());
        POINT cursor = {};
        if (GetCursorPos(&cursor) && SetForegroundWindow(window))
        {
            // TPM_RETURNCMD makes the call block and return the chosen id. If the cursor or
            // foreground call fails, the owner gets no message at all, not even a 0.
            const UINT command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x,
                                                cursor.y, 0, window, nullptr);
            PostMessageA(window, WM_NULL, 0, 0);
            PostMessageA(request->owner, WM_COMMAND, command, 0);
        }
        DestroyMenu(menu);
    }
    DestroyWindow(window);
    delete request;
    return 0;
}

bool StartTrayMenuThread(TrayMenuRequest* request)
{
    HANDLE thread = CreateThread(nullptr, 0, TrayMenuThread, request, 0, nullptr);
    if (!thread)
    {
        CLog::Print(&g_MainLog, "The tray menu thread could not be started (%u)\n",
                    static_cast<unsigned>(GetLastError()));
        // No thread exists to free the request, so it is freed here. The caller must not touch it
        // after the call, whatever the result.
        delete request;
        return false;
    }
    CloseHandle(thread);
    return true;
}

std::string BuildWallpaperCommandLine()
{
    char path[1024] = {};
    // The limit of 1023 leaves the last zero byte alone, so a cut path still ends. The line needs
    // at most 1023 + 5 characters and a terminator, which fits 1100.
    GetModuleFileNameA(nullptr, path, 1023);
    char commandLine[1100] = {};
    std::snprintf(commandLine, sizeof(commandLine), "\"%s\" /w", path);
    return commandLine;
}

void ReadAutostart(bool& autostart)
{
    std::string value;
    if (SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, value, true)))
        autostart = !value.empty() && Lower(value) == Lower(BuildWallpaperCommandLine());
}

void WriteAutostart(bool autostart, bool changed)
{
    if (!changed)
        return;
    // Off is stored as an empty text, which ReadAutostart takes as off.
    const std::string text = autostart ? BuildWallpaperCommandLine() : std::string();
    WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, text.c_str(), true);
}
