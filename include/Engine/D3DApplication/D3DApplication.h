// The Direct3D 9 application base: exactly one object per process, the base part of the scene
// application. It owns the Direct3D object and device, one window per monitor, the adapter,
// device, mode and monitor tables, the device settings, the global and real-time clocks, the
// frame limiter and the power management. Its virtual operations are the hooks the layers above
// fill; their order is part of the contract with those layers. Main thread only.
#pragma once

#include "Reports/AnalyticsStartup.h"
#include "Utils/Timer.h"

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CManagedTexture;
class CRenderToTexture;
struct RenderToDesktop;

// One display mode of a device, with what creating a device in it needs.
struct DisplayModeRecord
{
    uint32_t width;
    uint32_t height;
    D3DFORMAT format;
    uint32_t behaviorFlags;  // D3DCREATE_HARDWARE_ or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT depthStencilFormat;
};

struct DeviceRecord
{
    static constexpr uint32_t kMaxModes = 150;

    D3DDEVTYPE deviceType; // only HAL is ever listed
    D3DCAPS9 caps;
    const char* description;
    int32_t canRenderWindowed; // the desktop format is usable
    uint32_t modeCount;
    DisplayModeRecord modes[kMaxModes];
    uint32_t currentMode;
    int32_t windowed;
    D3DMULTISAMPLE_TYPE multiSampleType;
};

// One adapter with a usable device; its index in the table is the ordinal given to Direct3D.
struct AdapterRecord
{
    static constexpr uint32_t kMaxDevices = 5;

    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode;
    uint32_t deviceCount;
    DeviceRecord devices[kMaxDevices];
    uint32_t currentDevice;
};

// One display device attached to the desktop.
struct MonitorRecord
{
    char adapterDescription[128];
    char monitorDescription[128];
    HMONITOR monitor; // none when Windows reports none for the rectangle
    RECT rect;        // desktop coordinates
    int32_t adapter;  // Direct3D ordinal with the same device name, -1 when none
    HWND window;      // the window covering this monitor
    uint32_t refreshRate;
};

// The start-up error codes of the framework's error box.
enum : HRESULT
{
    D3DAPPERR_NODIRECT3D = HRESULT(0x82000001),
    D3DAPPERR_NOCOMPATIBLEDEVICES = HRESULT(0x82000003),
    D3DAPPERR_NOWINDOWABLEDEVICES = HRESULT(0x82000004),
    D3DAPPERR_NOHARDWAREDEVICE = HRESULT(0x82000005),
    D3DAPPERR_HALNOTCOMPATIBLE = HRESULT(0x82000006),
    D3DAPPERR_NOWINDOWEDHAL = HRESULT(0x82000007),
    D3DAPPERR_NODESKTOPHAL = HRESULT(0x82000008),
    D3DAPPERR_NOHALTHISMODE = HRESULT(0x82000009),
    D3DAPPERR_NONZEROREFCOUNT = HRESULT(0x8200000A),
    D3DAPPERR_MEDIANOTFOUND = HRESULT(0x8200000B),
    D3DAPPERR_RESETFAILED = HRESULT(0x8200000C),
    D3DAPPERR_WALLPAPERFAILED = HRESULT(0x8200000D),
};

class CD3DApplication
{
public:
    static constexpr uint32_t kMaxAdapters = 10;
    static constexpr uint32_t kMaxMonitors = 9;
    static constexpr uint32_t kMaxSwapChains = 10;

    explicit CD3DApplication(std::string commandLine);

