// Construction, start-up (Create with its window set-up), the start-up error box and the base
// behaviour of the hooks.
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/CrossProgramNames.h"
#include "D3DApplication/Power.h"
#include "Reports/AnalyticsRegistry.h"
#include "D3DApplication/SystemInfo.h"
#include "D3DApplication/VideoMemory.h"
#include "Reports/ReportCallbacks.h"
#include "Utils/DirectInput.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Timer.h"

#include <dwmapi.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>

// Set by the constructor to the newest instance and cleared by the destructor if it still points
// to that object.
CD3DApplication* g_pD3DApp = nullptr;
// Create makes its Direct3D object through this pointer, so a replacement has to be in place
// before Create runs.
IDirect3D9*(WINAPI* g_CreateDirect3D)(UINT sdkVersion) = Direct3DCreate9;

namespace {

const char* const kSourceName = "src\\D3DApplication\\d3dapp";
const char* const kHelpPage = "https://www.duskmere.example/support";
const char* const kSupportMail = "support@duskmere.example";

void RunCrashCallback()
{
    if (g_CrashCallback)
        g_CrashCallback();
}

// Opens an event that another party has already created and never creates one; the result is null
// if there is none, which the destructor allows for.
HANDLE OpenSaverixEvent(DWORD access, const char* name)
{
    return OpenEventA(access, FALSE, name);
}

// Seconds since the last user input, or 0 if the system cannot tell. The unsigned subtraction
// stays right when the tick count wraps: input at 0xFFFFFF00 and now 0x00000100 give 512 ms, so
// 0.512.
float IdleSecondsAtStart()
{
    LASTINPUTINFO input = {sizeof(input), 0};
    if (!GetLastInputInfo(&input))
    {
        CLog::Print(&g_MainLog, "PM: GetLastInputInfo call failed! Error code: %u\n",
                    static_cast<unsigned>(GetLastError()));
        return 0;
    }
    return static_cast<float>(GetTickCount() - input.dwTime) * 0.001f;
}

// Smallest period the multimedia timer supports, in milliseconds; 0 means the capabilities could
// not be read.
UINT MinimumTimerPeriod()
{
    TIMECAPS caps = {};
    const UINT period = timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR ? caps.wPeriodMin : 0;
    CLog::Print(&g_MainLog, "Multimedia timer resolution: %u\n", period);
    return period;
}

// Major and minor version are joined into one number: 6.0 gives 600 and fails, 6.1 (Windows 7)
// gives 601 and passes, 10.0 gives 1000. Composition can be switched off on Windows 7, so it is
// asked for separately.
bool IsCompositionOnWindows7OrLater()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version))
        return false;
#pragma GCC diagnostic pop
    BOOL composition = FALSE;
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion >= 601 &&
           SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition;
}

} // namespace

// ExitProcess does not return, and callers rely on that: Create has already released m_pD3D when
// it calls this for missing hardware, and the steps after it need that object.
void ExitAfterStartupFailure()
{
    ExitProcess(1);
}

// Publishes the instance, reads the testing switch and opens the shared power events. No window or
// device exists until Create.
CD3DApplication::CD3DApplication(std::string commandLine) : m_CommandLine(std::move(commandLine))
{
    g_pD3DApp = this;
    std::vector<std::string> match;
    // The three numbers are the screenshot count, the frames before the first and the frames
    // between them: /TESTINGMODE=5,100,30 takes 5 screenshots, the first after 100 frames, then 30
    // frames apart.
    static const CPattern kTestingMode("/TESTINGMODE=(\\d+),(\\d+),(\\d+)");
    if (kTestingMode.Search(m_CommandLine, &match))
    {
        m_TestingMode = true;
        m_TestingScreenshots = std::stoi(match[1]);
        m_TestingFramesBeforeFirst = std::stoi(match[2]);
        m_TestingFramesBetween = std::stoi(match[3]);
        g_TestingMode = true;
    }
    m_GlobalTimer = GetGlobalTimer();
    // The access rights show the direction: these three events are opened to be signalled, while
    // the power-off event below is opened only to be waited on.
    m_MonitorPowerTimerStopEvent = OpenSaverixEvent(EVENT_MODIFY_STATE, "Korvane Saverix event stop timer");
    m_MonitorPowerTimerStartEvent = OpenSaverixEvent(EVENT_MODIFY_STATE, "Korvane Saverix event start timer");
    m_MonitorPowerTimerRestartEvent =
        OpenSaverixEvent(EVENT_MODIFY_STATE, "Korvane Saverix event restart timer");
    m_MonitorPowerOffEvent = OpenSaverixEvent(SYNCHRONIZE, "Korvane Saverix event monitor power off");
    // Points into this object, so the pointer has valid settings from the start; Cleanup resets
    // the device through it.
    m_PerAdapterSettings = &m_DeviceSettings;
}

