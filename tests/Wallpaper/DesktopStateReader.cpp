// Prints the desktop's wallpaper, wallpaper style and background colour as a program that starts
// now finds them: "wallpaper=<path> style=<style> colour=<COLORREF, 6 hex digits>". Wine keeps
// these per process once read, so a test reads another program's changes through this one.
#include <windows.h>

#include <cstdio>

int main()
{
    char wallpaper[MAX_PATH] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    char style[64] = {};
    DWORD size = sizeof(style);
    RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", RRF_RT_REG_SZ, nullptr, style,
                 &size);
    std::printf("wallpaper=%s style=%s colour=%06lx\n", wallpaper, style,
                static_cast<unsigned long>(GetSysColor(COLOR_BACKGROUND)));
    return 0;
}
