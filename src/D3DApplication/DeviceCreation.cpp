// Device creation with its fallback chains, the finishing of a created device, the
// multi-monitor render targets and the device cursor.
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/CrossProgramNames.h"
#include "Graphics/StateManager.h"
#include "Utils/DirectInput.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <cstring>
#include <vector>

namespace {

// SWP_NOMOVE and SWP_NOZORDER make SetWindowPos ignore the zero position and null insert-after
// window passed with these flags, so just the size changes. SWP_NOSENDCHANGING suppresses
// WM_WINDOWPOSCHANGING, through which a window could otherwise alter the requested size.
const DWORD kResizeOnlyFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                               SWP_NOSENDCHANGING;

// Drains the thread's queue without blocking and returns once PeekMessageA finds nothing more. The
// multi-monitor fallback calls it so that messages left by the failed creation are handled before
// windows are resized and the device is tried again.
void DispatchWaitingMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

const char* VertexProcessingText(DWORD behavior, bool hal)
{
    // The pure flag comes together with the hardware flag, so this pair must be tested before
    // hardware alone; in the other order a pure device would be reported as plain " (hw vp)".
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        return hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return hal ? " (hw vp)" : " (simulated hw vp)";
    if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        return hal ? " (mixed vp)" : " (simulated mixed vp)";
    if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        return " (sw vp)";
    // Reached when none of the vertex processing bits is set; the empty text leaves the
    // description made by FinishCreatedDevice unchanged.
    return "";
}

const char* DeviceTypeText(D3DDEVTYPE type)
{
    switch (type)
    {
    case D3DDEVTYPE_REF: return "REF";
    case D3DDEVTYPE_HAL: return "HAL";
    case D3DDEVTYPE_SW: return "SW";
    default: return "";
    }
}

} // namespace

// Fills the multisample fields of m_DeviceSettings for the current adapter and leaves them alone
// when nothing suitable is supported. The caller must have cleared the structure and set Windowed
// first: the cleared fields mean no multisampling, and support is asked for that window mode.
void CD3DApplication::ChooseMultisampling()
{
    D3DPRESENT_PARAMETERS& settings = m_DeviceSettings;
    const AdapterRecord& adapter = m_Adapters[m_CurrentAdapter];
    const D3DDEVTYPE type = adapter.devices[adapter.currentDevice].deviceType;
    const D3DFORMAT format = adapter.desktopMode.Format;
    if (m_AntialiasingMode == 1)
    {
        // The driver reports how many quality levels it has, and valid qualities run from 0 to
        // levels - 1. With 4 levels a wanted quality of 6 becomes 3, while 2 stays 2.
        DWORD levels = 0;
        const HRESULT result = m_pD3D->CheckDeviceMultiSampleType(m_CurrentAdapter, type, format, settings.Windowed,
                                                                   D3DMULTISAMPLE_NONMASKABLE, &levels);
        if (SUCCEEDED(result) && levels > 0)
        {
            settings.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            settings.MultiSampleQuality = std::min<DWORD>(static_cast<DWORD>(m_AntialiasingLevel), levels - 1);
        }
        else
            CLog::Print(&g_MainLog, "Multisampling quality %i is not supported: no multisampling\n",
                        m_AntialiasingLevel);
    }
    else if (m_AntialiasingMode == 2 && m_AntialiasingLevel > 0)
    {
        // Levels 1, 2 and anything higher ask for 2, 4 and 8 samples. Each refusal halves the
        // number: level 3 starts at 8, and if 8 and 4 are refused but 2 is accepted, 2 is used.
        // Reaching 1 ends the loop and means no multisampling.
        const int wanted = m_AntialiasingLevel == 1 ? 2 : m_AntialiasingLevel == 2 ? 4 : 8;
        int samples = wanted;
        while (samples > 1 && FAILED(m_pD3D->CheckDeviceMultiSampleType(
                                  m_CurrentAdapter, type, format, settings.Windowed,
                                  static_cast<D3DMULTISAMPLE_TYPE>(samples), nullptr)))
            samples /= 2;
        if (samples != wanted)
            CLog::Print(&g_MainLog, "%i samples per pixel are not supported: %i\n", wanted, samples > 1 ? samples : 0);
        settings.MultiSampleType = samples > 1 ? static_cast<D3DMULTISAMPLE_TYPE>(samples) : D3DMULTISAMPLE_NONE;
    }
}