// The defaults let an application override only the hooks it needs. 0 counts as success; Create
// takes a negative InitSettings result as failure.
int CD3DApplication::PrepareAdapter(AdapterRecord&) { return 0; }
int CD3DApplication::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT) { return 0; }
int CD3DApplication::InitSettings() { return 0; }
int CD3DApplication::InitDeviceObjects() { return 0; }
int CD3DApplication::RestoreDeviceObjects() { return 0; }
int CD3DApplication::UpdateFrame() { return 0; }
int CD3DApplication::RenderFrame() { return 0; }
int CD3DApplication::ReleaseDeviceResources() { return 0; }
int CD3DApplication::DeleteResources() { return 0; }
int CD3DApplication::FinalCleanup() { return 0; }
void CD3DApplication::OnIdle() {}
void CD3DApplication::ChooseDisplayMode(uint32_t) {}
// The key is the English text itself, so an application without translations shows English.
std::string CD3DApplication::TranslateText(const std::string& key) { return key; }
void CD3DApplication::OnMonitorPowerChanged(bool) {}
void CD3DApplication::OnResumeFromSuspend() {}
std::string CD3DApplication::GetSceneName() { return "Undefined"; }
std::string CD3DApplication::GetSceneKey() { return "Undefined"; }
std::string CD3DApplication::GetVersion() { return "0.0.0"; }
std::string CD3DApplication::GetLanguage() { return "en"; }
std::string CD3DApplication::GetBuildHash() { return std::string(); }