    // Hooks, in this order. int results are HRESULT-style: negative stops the calling step.
    virtual int PrepareAdapter(AdapterRecord& adapter);
    virtual int ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT adapterFormat);
    virtual int InitSettings();
    virtual int InitDeviceObjects();
    virtual int RestoreDeviceObjects();
    virtual int UpdateFrame();
    virtual int RenderFrame();
    virtual int ReleaseDeviceResources();
    virtual int DeleteResources();
    virtual int FinalCleanup();
    virtual bool IsFrameDue();
    virtual bool CanRender();
    virtual void CheckMonitorPower();
    virtual void OnIdle();
    virtual void ChooseDisplayMode(uint32_t adapter);
    virtual int Create(HINSTANCE instance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual ~CD3DApplication();
    virtual std::string TranslateText(const std::string& key);
    virtual void OnMonitorPowerChanged(bool monitorOn);
    virtual void OnResumeFromSuspend();
    virtual std::string GetSceneName();
    virtual std::string GetSceneKey();
    virtual std::string GetVersion();
    virtual std::string GetLanguage();
    virtual std::string GetBuildHash();
    // The run loop's pass while nothing is drawn (not active or not ready): a 100 ms nap here.
    virtual void WaitWhileInactive();

    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    int CreateDeviceWithFallbacks();
    HRESULT ShowStartupError(HRESULT code);
    int CheckDeviceAndRender();
    int PresentFrame();
    int Cleanup();
    void InitAnalytics();
    // Refuses (with a log line) a limit that is not positive and finite: the limiter divides by it.
    bool SetFrameRateLimit(float framesPerSecond);
    // Resets the device with the device settings: the multi-monitor depth surface and extra
    // swap chains are let go first and made again after. False when the reset failed.
    bool ResetDevice();
    // Takes a screenshot of the next frame presented (before its Present); an empty name takes
    // the next numbered name of the scene in the pictures folder.
    void RequestScreenshot(const std::string& fileName);
    // Wallpaper output (desktop window, frame copy): the wallpaper mode's own files.
    int InitWallpaperOutput();
    HRESULT CopyFrameToDesktop();
    void ReleaseWallpaperOutput();
    // Assembles "Overlay.psh" (a file in the working folder first, else the resource) into the
    // overlay shader; without it the renderer converts on the processor.
    void CreateOverlayShader();

    static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // --- Mode and desktop output --------------------------------------------------------------
    bool m_WallpaperMode = false;
    bool m_DesktopOutputActive = false;
    bool m_BehindIconsMode = false;
    bool m_LayeredWindow = false;
    HWND m_DesktopParentWindow = nullptr;
    CManagedTexture* m_WallpaperTarget = nullptr;  // reference-counted, released by the destructor
    IDirect3DTexture9* m_LockableTexture = nullptr; // system-memory copy of the frame
    CManagedTexture* m_YuvTexture = nullptr;        // reference-counted, the overlay shader's target
    IDirect3DPixelShader9* m_WallpaperShader = nullptr;
    RenderToDesktop* m_RenderToDesktop = nullptr;  // owned
    bool m_WallpaperErrorLogged = false;           // only the first copy error of a run is logged
    bool m_DesktopColourApplied = false;
    bool m_FirstDesktopFrame = true;

    // --- Frames and limiter -------------------------------------------------------------------
    int32_t m_FrameCount = 0;
    float m_RefreshRate = 30.0f;       // of the main monitor
    float m_FrameRateLimit = 100000.0f; // frames per second the limiter allows
    bool m_Vsync = true;
    int32_t m_MinPixelShaderVersion = 0; // major * 10 + minor
    int32_t m_AntialiasingMode = 0;      // 0 none, 1 non-maskable with a quality level, 2 by count
    int32_t m_AntialiasingLevel = 0;
    CTimer* m_GlobalTimer = nullptr;
    CMultimediaTimer m_RealTimeTimer; // the application's own stopwatch (statistics heartbeat)

    // --- Tables -------------------------------------------------------------------------------
    AdapterRecord m_Adapters[kMaxAdapters] = {};
    uint32_t m_AdapterCount = 0;
    int32_t m_Active = 0;  // rendering allowed
    int32_t m_Ready = 0;   // Create finished
    int32_t m_Windowed = 0;
    MonitorRecord m_Monitors[kMaxMonitors] = {};
    uint32_t m_MonitorCount = 0;
    uint32_t m_CurrentAdapter = 0;   // "CurMonitor"
    int32_t m_ShowOnAllMonitors = 1; // "ShowBlackScreens"
    int32_t m_MultiMonitor = 0;      // "EnableMultiMonitorMode": one adapter-group device
    int32_t m_VideoMemory = -1;      // WMI's bytes; -1 or 0 asks DirectDraw
    int32_t m_Animate = 1;
    int32_t m_SingleStep = 0;

    // --- Power management ---------------------------------------------------------------------
    float m_IdleTimeAtStart = 0;     // seconds since the last input when the program started
    int32_t m_PowerOffTimeout = 0;   // seconds; screensaver mode only
    float m_PowerOffCountdown = 0;   // -1 forces the monitors off
    int32_t m_MonitorsOffByApp = 0;
    int32_t m_SuspendTimeout = 0;
    float m_SuspendCountdown = 0;
    HANDLE m_MonitorPowerTimerStopEvent = nullptr; // the Saverix program's events
    HANDLE m_MonitorPowerTimerStartEvent = nullptr;
    HANDLE m_MonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_MonitorPowerOffEvent = nullptr;
    HPOWERNOTIFY m_PowerNotification = nullptr;
    HANDLE m_MonitorDevice = nullptr;
    bool m_MonitorOn = true;
    bool m_ResetDeviceAtCleanup = false;
    UINT m_TimerPeriod = 0; // minimum period of the multimedia timer

    // --- Testing mode -------------------------------------------------------------------------
    bool m_TestingMode = false;
    int32_t m_TestingScreenshots = 0;
    int32_t m_TestingFramesBeforeFirst = 0; // units of 25 frames
    int32_t m_TestingFramesBetween = 0;

    // --- Device -------------------------------------------------------------------------------
    D3DPRESENT_PARAMETERS m_DeviceSettings = {};
    D3DPRESENT_PARAMETERS* m_PerAdapterSettings = nullptr; // &m_DeviceSettings or an owned array
    HWND m_MainWindow = nullptr;
    HWND m_FocusWindow = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_Caps = {};
    D3DSURFACE_DESC m_BackBufferDesc = {};
    DWORD m_CreateFlags = 0;
    DWORD m_WindowStyle = 0;
    RECT m_WindowRect = {};
    RECT m_ClientRect = {};
    uint16_t m_AdditionalSwapChainCount = 0;
    IDirect3DSwapChain9* m_AdditionalSwapChains[kMaxSwapChains] = {};
    IDirect3DSurface9* m_MultiMonitorDepthSurface = nullptr; // own depth buffer of the group device
    bool m_UsesAdditionalSwapChains = false; // the multi-monitor device fell back to extra chains
    D3DPRESENT_PARAMETERS m_GroupSettings[kMaxAdapters] = {}; // per adapter of the group
    float m_FPS = 0;
    char m_DeviceDescription[90] = {};
    float m_ScreenScale[2] = {1.0f, 1.0f};
    int32_t m_WindowWidth = 400;
    int32_t m_WindowHeight = 300;
    const char* m_WindowTitle = "D3D9 Application";
    int32_t m_UseDepthBuffer = 1;
    int32_t m_MinDepthBits = 16;
    int32_t m_MinStencilBits = 0;
    int32_t m_CursorWhenFullscreen = 0;
    int32_t m_HardwareVertexShadersRequired = 1;
    int32_t m_DisableMonitorSleep = 0;

    // --- Splash and statistics ----------------------------------------------------------------
    CRenderToTexture* m_SplashTarget = nullptr; // owned
    float m_FadeColour[4] = {};
    float m_SplashAlpha = 1.0f; // 1 means no splash
    SAnalyticsReport m_Analytics; // the sender, shared with whoever reports for the application

protected:
    // The window set-up of Create: the main window on the main monitor.
    HRESULT CreateMainWindow();
    void CreateOtherMonitorWindows();
    HRESULT TryCreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                            D3DPRESENT_PARAMETERS* settings);
    HRESULT CreateMultiMonitorFallback(HRESULT firstResult, DWORD& behavior);
    // The multi-monitor chain joins it after the windowed try (its settings are windowed).
    HRESULT CreateSingleMonitorFallback(HRESULT lastResult, DWORD behavior, bool tryWindowed);
    int FinishCreatedDevice();
    void ChooseMultisampling();
    void CreateMultiMonitorTargets();
    void ReleaseMultiMonitorTargets();
    void FailStartup(HRESULT result);
    void SetUpPowerManagement();
    void CheckPowerOff();
    void CheckSuspend();
    void OnUserActivity(HWND window);
    void OnMonitorPowerSetting(DWORD monitorState);
    // The wallpaper's monitor state: frames, the power clock and the global clock follow it.
    void SetMonitorOn(bool on);
    // The power clock and the global clock stand still while the monitors are off.
    void SetClocksRunning(bool running);
    void SendHeartbeat();
    void PresentWithTimerResolution();
    void TakeRequestedScreenshot();
    void SetWallpaperRenderTarget();
    void DrawSplashFade();
    HWND FirstMonitorWindowOnAdapter(int32_t adapter) const;

    std::string m_CommandLine;
    bool m_ScreenshotRequested = false; // the next frame is saved before it is presented
    std::string m_ScreenshotFileName;   // its file, empty for the next numbered name
    bool m_ScreenshotFailed = false;
    bool m_CleanedUp = false;
    bool m_ClockPausedForLoss = false; // the global clock waits for frames to resume
    bool m_FramePresented = true;      // the previous pass presented its frame
    bool m_FirstFramePending = true;   // the global clock starts with the first frame
};

