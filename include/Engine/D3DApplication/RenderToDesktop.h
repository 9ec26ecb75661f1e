// The desktop output record of the overlay wallpaper: the renderer in use, and the user's
// desktop (wallpaper, wallpaper style, background colour) saved before it is replaced by the
// key-coloured background picture and put back when the wallpaper stops. Whatever the user
// chose meanwhile (another wallpaper, another colour) is kept. Main thread only.
#pragma once

#include "D3DApplication/OverlayRenderer.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

struct RenderToDesktop
{
    static constexpr uint32_t kKeyColour = 0x100010; // RGB(16, 0, 16)

    RenderToDesktop();

    HRESULT SaveDesktopWallpaper();
    HRESULT RestoreDesktopWallpaper();
    HRESULT SetDesktopWallpaper();
    HRESULT SetDesktopColor();
    // True unless the wallpaper style still reads exactly "2" (the stretched background picture).
    static bool ReadDesktopWallpaper();

    bool m_Active = false;
    DesktopRenderer* m_Renderer = nullptr;
    std::unique_ptr<DesktopRenderer> m_OwnedRenderer; // released at the end of the run
    bool m_Saved = false;
    COLORREF m_SavedDesktopColour = 0;
    std::string m_SavedWallpaper;
    std::string m_BackgroundPicture; // "Background.bmp" beside the program
    std::string m_SavedWallpaperStyle;
    uint32_t m_KeyColour = 0;
    bool m_ColourManagement = false;
};

// The desktop's "WallPaper" and "WallpaperStyle" key.
constexpr const char* kDesktopKey = "Control Panel\\Desktop";
// The current desktop wallpaper through SystemParametersInfoA; empty when none.
std::string CurrentDesktopWallpaper();
// Makes the desktop repaint its own wallpaper; the SendMessageA result.
LRESULT RefreshDesktopWallpaper();
// Switches desktop composition on or off (the Desktop Window Manager's enable call).
void EnableComposition(bool enable);
// Whether desktop composition is on; false when it cannot be asked.
bool IsCompositionEnabled();
