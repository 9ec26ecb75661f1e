// The screensaver test application as a program of its own, for the paths that end the process:
//   --crash PRODUCT          the crash callback of an application with that product name
//   --crash-past-the-log-budget PRODUCT   the same after the run's log took its budget of
//                            messages and 25 more ("before the crash 0", "... 1" and so on)
//   --close-while-loading    a close request arrives while the scene loads
//   --send-while-loading MESSAGE   another thread sends the message (WM_CLOSE or WM_DESTROY) to
//                            the main window while the scene loads
//   --close-wallpaper-while-loading   the same for a wallpaper with its overlay output set up
//                            (the close waits for the event "Duskmere test: keyed desktop seen"
//                            when it exists, at most 10 s)
// Started with "/SHOWEXCEPTION" (as the crash relaunch starts it) it writes its command line to
// the file named by DUSKMERE_RELAUNCH_RECORD and ends with 0.
#include "TestScreensaver.h"

#include "D3DApplication/RenderToDesktop.h"
#include "Reports/ReportCallbacks.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
constexpr const char* kDesktopSeenEvent = "Duskmere test: keyed desktop seen";

class CClosingScreensaver : public CTestScreensaver
{
public:
    int InitScene() override
    {
        m_LoadingTotal += 2;
        PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
        OnLoadingProgress(0, 0);
        printf("loading went on\n");
        return 0;
    }
};

// The message sent, not posted, from another thread: it reaches the window procedure from the
// loading screen's message pump.
class CSentMessageScreensaver : public CTestScreensaver
{
public:
    explicit CSentMessageScreensaver(UINT message) : m_Message(message) {}

    int InitScene() override
    {
        m_LoadingTotal += 100;
        std::thread([window = m_MainWindow, message = m_Message] { SendMessageA(window, message, 0, 0); })
            .detach();
        for (int step = 0; step < 100; ++step, Sleep(20))
            OnLoadingProgress(0, 0);
        printf("loading went on\n");
        return 0;
    }
    void ReleaseScene() override { printf("the scene was released\n"); }

private:
    UINT m_Message;
};

// Stands in for the overlay, which Wine's DirectDraw lacks: reports every frame it is given.
class CReportingOverlay : public DesktopRenderer
{
public:
    HRESULT CopyFrame(const void*) override
    {
        printf("a frame on the desktop\n");
        return S_OK;
    }
    HRESULT Show(uint32_t) override { return S_OK; }
    bool IsInitialised() override { return true; }
    void SetInputIsYuv(bool) override {}
};

// A wallpaper whose overlay output replaced the user's desktop and put up the tray icon, closed
// after the loading screen has reached the desktop twice (the second frame sets the key colour).
class CClosingWallpaper : public CTestScreensaver
{
public:
    int InitScene() override
    {
        SetUpOverlayOutput();
        m_LoadingTotal += 4;
        for (int frame = 0; frame < 2; ++frame, Sleep(60))
            OnLoadingProgress(0, 0);
        // A test that looks at the keyed desktop says when it has seen it.
        if (HANDLE seen = OpenEventA(SYNCHRONIZE, FALSE, kDesktopSeenEvent))
        {
            WaitForSingleObject(seen, 10000);
            CloseHandle(seen);
        }
        PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
        OnLoadingProgress(0, 0);
        printf("loading went on\n");
        return 0;
    }

private:
    // The steps of the output's and the controls' set-up with the overlay method.
    void SetUpOverlayOutput()
    {
        m_WallpaperMode = true;
        m_DesktopOutputActive = true;
        m_pd3dDevice->CreateTexture(m_BackBufferDesc.Width, m_BackBufferDesc.Height, 1, 0,
                                    m_BackBufferDesc.Format, D3DPOOL_SYSTEMMEM, &m_LockableTexture, nullptr);
        m_RenderToDesktop = new RenderToDesktop();
        m_RenderToDesktop->m_OwnedRenderer = std::make_unique<CReportingOverlay>();
        m_RenderToDesktop->m_Renderer = m_RenderToDesktop->m_OwnedRenderer.get();
        m_RenderToDesktop->m_Active = true;
        m_RenderToDesktop->m_ColourManagement = true;
        if (IsCompositionEnabled())
            EnableComposition(false);
        m_RenderToDesktop->SaveDesktopWallpaper();
        SetUpWallpaperControls();
        printf("window %llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(m_MainWindow)));
    }
};

// The start-up of a test application up to its scene, windowed; returns only when it went on.
int StartWindowed(CTestScreensaver& app)
{
    app.m_TuningControl.LoadControlFile();
    app.m_TuningControl.GetLeaf("Windowed")->Value(0).current = 1.0f;
    app.ReadSettings();
    app.CD3DApplication::Create(GetModuleHandleA(nullptr));
    printf("the start-up returned\n");
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (strstr(GetCommandLineA(), "/SHOWEXCEPTION"))
    {
        if (FILE* record = fopen(getenv("DUSKMERE_RELAUNCH_RECORD"), "w"))
        {
            fputs(GetCommandLineA(), record);
            fclose(record);
        }
        return 0;
    }
    LoadLanguageTable("", 111);
    const bool pastTheBudget = argc == 3 && strcmp(argv[1], "--crash-past-the-log-budget") == 0;
    if (argc == 3 && (strcmp(argv[1], "--crash") == 0 || pastTheBudget))
    {
        CTestScreensaver app;
        app.m_ProductName = argv[2];
        app.InstallReportCallbacks();
        if (pastTheBudget)
        {
            app.OpenLog();
            for (int message = 0; message < CScreensaverApp::kLogMessageBudget + 25; ++message)
                CLog::Print(&g_MainLog, "before the crash %d\n", message);
        }
        CScreensaverApp::StartCrashRelaunch();
        printf("the crash callback returned\n");
        return 3;
    }
    if (argc == 2 && strcmp(argv[1], "--close-while-loading") == 0)
    {
        CClosingScreensaver app;
        return StartWindowed(app);
    }
    if (argc == 3 && strcmp(argv[1], "--send-while-loading") == 0)
    {
        CSentMessageScreensaver app(static_cast<UINT>(atoi(argv[2])));
        return StartWindowed(app);
    }
    if (argc == 2 && strcmp(argv[1], "--close-wallpaper-while-loading") == 0)
    {
        CClosingWallpaper app;
        return StartWindowed(app);
    }
    return 2;
}