// The one application object of the process.
extern CD3DApplication* g_pD3DApp;
// Creates the Direct3D object; tests put a recording one in its place.
extern IDirect3D9*(WINAPI* g_CreateDirect3D)(UINT sdkVersion);

// The desktop window behind the icon view that becomes the parent of a window behind the icons
// (none without "Progman"); sets the application's layered-window flag when the window must be a
// layered child of "Progman". Forced, "Progman" is taken at once.
HWND FindDesktopWorkerWindow(CD3DApplication& application, bool forceProgman = false);

int BuildDeviceList(CD3DApplication& application);
int CompareDisplayModes(const void* a, const void* b);
bool FindDepthStencilFormats(CD3DApplication& application, UINT adapter, D3DDEVTYPE type,
                             D3DFORMAT adapterFormat, D3DFORMAT* depthFormat);
void EnumerateMonitors(CD3DApplication& application);
uint32_t FindDisplayModeIndex(CD3DApplication& application, uint32_t adapter, uint32_t width,
                              uint32_t height, D3DFORMAT format);
// 25 frames per second for refresh rates that are multiples of 25 (0 included), else 30.
float FrameRateLimitForRefreshRate(uint32_t refreshRate);
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon);
// The A8R8G8B8 cursor image, top row first, from an icon's 32-bit bottom-up DIB rows: pixels
// under a set AND mask are transparent, the others opaque colour. Without a colour bitmap the
// mask holds the AND rows above the XOR rows, which give the colour.
std::vector<DWORD> CursorPixels(const DWORD* mask, const DWORD* colour, int width, int maskHeight);
void SleepWithTimerResolution(UINT timerPeriod, DWORD milliseconds);
void DrawScreenFade(IDirect3DDevice9* device, float width, float height, const float colour[4]);
// The part of a source of sw x sh with the target's aspect ratio, centred.
HRESULT CopyToAdditionalMonitors(CD3DApplication& application);
RECT CenteredCropRect(float sourceWidth, float sourceHeight, float targetWidth, float targetHeight);
// The process exit of a start-up failure that cannot go on.
[[noreturn]] void ExitAfterStartupFailure();
