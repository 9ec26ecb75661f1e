// The running half of the application: the message loop with its frame limiter, one frame
// with device-loss handling and the splash fade, presenting and the copies to the other
// monitors, and the testing-mode run.
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/FrameLimiter.h"
#include "D3DApplication/Screenshot.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <mmsystem.h>

#include <cmath>
#include <cstdio>

namespace {

// The frames-per-second count; its clock starts with the first frame.
CMultimediaTimer* g_FpsTimer = nullptr;
// Frames counted since g_FpsStart; both are reset together, or the rate would mix two intervals.
uint32_t g_FpsFrames = 0;
float g_FpsStart = 0;

} // namespace

// Raises the timer resolution just for the wait, so that a sleep of 1 ms is not stretched to a
// coarse system tick. The begin and end calls must be paired with the same period.
void SleepWithTimerResolution(UINT timerPeriod, DWORD milliseconds)
{
    timeBeginPeriod(timerPeriod);
    Sleep(milliseconds);
    timeEndPeriod(timerPeriod);
}

// Handles one message per pass and does frame work only when the queue is empty, so input and
// window messages go ahead of drawing. The exit code is the wParam of WM_QUIT.
int CD3DApplication::Run()
{
    if (m_TestingMode)
        return RunTestingMode();
    MSG message = {};
    // Looks without removing, so that a WM_QUIT already waiting keeps the loop from starting at
    // all.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    while (message.message != WM_QUIT)
    {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        else
        {
            OnIdle();
            CheckMonitorPower();
            SendHeartbeat();
            if (m_Active && m_Ready)
            {
                // Rendering runs ahead of presenting: a finished frame waits until it is due, and
                // m_FramePresented stops another from being rendered over it. Passes in between
                // only test the limiter and sleep 1 ms.
                if (m_FramePresented && CheckDeviceAndRender() < 0)
                {
                    // Clearing m_Active stops further frames while the posted WM_CLOSE works its
                    // way through the queue.
                    m_Active = 0;
                    PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
                }
                m_FramePresented = IsFrameDue() && CanRender();
                if (m_FramePresented)
                    PresentFrame();
                else
                    SleepWithTimerResolution(m_TimerPeriod, 1);
                if (m_PowerOffTimeout != 0)
                    CheckPowerOff();
            }
            else
                WaitWhileInactive();
            if (m_SuspendTimeout != 0)
                CheckSuspend();
        }
        // Applies to every pass, those that handled a message included, so the loop is nearly idle
        // while the monitors are off.
        if (m_MonitorsOffByApp)
            SleepWithTimerResolution(m_TimerPeriod, 500);
    }
    return static_cast<int>(message.wParam);
}

void CD3DApplication::WaitWhileInactive()
{
    SleepWithTimerResolution(m_TimerPeriod, 100);
}

bool CD3DApplication::IsFrameDue()
{
    // Static, because the pacing state has to last from one call to the next.
    static CFrameLimiter limiter;
    // The negated comparison also catches NaN, for which every ordering test is false; isfinite
    // then catches infinity.
    if (!(m_FrameRateLimit > 0) || !std::isfinite(m_FrameRateLimit))
        return true; // SetFrameRateLimit refuses such limits; nothing to pace by
    const uint32_t now = m_TestingMode ? static_cast<uint32_t>(m_GlobalTimer->GetTime() * 1000.0) : timeGetTime();
    return limiter.IsDue(now, m_FrameRateLimit);
}

// Only the wallpaper is held back, while the monitor is off or a screensaver covers it. If the
// screensaver query fails, the wallpaper goes on drawing.
bool CD3DApplication::CanRender()
{
    if (!m_WallpaperMode)
        return true;
    if (!m_MonitorOn)
        return false;
    BOOL running = FALSE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0))
        return true;
    return !running;
}