// Brings the application up in a fixed order: Direct3D, adapters, monitors, window, settings,
// device, then the services around it. Returns 0 when ready. Some failures come back to the caller
// as a negative code; others end the process here or in FailStartup.
int CD3DApplication::Create(HINSTANCE instance)
{
    g_ModuleInstance = instance;
    m_IdleTimeAtStart = IdleSecondsAtStart();
    m_TimerPeriod = MinimumTimerPeriod();
    LogSystemInfo();

    m_pD3D = g_CreateDirect3D(D3D_SDK_VERSION);
    if (!m_pD3D)
    {
        ShowStartupError(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }
    if (BuildDeviceList(*this) == D3DAPPERR_NOCOMPATIBLEDEVICES)
    {
        CLog::Print(&g_MainLog, "\nNo hardware-accelerated Direct3D devices");
        // The adapters are logged before m_pD3D is released, since the identifiers are read
        // through it.
        for (UINT i = 0; i < m_pD3D->GetAdapterCount(); ++i)
        {
            D3DADAPTER_IDENTIFIER9 identifier = {};
            m_pD3D->GetAdapterIdentifier(i, 0, &identifier);
            CLog::Print(&g_MainLog, "\n");
            CLog::Print(&g_MainLog, "\nDevice %u:", i);
            CLog::Print(&g_MainLog, "\n");
            LogAdapterInfo(*this, identifier);
        }
        SafeRelease(m_pD3D);
        ShowStartupError(D3DAPPERR_NOHARDWAREDEVICE);
        ExitAfterStartupFailure();
    }
    EnumerateMonitors(*this);
    m_Caps = m_Adapters[0].devices[0].caps;

    if (m_WallpaperMode)
    {
        // Drawing behind the desktop icons depends on composition. Without it the wallpaper falls
        // back to the first adapter.
        m_BehindIconsMode = IsCompositionOnWindows7OrLater();
        if (!m_BehindIconsMode)
            m_CurrentAdapter = 0;
        m_ShowOnAllMonitors = 0;
        m_MultiMonitor = 0;
    }
    // Direct3D reports 1 for an adapter with a single head and 0 for a subordinate head, so
    // neither can lead a multi-head group.
    if (m_Caps.NumberOfAdaptersInGroup <= 1)
        m_MultiMonitor = 0;
    // The stored monitor may be gone, and the tables hold only usable adapters.
    if (m_CurrentAdapter >= m_MonitorCount || m_CurrentAdapter >= m_AdapterCount)
        m_CurrentAdapter = 0;

    // A window that is already set is kept, and CreateMainWindow is not called.
    if (!m_MainWindow && FAILED(CreateMainWindow()))
        return E_FAIL;

    CLog::Print(&g_MainLog, "\n");
    LogAdapterInfo(*this, m_Adapters[0].identifier);
    CLog::Print(&g_MainLog, "\n");
    LogCapabilities(m_Caps);
    CLog::Print(&g_MainLog, "\n");

    m_FocusWindow = m_MainWindow;
    // CreateMainWindow also returns S_OK when CreateWindowExA failed or no monitor belongs to the
    // current adapter, so the handle itself is tested.
    if (!m_MainWindow)
    {
        CLog::Print(&g_MainLog, "Failed to create window.\n");
        ExitAfterStartupFailure();
    }
    m_WindowStyle = static_cast<DWORD>(GetWindowLongA(m_MainWindow, GWL_STYLE));
    GetWindowRect(m_MainWindow, &m_WindowRect);
    GetClientRect(m_MainWindow, &m_ClientRect);

    // Runs once the window exists but before the device is made. A failure here is returned to the
    // caller, unlike a device failure, which ends the process.
    const int settings = InitSettings();
    if (settings < 0)
    {
        SafeRelease(m_pD3D);
        LogErrorLine(kSourceName, __LINE__);
        RunCrashCallback();
        return settings;
    }

    const int created = CreateDeviceWithFallbacks();
    if (created < 0)
        FailStartup(created);

    if (!IsAnalyticsDisabled())
        InitAnalytics();
    SetUpPowerManagement();
    CPowerClock::Instance().Start();
    // Set last, so it marks a start-up in which every earlier step was passed; Cleanup clears it
    // again.
    m_Ready = 1;
    return 0;
}

// Does not return. Out-of-memory results are explained to the user, a lost device ends the run
// silently, and other results are logged and passed to the crash callback.
void CD3DApplication::FailStartup(HRESULT result)
{
    // Resetting to windowed mode leaves exclusive full screen, which could otherwise hide the
    // message box.
    m_DeviceSettings.Windowed = TRUE;
    if (m_pd3dDevice)
        m_pd3dDevice->Reset(&m_DeviceSettings);
    // CloseWindow only minimises the window; it is not destroyed, so ShowStartupError can still
    // post to it.
    CloseWindow(m_MainWindow);
    if (result == D3DERR_OUTOFVIDEOMEMORY || result == E_OUTOFMEMORY)
        ShowStartupError(result);
    else if (result != D3DERR_DEVICELOST)
    {
        LogErrorLine(kSourceName, __LINE__);
        RunCrashCallback();
    }
    ExitAfterStartupFailure();
}

// Creates a window on each monitor that belongs to the current adapter; with several, the last one
// becomes m_MainWindow. Returns E_FAIL only when the desktop parent is not found.
HRESULT CD3DApplication::CreateMainWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = StaticWndProc;
    windowClass.hInstance = g_ModuleInstance;
    windowClass.hIcon = LoadIconA(g_ModuleInstance, MAKEINTRESOURCEA(100));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kRendererWindowClass;
    RegisterClassA(&windowClass);

    // A wallpaper that cannot go behind the icons starts without WS_VISIBLE, so it stays hidden
    // until it is shown explicitly.
    DWORD style = (m_WallpaperMode && !m_BehindIconsMode) ? WS_POPUP : WS_POPUP | WS_VISIBLE;
    m_WindowStyle = style;
    RECT adjusted = {0, 0, m_WindowWidth, m_WindowHeight};
    AdjustWindowRect(&adjusted, style, FALSE);
    const LONG adjustedWidth = adjusted.right - adjusted.left;
    const LONG adjustedHeight = adjusted.bottom - adjusted.top;

    // Finds the top left corner of the whole desktop. With a second monitor to the left at x =
    // -1920, origin.x is -1920. The primary monitor sits at 0, 0, hence the starting value.
    POINT origin = {0, 0};
    if (m_BehindIconsMode)
        for (uint32_t i = 0; i < m_MonitorCount; ++i)
            if (m_Monitors[i].monitor)
            {
                origin.x = std::min(origin.x, m_Monitors[i].rect.left);
                origin.y = std::min(origin.y, m_Monitors[i].rect.top);
            }

    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        MonitorRecord& monitor = m_Monitors[i];
        if (!monitor.monitor || monitor.adapter != static_cast<int32_t>(m_CurrentAdapter))
            continue;
        RECT rect = monitor.rect;
        // Only an ordinary windowed run on the first adapter uses the configured size, placed at
        // the monitor's top left corner; otherwise the window covers the monitor.
        if (m_Windowed && !m_WallpaperMode && m_CurrentAdapter == 0)
            rect = {rect.left, rect.top, rect.left + adjustedWidth, rect.top + adjustedHeight};
        m_FrameRateLimit = FrameRateLimitForRefreshRate(monitor.refreshRate);
        m_RefreshRate = static_cast<float>(monitor.refreshRate);

        DWORD extendedStyle = 0;
        HWND parent = nullptr;
        // Full screen is tested first, so the desktop parent is looked up only in windowed mode.
        if (!m_Windowed)
            extendedStyle = WS_EX_TOPMOST;
        else if (m_BehindIconsMode)
        {
            m_DesktopParentWindow = FindDesktopWorkerWindow(*this);
            if (!m_DesktopParentWindow)
            {
                ShowStartupError(D3DAPPERR_WALLPAPERFAILED);
                return E_FAIL;
            }
            style = WS_CHILD | WS_VISIBLE;
            m_WindowStyle = style;
            extendedStyle = m_LayeredWindow ? WS_EX_LAYERED : 0;
            // A child's position is relative to its parent, so desktop coordinates are shifted:
            // with origin.x = -1920, a monitor at -1920 lands at 0 and the primary one at 1920.
            OffsetRect(&rect, -origin.x, -origin.y);
            parent = m_DesktopParentWindow;
        }
        HWND window = CreateWindowExA(extendedStyle, kRendererWindowClass, m_WindowTitle, style, rect.left,
                                      rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                      nullptr, g_ModuleInstance, nullptr);
        // Kept per monitor for FirstMonitorWindowOnAdapter; null if the creation failed.
        monitor.window = window;
        m_MainWindow = window;
        if (window && m_LayeredWindow)
        {
            // A layered window does not appear until its attributes are set; alpha 255 makes it
            // fully opaque.
            SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
            // SHELLDLL_DefView is the shell window that holds the desktop icons. Passing it as the
            // insert-after window puts the renderer directly beneath it.
            HWND iconView = FindWindowExA(m_DesktopParentWindow, nullptr, "SHELLDLL_DefView", nullptr);
            SetWindowPos(window, iconView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            // With no window given, this repaints the whole desktop at once, so the new stacking
            // order shows.
            RedrawWindow(nullptr, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW |
                             RDW_FRAME);
        }
        if (window)
            SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
        GetVideoMemoryWMI(monitor.monitor, m_VideoMemory);
    }
    return S_OK;
}