// On success the new device lands in m_pd3dDevice. With D3DCREATE_ADAPTERGROUP_DEVICE in the
// behavior, settings must point to an array holding one record for each adapter of the group;
// without it, a single record is enough.
HRESULT CD3DApplication::TryCreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                         D3DPRESENT_PARAMETERS* settings)
{
    return m_pD3D->CreateDevice(adapter, type, focus, behavior, settings, &m_pd3dDevice);
}

// Builds the presentation settings from the selected mode, tries to create the device once and, on
// failure, goes down the multi-monitor or the single-monitor chain. Any success ends in
// FinishCreatedDevice, whose result is returned, so a negative value can also mean that the device
// existed but could not be set up.
int CD3DApplication::CreateDeviceWithFallbacks()
{
    AdapterRecord& adapter = m_Adapters[m_CurrentAdapter];
    DeviceRecord& device = adapter.devices[adapter.currentDevice];
    const DisplayModeRecord& mode = device.modes[device.currentMode];
    PrepareAdapter(adapter);
    // This changes the member itself, so the setting stays off even if a fallback later gives up
    // multi-monitor mode. That fallback asks for D3DPRESENT_INTERVAL_ONE on its own.
    if (m_MultiMonitor)
        m_Vsync = false;

    // Clearing drops whatever an earlier creation or fallback left behind, such as the copy swap
    // effect or a reduced size. ChooseMultisampling also depends on the zeroed sample fields.
    m_DeviceSettings = {};
    m_DeviceSettings.Windowed = m_Windowed;
    m_DeviceSettings.BackBufferCount = 1;
    m_DeviceSettings.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // In multi-monitor mode CreateMultiMonitorTargets makes the depth surface itself, sized to the
    // monitor, so no automatic one is requested here.
    m_DeviceSettings.EnableAutoDepthStencil = !m_MultiMonitor && m_UseDepthBuffer;
    m_DeviceSettings.AutoDepthStencilFormat = mode.depthStencilFormat;
    m_DeviceSettings.hDeviceWindow = m_MainWindow;
    ChooseMultisampling();
    m_DeviceSettings.PresentationInterval = m_Vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // The back buffer takes the desktop size while wallpaper output is active, the client size in
    // a window, and the selected mode's size in full screen. The first two also take the desktop
    // format, because what they draw is shown on the desktop.
    if (m_WallpaperMode && m_DesktopOutputActive)
    {
        m_DeviceSettings.BackBufferWidth = adapter.desktopMode.Width;
        m_DeviceSettings.BackBufferHeight = adapter.desktopMode.Height;
        m_DeviceSettings.BackBufferFormat = adapter.desktopMode.Format;
    }
    else if (m_Windowed)
    {
        m_DeviceSettings.BackBufferWidth = m_ClientRect.right - m_ClientRect.left;
        m_DeviceSettings.BackBufferHeight = m_ClientRect.bottom - m_ClientRect.top;
        m_DeviceSettings.BackBufferFormat = adapter.desktopMode.Format;
    }
    else
    {
        m_DeviceSettings.BackBufferWidth = mode.width;
        m_DeviceSettings.BackBufferHeight = mode.height;
        m_DeviceSettings.BackBufferFormat = mode.format;
        m_DeviceSettings.FullScreen_RefreshRateInHz = 0;
    }

    // The adapter, type and behavior start from the selected mode, but an adapter whose
    // description contains the searched text replaces all three. The override of adapter and type
    // holds for the first attempt; the fallbacks go back to m_CurrentAdapter and the listed device
    // type.
    UINT chosenAdapter = m_CurrentAdapter;
    D3DDEVTYPE type = device.deviceType;
    DWORD behavior = mode.behaviorFlags;
    for (UINT a = 0; a < m_pD3D->GetAdapterCount(); ++a)
    {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        m_pD3D->GetAdapterIdentifier(a, 0, &identifier);
        if (strstr(identifier.Description, "PerfHUD"))
        {
            chosenAdapter = a;
            type = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }
    // The windows must exist before the group settings are filled, since
    // FirstMonitorWindowOnAdapter supplies their device windows and the focus window.
    CreateOtherMonitorWindows();

    // ResetDevice later passes on what this pointer refers to, so it must keep matching the way
    // the device was created: the group array for an adapter group, m_DeviceSettings otherwise.
    // The multi-monitor fallback redirects it for that reason.
    m_PerAdapterSettings = &m_DeviceSettings;
    if (m_MultiMonitor)
    {
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        // The group size reported by the driver is capped at kMaxAdapters, which keeps the index
        // inside m_GroupSettings and m_Adapters.
        const UINT group = std::min<UINT>(m_Caps.NumberOfAdaptersInGroup, kMaxAdapters);
        for (UINT k = 0; k < group; ++k)
        {
            // Each record starts as a copy of the main settings, so swap effect, interval and
            // multisampling agree across the group. The current adapter keeps the copy as it is;
            // the others get their own window, size and format.
            m_GroupSettings[k] = m_DeviceSettings;
            if (k == m_CurrentAdapter)
                continue;
            // The mode has to be chosen before currentMode of that adapter is read below, or the
            // record would be filled from an earlier selection.
            ChooseDisplayMode(k);
            m_GroupSettings[k].hDeviceWindow = FirstMonitorWindowOnAdapter(static_cast<int32_t>(k));
            const AdapterRecord& other = m_Adapters[k];
            const DisplayModeRecord& otherMode = other.devices[other.currentDevice].modes[other.devices[other.currentDevice].currentMode];
            m_GroupSettings[k].BackBufferWidth = otherMode.width;
            m_GroupSettings[k].BackBufferHeight = otherMode.height;
            m_GroupSettings[k].BackBufferFormat = otherMode.format;
        }
        m_PerAdapterSettings = m_GroupSettings;
        m_FocusWindow = FirstMonitorWindowOnAdapter(0);
    }

    // Without this flag Direct3D 9 may switch the calling thread's x87 unit to single precision,
    // which would degrade double arithmetic elsewhere in the program.
    behavior |= D3DCREATE_FPU_PRESERVE;
    HRESULT result = TryCreateDevice(chosenAdapter, type, m_FocusWindow, behavior, m_PerAdapterSettings);
    // A lost device is a temporary state that other settings would not cure, so it skips both
    // chains and goes back to the caller.
    if (FAILED(result) && result != D3DERR_DEVICELOST)
        result = m_MultiMonitor ? CreateMultiMonitorFallback(result, behavior)
                                : CreateSingleMonitorFallback(result, behavior, true);
    if (FAILED(result))
    {
        // The other failures have already been logged at the end of the single-monitor chain, so
        // just the lost case needs its message here.
        if (result == D3DERR_DEVICELOST)
            LogFailedCall("Can't CreateDevice: %s!\n", result);
        return result;
    }
    return FinishCreatedDevice();
}

// Gives each further monitor a top-most window covering its rectangle and stores the handle in the
// monitor record. The first monitor found on the current adapter is left out because the main
// window serves it; a second monitor on that same adapter does get a window.
void CD3DApplication::CreateOtherMonitorWindows()
{
    if (!m_ShowOnAllMonitors && !m_MultiMonitor)
        return;
    bool mainMonitorSeen = false;
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        MonitorRecord& monitor = m_Monitors[i];
        if (!mainMonitorSeen && monitor.adapter == static_cast<int32_t>(m_CurrentAdapter))
        {
            mainMonitorSeen = true;
            continue;
        }
        // A null handle means that EnumerateMonitors found no monitor at the recorded rectangle,
        // so there is no place to put a window.
        if (!monitor.monitor)
            continue;
        const RECT& rect = monitor.rect;
        monitor.window = CreateWindowExA(WS_EX_TOPMOST, kRendererWindowClass, m_WindowTitle, m_WindowStyle,
                                         rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                         nullptr, nullptr, g_ModuleInstance, nullptr);
    }
}