// Returns a negative value only for failures that Run answers by closing the window. A lost
// device, or one waiting for its reset, returns 0, so the loop keeps coming back until the device
// is usable.
int CD3DApplication::CheckDeviceAndRender()
{
    const HRESULT cooperative = m_pd3dDevice->TestCooperativeLevel();
    if (cooperative == D3DERR_DEVICELOST)
    {
        // The clock stands still during the loss, so that the animation does not jump ahead by the
        // time the device was away.
        m_GlobalTimer->Pause();
        m_ClockPausedForLoss = true;
        SleepWithTimerResolution(m_TimerPeriod, 100);
        return 0;
    }
    if (cooperative == D3DERR_DEVICENOTRESET)
    {
        RestoreDeviceObjects();
        return 0;
    }
    if (FAILED(cooperative))
        return LogFailedCall("TestCooperativeLevel FAILED: %s\n", cooperative);
    // A device that came back without a reset never passes the restore that resumes the clock.
    if (m_ClockPausedForLoss)
    {
        m_ClockPausedForLoss = false;
        m_GlobalTimer->Resume();
    }

    m_GlobalTimer->Update();
    if (m_Animate || m_SingleStep)
    {
        const int result = UpdateFrame();
        if (result < 0)
            return result;
        // Cleared only after a successful update, so a single-step request moves a stopped
        // animation by exactly one frame.
        m_SingleStep = 0;
    }
    if (m_WallpaperMode && m_DesktopOutputActive && m_RenderToDesktop)
        SetWallpaperRenderTarget();
    const int result = RenderFrame();
    if (result < 0)
        return result;

    DrawSplashFade();
    ++g_FpsFrames;
    ++m_FrameCount;
    if (!g_FpsTimer)
        g_FpsTimer = new CMultimediaTimer();
    const float t = static_cast<float>(g_FpsTimer->GetTime());
    // The rate is averaged over the time really passed, not over a nominal second: 61 frames in
    // 1.02 s give 59.8.
    if (t - g_FpsStart > 1.0f)
    {
        m_FPS = static_cast<float>(g_FpsFrames) / (t - g_FpsStart);
        g_FpsStart = t;
        g_FpsFrames = 0;
    }
    // Both clocks start from the first finished frame, so the time spent loading does not count as
    // running time.
    if (m_FirstFramePending)
    {
        m_FirstFramePending = false;
        m_GlobalTimer->Resume();
        m_RealTimeTimer.SetTime(0);
    }
    return 0;
}

void CD3DApplication::SetWallpaperRenderTarget()
{
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel adds a reference, which is released as soon as the device holds its own.
    HRESULT result = m_WallpaperTarget->GetTexture()->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(result))
    {
        result = m_pd3dDevice->SetRenderTarget(0, surface);
        SafeRelease(surface);
    }
    IDirect3DSurface9* depth = nullptr;
    // When no depth surface can be had, result keeps its success value, so this alone does not end
    // the desktop output.
    if (SUCCEEDED(result) && SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&depth)))
    {
        result = m_pd3dDevice->SetDepthStencilSurface(depth);
        SafeRelease(depth);
    }
    if (FAILED(result))
    {
        // From here on PresentFrame takes the ordinary path through Present.
        m_DesktopOutputActive = false;
        LogFailedCall("Failed to set render target: %s\n", result);
    }
}

void CD3DApplication::DrawSplashFade()
{
    // The limit is 254/255. Beyond it less than one step of 8-bit opacity is left, so the splash
    // can no longer be seen and its target is freed; later calls find a null pointer and just
    // return.
    if (m_SplashAlpha >= 0.99607843f)
    {
        if (m_SplashTarget)
        {
            CLog::Print(&g_MainLog, "Deleting splash screen\n");
            delete m_SplashTarget;
            m_SplashTarget = nullptr;
        }
        return;
    }
    // The splash fades out as m_SplashAlpha rises: at 0.5 the remaining opacity is 0.5, passed on
    // as 127 of 255.
    m_FadeColour[3] = 1.0f - m_SplashAlpha;
    if (m_SplashTarget && m_SplashTarget->IsCreated())
    {
        D3DVIEWPORT9 viewport = {};
        m_pd3dDevice->GetViewport(&viewport);
        m_pd3dDevice->BeginScene();
        if (!m_SplashTarget->GetTarget())
            m_SplashTarget->CreateRenderTarget();
        DXUtil::DrawTexturedRect(m_pd3dDevice, 0, 0, static_cast<float>(viewport.Width - viewport.X),
                                 static_cast<float>(viewport.Height - viewport.Y), m_SplashTarget->GetTarget(),
                                 static_cast<int>(m_FadeColour[3] * 255.0f), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                                 true, 0xFFFFFFFF);
        m_pd3dDevice->EndScene();
    }
    else
        DrawScreenFade(m_pd3dDevice, static_cast<float>(m_BackBufferDesc.Width),
                       static_cast<float>(m_BackBufferDesc.Height), m_FadeColour);
}