// Shows the message for a failure code and waits until the user dismisses it, then returns the
// same code. Codes without a case get the generic text.
HRESULT CD3DApplication::ShowStartupError(HRESULT code)
{
    std::string text;
    switch (code)
    {
    case D3DAPPERR_NODIRECT3D:
        text = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
               "correctly installed on your\nsystem";
        break;
    case D3DAPPERR_NOCOMPATIBLEDEVICES:
        // The address is added after the translation, so the lookup key does not depend on it.
        text = TranslateText("Could not find any compatible Direct3D devices.\nPlease refer to ") + kHelpPage;
        break;
    case D3DAPPERR_NOWINDOWABLEDEVICES:
        text = "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change "
               "your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
        break;
    case D3DAPPERR_NOHARDWAREDEVICE:
        text = TranslateText("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") + kHelpPage;
        break;
    case D3DAPPERR_HALNOTCOMPATIBLE:
        text = "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
        break;
    case D3DAPPERR_NOWINDOWEDHAL:
        text = "Your Direct3D hardware accelerator cannot\nrender into a window.\n";
        break;
    case D3DAPPERR_NODESKTOPHAL:
        text = "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               "settings.\n";
        break;
    case D3DAPPERR_NOHALTHISMODE:
        text = "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
               "with the current desktop display\nsettings.\n";
        break;
    case D3DAPPERR_NONZEROREFCOUNT:
        text = "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
        break;
    case D3DAPPERR_MEDIANOTFOUND:
        text = "Could not load required media.";
        break;
    case D3DAPPERR_RESETFAILED:
        text = "Could not reset the Direct3D device.";
        break;
    case D3DAPPERR_WALLPAPERFAILED:
        text = TranslateText("Could not initialize wallpaper mode. Please write us at ") + kSupportMail;
        break;
    case E_OUTOFMEMORY:
        text = TranslateText("Not enough memory.");
        break;
    case D3DERR_OUTOFVIDEOMEMORY:
        text = TranslateText("Not enough video memory for selected mode.");
        break;
    default:
        text = "Generic application error. Enable\ndebug output for detailed information.";
        break;
    }
    text += "\n\n" + TranslateText("This screensaver will now exit.");
    MessageBoxA(nullptr, text.c_str(), m_WindowTitle, MB_ICONERROR);
    // Before the window exists there is nothing to close. The message is posted, not sent, so the
    // closing waits for the message loop and does not run inside this call.
    if (m_MainWindow)
    {
        m_Active = 0;
        PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
    }
    return code;
}

// Returns false and keeps the old limit when the value is refused.
bool CD3DApplication::SetFrameRateLimit(float framesPerSecond)
{
    // The negated comparison catches NaN along with zero and negatives, as every comparison with
    // NaN is false; infinity passes it and is stopped by isfinite.
    if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond))
    {
        CLog::Print(&g_MainLog, "Frame-rate limit %f refused: it must be positive\n", framesPerSecond);
        return false;
    }
    m_FrameRateLimit = framesPerSecond;
    return true;
}

// Takes the first match in monitor order. Null means either that no monitor uses the adapter or
// that the matching one has no window.
HWND CD3DApplication::FirstMonitorWindowOnAdapter(int32_t adapter) const
{
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
        if (m_Monitors[i].adapter == adapter)
            return m_Monitors[i].window;
    return nullptr;
}
