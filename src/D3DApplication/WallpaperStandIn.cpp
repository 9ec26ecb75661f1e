// The desktop output of the wallpaper mode until it is built: every operation fails with a log
// line, so a wallpaper start ends at its failure path.
#include "D3DApplication/D3DApplication.h"

#include "Utils/Log.h"

HWND FindDesktopWorkerWindow(CD3DApplication&)
{
    CLog::Print(&g_MainLog, "Wallpaper mode: the desktop window is not available\n");
    return nullptr;
}

int CD3DApplication::InitWallpaperOutput()
{
    CLog::Print(&g_MainLog, "Wallpaper mode: no desktop output\n");
    return E_NOTIMPL;
}

HRESULT CD3DApplication::CopyFrameToDesktop()
{
    CLog::Print(&g_MainLog, "Wallpaper mode: no desktop output\n");
    return E_NOTIMPL;
}

void CD3DApplication::ReleaseWallpaperOutput() {}