// Replaces the adapter-group device with a windowed device on the current adapter plus one
// additional swap chain for each other adapter in the group. If that fails too, multi-monitor mode
// is switched off and the single-monitor attempts follow. The behavior is changed in place, so the
// caller's copy loses the group flag as well.
HRESULT CD3DApplication::CreateMultiMonitorFallback(HRESULT firstResult, DWORD& behavior)
{
    LogFailedCall("ERROR: Failed to create multihead device %s\n", firstResult);
    // Additional swap chains work just with windowed devices, so the whole fallback is windowed
    // and each group window is resized to its adapter's current desktop mode.
    m_Windowed = 1;
    DispatchWaitingMessages();

    const UINT group = std::min<UINT>(m_Caps.NumberOfAdaptersInGroup, kMaxAdapters);
    for (UINT i = 0; i < group; ++i)
    {
        D3DDISPLAYMODE mode = {};
        m_pD3D->GetAdapterDisplayMode(i, &mode);
        D3DPRESENT_PARAMETERS& record = m_GroupSettings[i];
        if (record.hDeviceWindow)
            SetWindowPos(record.hDeviceWindow, nullptr, 0, 0, mode.Width, mode.Height, kResizeOnlyFlags);
        record.Windowed = TRUE;
        record.BackBufferWidth = mode.Width;
        record.BackBufferHeight = mode.Height;
        record.BackBufferFormat = mode.Format;
        record.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    const AdapterRecord& adapter = m_Adapters[m_CurrentAdapter];
    const D3DDEVTYPE type = adapter.devices[adapter.currentDevice].deviceType;
    m_DeviceSettings.Windowed = TRUE;
    m_DeviceSettings.EnableAutoDepthStencil = m_UseDepthBuffer;
    m_DeviceSettings.BackBufferWidth = m_ClientRect.right - m_ClientRect.left;
    m_DeviceSettings.BackBufferHeight = m_ClientRect.bottom - m_ClientRect.top;
    m_DeviceSettings.BackBufferFormat = adapter.desktopMode.Format;
    m_DeviceSettings.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_DeviceSettings.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_DeviceSettings.MultiSampleQuality = 0;
    // The device now belongs to one adapter and receives one settings record. With the group flag
    // left in, Direct3D would expect an array.
    behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
    m_FocusWindow = FirstMonitorWindowOnAdapter(static_cast<int32_t>(m_CurrentAdapter));
    m_PerAdapterSettings = &m_DeviceSettings;

    HRESULT result = TryCreateDevice(m_CurrentAdapter, type, m_FocusWindow, behavior, &m_DeviceSettings);
    if (SUCCEEDED(result))
    {
        // The loop stops at the first failure, because result is part of its condition. For a
        // group of 3 with current adapter 1, chains are made for adapters 0 and 2 and stored at
        // indices 0 and 1.
        for (UINT j = 0; j < group && SUCCEEDED(result); ++j)
        {
            if (j == m_CurrentAdapter)
                continue;
            result = m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupSettings[j],
                                                             &m_AdditionalSwapChains[m_AdditionalSwapChainCount]);
            if (SUCCEEDED(result))
                ++m_AdditionalSwapChainCount;
            else
            {
                // The failed slot is cleared, and the chains already made are released here while
                // the device that owns them still exists.
                m_AdditionalSwapChains[m_AdditionalSwapChainCount] = nullptr;
                CLog::Print(&g_MainLog, "ERROR: Failed to create additional swap chain\n");
                ReleaseMultiMonitorTargets();
            }
        }
        if (SUCCEEDED(result))
        {
            // This flag outlives the chains themselves. ResetDevice brings the count to 0, and the
            // flag then tells CreateMultiMonitorTargets to build them again. A group of one
            // adapter succeeds with no chains and leaves it false.
            m_UsesAdditionalSwapChains = m_AdditionalSwapChainCount > 0;
            return result;
        }
        if (result == D3DERR_DEVICELOST)
            return result;
        SafeRelease(m_pd3dDevice);
    }
    else if (result == D3DERR_DEVICELOST)
        return result;

    LogFailedCall("ERROR: Failed to create device in multi head mode: %s\n", result);
    CLog::Print(&g_MainLog, "       Trying to create device when multi head mode is disabled\n");
    // With the mode off, FinishCreatedDevice does not call CreateMultiMonitorTargets, so the depth
    // buffer has to come from the automatic one requested next.
    m_MultiMonitor = 0;
    m_DeviceSettings.EnableAutoDepthStencil = m_UseDepthBuffer;
    result = TryCreateDevice(m_CurrentAdapter, type, m_FocusWindow, behavior, &m_DeviceSettings);
    if (SUCCEEDED(result) || result == D3DERR_DEVICELOST)
        return result;
    // The attempt that just failed was windowed already, so false skips the windowed step and goes
    // straight to the small mode.
    return CreateSingleMonitorFallback(result, behavior, false);
}

