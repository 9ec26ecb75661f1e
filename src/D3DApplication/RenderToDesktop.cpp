/*
 * Sets the program's own picture, a stretched style and a key colour on the desktop, and later
 * puts the user's values back. SaveDesktopWallpaper has to run first: RestoreDesktopWallpaper
 * fails until m_Saved is set. The restore compares the current style, picture and colour with the
 * ones set here, so a change the user made in between is kept. Desktop composition can also be
 * queried and switched from here.
 */
#include "D3DApplication/RenderToDesktop.h"

#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <dwmapi.h>

namespace
{
constexpr const char* kStyleValue = "WallpaperStyle";
constexpr const char* kStretched = "2";

void SetWallpaper(const std::string& path)
{
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), SPIF_SENDCHANGE);
}

bool SetBackgroundColour(COLORREF colour)
{
    const INT element = COLOR_BACKGROUND;
    return SetSysColors(1, &element, &colour) != 0;
}
} // namespace

std::string CurrentDesktopWallpaper()
{
    char path[MAX_PATH] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
    return path;
}

LRESULT RefreshDesktopWallpaper()
{
    return SendMessageA(FindWindowA("Progman", "Program Manager"), 0x52C, 13, 1);
}

void EnableComposition(bool enable)
{
    HMODULE library = LoadLibraryA("dwmapi.dll");
    if (!library)
        return;
    using EnableFunction = HRESULT(WINAPI*)(UINT);
    // Looked up by ordinal; where the export is absent, composition stays as it is.
    if (auto enableComposition =
            reinterpret_cast<EnableFunction>(GetProcAddress(library, MAKEINTRESOURCEA(102))))
        enableComposition(enable ? 1 : 0);
    FreeLibrary(library);
}

bool IsCompositionEnabled()
{
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

RenderToDesktop::RenderToDesktop()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string
    // goes and the picture becomes a relative name.
    folder.erase(folder.find_last_of('\\') + 1);
    m_BackgroundPicture = folder + "Background.bmp";
}

HRESULT RenderToDesktop::SaveDesktopWallpaper()
{
    m_Saved = false;
    m_SavedDesktopColour = GetSysColor(COLOR_BACKGROUND);
    std::string style;
    // An unreadable or empty style leaves m_SavedWallpaperStyle at the value it had before.
    if (SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, style, false)) &&
        !style.empty())
        m_SavedWallpaperStyle = style;
    m_SavedWallpaper = CurrentDesktopWallpaper();
    m_Saved = true;
    return 0;
}

HRESULT RenderToDesktop::SetDesktopWallpaper()
{
    // The style goes first, because it takes effect when a picture is set.
    WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, kStretched, false);
    SetWallpaper(m_BackgroundPicture);
    InvalidateRect(nullptr, nullptr, TRUE);
    return 0;
}

HRESULT RenderToDesktop::SetDesktopColor()
{
    if (!m_Renderer || !m_Active)
        return E_FAIL;
    m_KeyColour = kKeyColour;
    const HRESULT result = m_Renderer->Show(kKeyColour);
    // The system colour is touched only with colour management on and after the renderer has shown
    // the key colour.
    if (FAILED(result) || !m_ColourManagement)
        return result;
    return SetBackgroundColour(kKeyColour) ? S_OK : E_FAIL;
}

bool RenderToDesktop::ReadDesktopWallpaper()
{
    std::string style;
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, style, false);
    return style != kStretched;
}

HRESULT RenderToDesktop::RestoreDesktopWallpaper()
{
    if (!m_Saved)
        return E_FAIL;
    const bool stillStretched = !ReadDesktopWallpaper();
    if (stillStretched)
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, m_SavedWallpaperStyle.c_str(),
                            false);

    const std::string current = CurrentDesktopWallpaper();
    if (_stricmp(current.c_str(), m_BackgroundPicture.c_str()) == 0)
        SetWallpaper(m_SavedWallpaper);
    else if (stillStretched)
        SetWallpaper(current); // the user's new wallpaper, so that the restored style applies

    // A background that no longer has the key colour was changed by someone else and is left
    // alone.
    if (m_ColourManagement && GetSysColor(COLOR_BACKGROUND) == kKeyColour &&
        !SetBackgroundColour(m_SavedDesktopColour))
        return E_FAIL;
    return 0;
}