int CD3DApplication::PresentFrame()
{
    // Taken before anything is presented, since the back buffer's contents may not survive
    // Present.
    TakeRequestedScreenshot();
    // Desktop output replaces Present altogether, and the copies to other monitors are left out
    // too.
    if (m_WallpaperMode && m_DesktopOutputActive && m_RenderToDesktop)
    {
        CopyFrameToDesktop();
        return 0;
    }
    if (m_MultiMonitor)
        CopyToAdditionalMonitors(*this);
    PresentWithTimerResolution();
    return 0;
}

void CD3DApplication::PresentWithTimerResolution()
{
    timeBeginPeriod(m_TimerPeriod);
    // The result is not looked at; a lost device shows up in the TestCooperativeLevel call before
    // the next frame.
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    timeEndPeriod(m_TimerPeriod);
}

// Only notes the request; the next PresentFrame takes the shot. A second request before then
// replaces the file name of the first.
void CD3DApplication::RequestScreenshot(const std::string& fileName)
{
    m_ScreenshotRequested = true;
    m_ScreenshotFileName = fileName;
}

void CD3DApplication::TakeRequestedScreenshot()
{
    if (!m_ScreenshotRequested)
        return;
    // Cleared before the attempt, so a failing shot is not tried again with every frame.
    m_ScreenshotRequested = false;
    // Without a file name the shot takes the next free number in the pictures folder.
    const std::string sceneName = GetSceneName();
    const bool numbered = m_ScreenshotFileName.empty();
    if (!TakeScreenshot(m_CurrentAdapter, m_MultiMonitor, m_pd3dDevice, numbered ? sceneName.c_str() : nullptr,
                        numbered ? nullptr : m_ScreenshotFileName.c_str()))
        m_ScreenshotFailed = true;
}

// Finds the largest centred part of the source with the target's proportions, so the copy fills
// the target undistorted. The target sizes must not be 0, as they are divisors.
RECT CenteredCropRect(float sourceWidth, float sourceHeight, float targetWidth, float targetHeight)
{
    const float width = sourceHeight / targetHeight * targetWidth;
    // Source too wide, so the sides go: 1920x1080 onto 1280x1024 gives a width of 1350 and a left
    // edge of 285, hence columns 285 to 1635.
    if (sourceWidth > width)
    {
        const LONG left = static_cast<LONG>((sourceWidth - width) * 0.5f);
        return {left, 0, static_cast<LONG>(left + width), static_cast<LONG>(sourceHeight)};
    }
    // Source too tall, so top and bottom go: 1280x1024 onto 1920x1080 gives a height of 720 and a
    // top edge of 152, hence rows 152 to 872.
    const float height = sourceWidth / targetWidth * targetHeight;
    const LONG top = static_cast<LONG>((sourceHeight - height) * 0.5f);
    return {0, top, static_cast<LONG>(sourceWidth), static_cast<LONG>(top + height)};
}