// Tries the same settings in a window, if allowed and not windowed yet, then 640x480 in 16-bit
// colour. lastResult is the error of the attempt before this call and appears in the first message
// logged. A lost device ends the chain at once.
HRESULT CD3DApplication::CreateSingleMonitorFallback(HRESULT lastResult, DWORD behavior, bool tryWindowed)
{
    AdapterRecord& adapter = m_Adapters[m_CurrentAdapter];
    DeviceRecord& device = adapter.devices[adapter.currentDevice];
    const DisplayModeRecord& mode = device.modes[device.currentMode];
    HRESULT result = lastResult;
    if (tryWindowed && !m_DeviceSettings.Windowed)
    {
        LogFailedCall("ERROR: Failed to create device %s\n", result);
        CLog::Print(&g_MainLog, "       Trying to create device in windowed mode\n");
        m_DeviceSettings.Windowed = TRUE;
        result = TryCreateDevice(m_CurrentAdapter, device.deviceType, m_FocusWindow, behavior, &m_DeviceSettings);
        if (SUCCEEDED(result) || result == D3DERR_DEVICELOST)
            return result;
    }
    LogFailedCall("ERROR: Failed to create device %s\n", result);
    CLog::Print(&g_MainLog, "       Trying to create device in 640x480x16 mode\n");
    m_DeviceSettings.BackBufferWidth = 640;
    m_DeviceSettings.BackBufferHeight = 480;
    m_DeviceSettings.BackBufferFormat = D3DFMT_R5G6B5;
    m_DeviceSettings.SwapEffect = D3DSWAPEFFECT_COPY;
    // A copy swap effect takes no multisampling.
    m_DeviceSettings.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_DeviceSettings.MultiSampleQuality = 0;
    result = TryCreateDevice(m_CurrentAdapter, device.deviceType, m_FocusWindow, mode.behaviorFlags,
                             &m_DeviceSettings);
    if (FAILED(result))
    {
        if (result != D3DERR_DEVICELOST)
            LogFailedCall("Can't CreateDevice: %s!\n", result);
        return result;
    }
    AdapterRecord& current = m_Adapters[m_CurrentAdapter];
    // The selected mode must follow the reduced size, because FinishCreatedDevice reads behavior
    // flags from it and the depth format is taken from it too. When the list has no such mode, the
    // index becomes 0, the first mode.
    current.devices[0].currentMode = FindDisplayModeIndex(*this, m_CurrentAdapter, 640, 480, D3DFMT_R5G6B5);
    return result;
}

