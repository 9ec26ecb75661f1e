// The renderer's entry point: builds the scene application, starts it and runs it, then lets go
// of what the run leaves. A start that fails ends with a non-zero exit code.
#include "Duskmere.h"

#include "D3DApplication/RenderToDesktop.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"

namespace
{

// The language table is there before anything is translated, English until the first text.
const bool g_LanguageTableLoaded = LoadLanguageTable("", 111) && SelectLanguage("en");

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    (void)g_LanguageTableLoaded;
    int exitCode = 1;
    {
        CDuskmere application{std::string(commandLine ? commandLine : "")};
        if (application.Create(instance) >= 0)
            exitCode = application.Run();
        if (application.m_pd3dDevice && application.m_OpenSettingsOnExit)
            application.ResetDevice();
        if (application.m_MainWindow)
        {
            ShowWindow(application.m_MainWindow, SW_HIDE);
            UpdateWindow(application.m_MainWindow);
        }
        // The desktop repaints its own wallpaper behind the icons, over the last frame.
        if (application.m_BehindIconsMode)
            RefreshDesktopWallpaper();
        CLog::Print(&g_MainLog, "Release m_pd3dDevice\n");
        if (application.m_pd3dDevice)
        {
            application.m_pd3dDevice->Release();
            application.m_pd3dDevice = nullptr;
        }
        CLog::Print(&g_MainLog, "Release m_pD3D\n");
        if (application.m_pD3D)
        {
            application.m_pD3D->Release();
            application.m_pD3D = nullptr;
        }
        if (application.m_MainWindow && IsWindow(application.m_MainWindow))
            DestroyWindow(application.m_MainWindow);
    }
    return exitCode;
}
