/*
 * Winds down a finished run step by step, testing window and device first because either may be
 * missing when a run ended early.
 */
#include "EntryPoint.h"

#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

void ReleaseAfterRun(CScreensaverApp& application)
{
    if (application.m_pd3dDevice && application.m_OpenSettingsOnExit)
        application.ResetDevice();
    if (application.m_MainWindow)
    {
        ShowWindow(application.m_MainWindow, SW_HIDE);
        UpdateWindow(application.m_MainWindow);
    }
    // Only once the window is hidden: the desktop would draw its wallpaper under it.
    if (application.m_WallpaperMode && application.m_BehindIconsMode)
        RefreshDesktopWallpaper();
    CLog::Print(&g_MainLog, "Release m_pd3dDevice\n");
    // The device goes before the Direct3D object that created it.
    SafeRelease(application.m_pd3dDevice);
    CLog::Print(&g_MainLog, "Release m_pD3D\n");
    SafeRelease(application.m_pD3D);
    // A stored handle can outlive its window, so IsWindow is asked before destroying.
    if (application.m_MainWindow && IsWindow(application.m_MainWindow))
        DestroyWindow(application.m_MainWindow);
}