HRESULT CopyToAdditionalMonitors(CD3DApplication& application)
{
    IDirect3DDevice9* device = application.m_pd3dDevice;
    const bool extraChains = application.m_AdditionalSwapChainCount > 0;
    IDirect3DSwapChain9* mainChain = nullptr;
    // With additional swap chains the device's own chain is number 0. Without them the chains are
    // those of an adapter group and are numbered by adapter.
    HRESULT result = device->GetSwapChain(extraChains ? 0 : application.m_CurrentAdapter, &mainChain);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return result;
    }
    IDirect3DSurface9* source = nullptr;
    result = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
    SafeRelease(mainChain);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "pMainSwapChain->GetBackBuffer FAILED: \n");
        return result;
    }
    D3DSURFACE_DESC sourceDesc = {};
    source->GetDesc(&sourceDesc);
    const D3DTEXTUREFILTERTYPE filter =
        (application.m_Caps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
            ? D3DTEXF_LINEAR
            : D3DTEXF_POINT;

    const UINT targets = extraChains ? application.m_pD3D->GetAdapterCount()
                                     : application.m_Caps.NumberOfAdaptersInGroup;
    // Counts apart from i, because the current adapter uses up no additional chain: with three
    // adapters and adapter 1 current, adapter 0 gets chain 0 and adapter 2 gets chain 1.
    uint16_t nextChain = 0;
    for (UINT i = 0; i < targets; ++i)
    {
        if (i == application.m_CurrentAdapter)
            continue;
        IDirect3DSwapChain9* chain = nextChain < application.m_AdditionalSwapChainCount
                                         ? application.m_AdditionalSwapChains[nextChain++]
                                         : nullptr;
        // A chain fetched from the device carries a reference that must be released below; one
        // from m_AdditionalSwapChains stays with the application. Only the latter is presented
        // here, since the device's Present covers the chains of its group.
        const bool ownChain = chain == nullptr;
        if (ownChain && FAILED(result = device->GetSwapChain(i, &chain)))
        {
            CLog::Print(&g_MainLog, "m_pd3dDevice->GetSwapChain FAILED: \n");
            // A monitor that fails is passed over and the others still get their copy.
            continue;
        }
        IDirect3DSurface9* target = nullptr;
        result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        if (SUCCEEDED(result))
        {
            D3DSURFACE_DESC targetDesc = {};
            target->GetDesc(&targetDesc);
            const RECT crop = CenteredCropRect(static_cast<float>(sourceDesc.Width), static_cast<float>(sourceDesc.Height),
                                               static_cast<float>(targetDesc.Width), static_cast<float>(targetDesc.Height));
            result = device->StretchRect(source, &crop, target, nullptr, filter);
            if (FAILED(result))
                CLog::Print(&g_MainLog, "m_pd3dDevice->StretchRect FAILED: \n");
            else if (!ownChain)
                result = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
            SafeRelease(target);
        }
        else
            CLog::Print(&g_MainLog, "pSwapChain->GetBackBuffer FAILED: \n");
        if (ownChain)
            SafeRelease(chain);
    }
    SafeRelease(source);
    // Holds the outcome of the last monitor handled, so an earlier failure shows only in the log.
    return result;
}

// Renders a fixed number of frames before each shot instead of pacing by the limiter. Returns 1
// when a quit message ends the run early, 2 when a frame or a shot failed, and 0 otherwise.
int CD3DApplication::RunTestingMode()
{
    m_GlobalTimer->SetSpeed(0.04f);
    // The settings count in units of 25 frames: 2 means 50 frames before the first shot.
    int n = m_TestingFramesBeforeFirst * 25;
    for (int shot = 1; shot <= m_TestingScreenshots; ++shot)
    {
        char fileName[MAX_PATH];
        // The number has at least two digits, so shot 3 ends in 03.jpg.
        snprintf(fileName, sizeof(fileName), "%s%.2i.jpg", GetSceneName().c_str(), shot);
        bool requested = false;
        while (n > 0)
        {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            {
                if (message.message == WM_QUIT)
                    return 1;
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            if (CheckDeviceAndRender() < 0)
                m_ScreenshotFailed = true;
            // The shot is the last frame of the run, read before it is presented.
            if (n == 1)
            {
                RequestScreenshot(fileName);
                requested = true;
            }
            PresentFrame();
            --n;
        }
        // With a frame count of 0 the loop above never ran, so the shot is requested here and
        // taken by the PresentFrame that follows.
        if (!requested)
            RequestScreenshot(fileName);
        PresentFrame();
        PresentFrame();
        n = m_TestingFramesBetween * 25;
    }
    Cleanup();
    return m_ScreenshotFailed ? 2 : 0;
}