// Brings a freshly created device into use: state manager, mouse, capabilities, description, extra
// targets, wallpaper output and cursor come first, then InitDeviceObjects, which can thus count on
// all of them. If that last step fails, everything is torn down and its negative result is
// returned.
int CD3DApplication::FinishCreatedDevice()
{
    const AdapterRecord& adapter = m_Adapters[m_CurrentAdapter];
    const DeviceRecord& device = adapter.devices[adapter.currentDevice];
    const DisplayModeRecord& mode = device.modes[device.currentMode];

    // The extra windows were created earlier but are shown now that a device exists. The main
    // window is left out, as its visibility is not handled here.
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
        if (m_Monitors[i].window && m_Monitors[i].window != m_MainWindow)
            ShowWindow(m_Monitors[i].window, SW_SHOWMAXIMIZED);
    CStateManager::Instance()->SetDevice(m_pd3dDevice);

    DirectInputMouse* mouse = GetDirectInput();
    if (mouse->device)
    {
        mouse->device->SetDataFormat(&c_dfDIMouse);
        mouse->device->Acquire();
    }

    // From here on m_Caps describes the device actually created, which after a fallback can differ
    // from the one first asked for.
    m_pd3dDevice->GetDeviceCaps(&m_Caps);
    m_CreateFlags = mode.behaviorFlags;
    // Both factors are relative to a 1024x768 back buffer, which gives about 1.0 each. 2048x1536
    // gives about 2.0 and 2.0, and 1280x768 gives 1.25 and 1.0, so the axes scale independently.
    m_ScreenScale[0] = static_cast<float>(m_DeviceSettings.BackBufferWidth) / 1024.0f;
    m_ScreenScale[1] = static_cast<float>(m_DeviceSettings.BackBufferHeight) * 0.0013020834f;

    const bool hal = device.deviceType == D3DDEVTYPE_HAL;
    std::string description = DeviceTypeText(device.deviceType);
    description += VertexProcessingText(mode.behaviorFlags, hal);
    if (hal)
        description += std::string(": ") + adapter.identifier.Description;
    // lstrcpynA cuts a long adapter name to the buffer and still terminates it.
    lstrcpynA(m_DeviceDescription, description.c_str(), sizeof(m_DeviceDescription));
    CLog::Print(&g_MainLog, "Using device: %s\n", m_DeviceDescription);
    CLog::Print(&g_MainLog, "Available texture memory: %.2f MB\n",
                m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    CLog::Print(&g_MainLog, "\n");

    // GetBackBuffer adds a reference, which is given back as soon as the description has been
    // copied.
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
    {
        backBuffer->GetDesc(&m_BackBufferDesc);
        SafeRelease(backBuffer);
    }
    if (m_MultiMonitor)
        CreateMultiMonitorTargets();

    if (m_WallpaperMode)
    {
        // The behind-icons variant just marks the output as active, without InitWallpaperOutput.
        // CreateDeviceWithFallbacks reads this flag at the next creation and then sizes the back
        // buffer to the desktop.
        if (m_BehindIconsMode)
            m_DesktopOutputActive = true;
        else if (InitWallpaperOutput() < 0)
        {
            MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            ExitAfterStartupFailure();
        }
    }
    // In a window the system draws the cursor. In full screen the window class cursor is handed to
    // the device instead, and it stays hidden until ShowCursor is called.
    if (m_CursorWhenFullscreen && !m_Windowed)
    {
        SetDeviceCursorFromIcon(m_pd3dDevice,
                                reinterpret_cast<HICON>(GetClassLongPtrA(m_MainWindow, GCLP_HCURSOR)));
        m_pd3dDevice->ShowCursor(TRUE);
    }

    // The result is kept until the timer has been set to zero and paused and the memory logged
    // again, so this happens on failure too. The difference between the two memory lines shows
    // roughly what InitDeviceObjects used.
    const int result = InitDeviceObjects();
    m_GlobalTimer->SetTime(0);
    m_GlobalTimer->Pause();
    CLog::Print(&g_MainLog, "Available texture memory: %.2f MB\n",
                m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    if (result < 0)
    {
        CLog::Print(&g_MainLog, "Error: InitDeviceObjects FAILED!\n");
        // Whatever was created from the device goes first and the device last. m_Active is set
        // further down, so it is not raised on this path.
        ReleaseDeviceResources();
        DeleteResources();
        ReleaseMultiMonitorTargets();
        SafeRelease(m_pd3dDevice);
        return result;
    }
    m_Active = 1;
    return 0;
}

// Builds what multi-monitor rendering needs beyond the device: additional swap chains, a depth
// surface and the right render target. It runs after creation and again after each successful
// reset, since a reset loses all three.
void CD3DApplication::CreateMultiMonitorTargets()
{
    // Right after the fallback the count is above zero and the existing chains are kept. After a
    // reset ReleaseMultiMonitorTargets has set it to 0, and they are rebuilt from the stored group
    // settings.
    if (m_UsesAdditionalSwapChains && m_AdditionalSwapChainCount == 0)
    {
        const UINT group = std::min<UINT>(m_Caps.NumberOfAdaptersInGroup, kMaxAdapters);
        for (UINT j = 0; j < group; ++j)
            if (j != m_CurrentAdapter &&
                SUCCEEDED(m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupSettings[j],
                                                                  &m_AdditionalSwapChains[m_AdditionalSwapChainCount])))
                ++m_AdditionalSwapChainCount;
    }
    if (!m_MultiMonitor)
        return;
    const AdapterRecord& adapter = m_Adapters[m_CurrentAdapter];
    const DeviceRecord& device = adapter.devices[adapter.currentDevice];
    const DisplayModeRecord& mode = device.modes[device.currentMode];
    if (m_UseDepthBuffer)
    {
        // The depth surface must be at least as large as the render target, so it takes the
        // rectangle of the first monitor on the current adapter. The back buffer size serves when
        // no monitor matches.
        RECT rect = {0, 0, static_cast<LONG>(m_DeviceSettings.BackBufferWidth),
                     static_cast<LONG>(m_DeviceSettings.BackBufferHeight)};
        for (uint32_t i = 0; i < m_MonitorCount; ++i)
            if (m_Monitors[i].adapter == static_cast<int32_t>(m_CurrentAdapter))
            {
                rect = m_Monitors[i].rect;
                break;
            }
        // The sample type and quality repeat those of the device settings, because Direct3D
        // requires depth surface and render target to agree in them.
        HRESULT result = m_pd3dDevice->CreateDepthStencilSurface(
            rect.right - rect.left, rect.bottom - rect.top, mode.depthStencilFormat, m_DeviceSettings.MultiSampleType,
            m_DeviceSettings.MultiSampleQuality, TRUE, &m_MultiMonitorDepthSurface, nullptr);
        if (FAILED(result))
        {
            m_MultiMonitorDepthSurface = nullptr;
            LogFailedCall("ERROR: Failed to create depth stencil surface: %s\n", result);
            ExitAfterStartupFailure();
        }
        m_pd3dDevice->SetDepthStencilSurface(m_MultiMonitorDepthSurface);
    }
    // A new or reset device already renders to the back buffer of its first swap chain, which is
    // the right one for adapter 0.
    if (m_CurrentAdapter == 0)
        return;
    IDirect3DSwapChain9* chain = nullptr;
    // A device with additional chains has its own main chain at index 0. An adapter-group device
    // has one chain per adapter, so for adapter 1 the index is 1.
    HRESULT result = m_pd3dDevice->GetSwapChain(m_AdditionalSwapChainCount ? 0 : m_CurrentAdapter, &chain);
    if (FAILED(result))
    {
        LogFailedCall("ERROR: Failed to get main swap chain: %s\n", result);
        return;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    SafeRelease(chain);
    if (FAILED(result))
    {
        LogFailedCall("ERROR: Failed to get main swap chain back buffer: %s\n", result);
        return;
    }
    result = m_pd3dDevice->SetRenderTarget(0, backBuffer);
    // The device holds the target now; a reference kept here would make every reset fail.
    SafeRelease(backBuffer);
    if (FAILED(result))
        LogFailedCall("ERROR: Failed to set render target for main chain: %s\n", result);
}

// Must run before each reset and before the device is released, because Reset fails while these
// objects are held. Setting the count to 0 also lets CreateMultiMonitorTargets build the chains
// again.
void CD3DApplication::ReleaseMultiMonitorTargets()
{
    for (uint16_t i = 0; i < m_AdditionalSwapChainCount; ++i)
    {
        SafeRelease(m_AdditionalSwapChains[i]);
    }
    m_AdditionalSwapChainCount = 0;
    SafeRelease(m_MultiMonitorDepthSurface);
}

// Releases the extra targets, resets through the state manager with the settings used at creation,
// then recreates them. On false the targets stay released, and a later call can try again.
bool CD3DApplication::ResetDevice()
{
    ReleaseMultiMonitorTargets();
    if (!CStateManager::Instance()->ResetDevice(*m_PerAdapterSettings))
        return false;
    CreateMultiMonitorTargets();
    return true;
}

// Turns the two bitmaps of an icon into top-down ARGB rows. The mask must hold width * maskHeight
// pixels; a null colour pointer marks a monochrome icon, whose colour is taken from its XOR half.
std::vector<DWORD> CursorPixels(const DWORD* mask, const DWORD* colour, int width, int maskHeight)
{
    // Bottom-up rows: the top cursor row is the last row of its bitmap. A monochrome mask holds
    // the AND mask above the XOR mask, so its AND rows are the upper (last) half.
    const int height = colour ? maskHeight : maskHeight / 2;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
    {
        // For a 64-row monochrome mask and a 32-row cursor, row 0 takes its AND bits from stored
        // row 63 and its colour from row 31. With a colour bitmap of 32 rows both come from row
        // 31.
        const DWORD* andRow = mask + static_cast<size_t>(maskHeight - 1 - row) * width;
        const DWORD* colourRow = (colour ? colour : mask) + static_cast<size_t>(height - 1 - row) * width;
        // A white mask pixel becomes fully transparent and any other gets its colour with alpha
        // forced to opaque. Pixels that would invert the screen in a monochrome cursor have a
        // white mask too, so they turn transparent.
        for (int column = 0; column < width; ++column)
            pixels[static_cast<size_t>(row) * width + column] =
                (andRow[column] & 0x00FFFFFF) ? 0 : (colourRow[column] | 0xFF000000);
    }
    return pixels;
}

// Gives the device a cursor made from the icon. After GetIconInfo there is no early return: each
// step runs if result is still good, so the cleanup at the end is reached on failure as well.
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon)
{
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info))
        return E_FAIL;
    BITMAP mask = {};
    GetObjectA(info.hbmMask, sizeof(mask), &mask);
    const bool monochrome = info.hbmColor == nullptr;
    const int width = mask.bmWidth;
    // A monochrome icon stacks both masks in one bitmap, so a 32x64 mask describes a 32x32 cursor.
    const int height = monochrome ? mask.bmHeight / 2 : mask.bmHeight;

    IDirect3DSurface9* surface = nullptr;
    HRESULT result = device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                         nullptr);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Sized by the bitmap's full height, not the cursor height, since a monochrome mask is read
    // with both halves.
    std::vector<DWORD> maskBits(static_cast<size_t>(width) * mask.bmHeight);
    std::vector<DWORD> colourBits(static_cast<size_t>(width) * height);
    BITMAPINFO bitmapInfo = {};
    bitmapInfo.bmiHeader.biSize = sizeof(bitmapInfo.bmiHeader);
    bitmapInfo.bmiHeader.biWidth = width;
    bitmapInfo.bmiHeader.biHeight = mask.bmHeight; // bottom-up
    bitmapInfo.bmiHeader.biPlanes = 1;
    // At 32 bits each pixel fills one DWORD and rows need no padding, which is the layout
    // CursorPixels indexes.
    bitmapInfo.bmiHeader.biBitCount = 32;
    bitmapInfo.bmiHeader.biCompression = BI_RGB;
    if (SUCCEEDED(result) &&
        !GetDIBits(memory, info.hbmMask, 0, mask.bmHeight, maskBits.data(), &bitmapInfo, DIB_RGB_COLORS))
        result = E_FAIL;
    if (SUCCEEDED(result) && !monochrome)
    {
        bitmapInfo.bmiHeader.biHeight = height;
        if (!GetDIBits(memory, info.hbmColor, 0, height, colourBits.data(), &bitmapInfo, DIB_RGB_COLORS))
            result = E_FAIL;
    }
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(result))
        result = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(result))
    {
        const std::vector<DWORD> pixels = CursorPixels(maskBits.data(), monochrome ? nullptr : colourBits.data(),
                                                       width, mask.bmHeight);
        // Rows are copied one by one because the surface pitch may exceed the row's own bytes: a
        // 32-pixel row has 128, and the next one starts at Pitch.
        for (int row = 0; row < height; ++row)
            memcpy(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch, &pixels[static_cast<size_t>(row) * width],
                   static_cast<size_t>(width) * sizeof(DWORD));
        surface->UnlockRect();
        // The surface must be unlocked before this call. Direct3D copies its contents, so the
        // surface can be released afterwards.
        result = device->SetCursorProperties(info.xHotspot, info.yHotspot, surface);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    SafeRelease(surface);
    // GetIconInfo creates these bitmaps for the caller, who has to delete them; leaving them would
    // leak GDI objects at each device creation in full screen.
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return result;
}
