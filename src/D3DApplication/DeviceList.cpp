// The adapter, device, display-mode and monitor tables of the application.
#include "D3DApplication/D3DApplication.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// These limits size the arrays of CModeList and the local tables built from it. Formats beyond the
// limit are ignored, and enumeration stops once the mode table is full.
constexpr uint32_t kMaxFormats = 20;
constexpr uint32_t kMaxEnumeratedModes = 100;

// What ConfirmFormat found for one format. Behavior and depth format count just when confirmed is
// true; the depth format stays D3DFMT_UNKNOWN if no depth buffer is wanted.
struct CFormatChoice
{
    D3DFORMAT format;
    bool confirmed;
    DWORD behavior;
    D3DFORMAT depthFormat;
};

// The arrays start uninitialised, so just the first count and formatCount entries may be read.
struct CModeList
{
    D3DDISPLAYMODE modes[kMaxEnumeratedModes];
    uint32_t count = 0;
    D3DFORMAT formats[kMaxFormats];
    uint32_t formatCount = 0;

    // The refresh rate is left out of the comparison, so 1024x768 at 60 Hz and at 75 Hz counts as
    // one mode.
    bool Contains(const D3DDISPLAYMODE& mode) const
    {
        return std::any_of(modes, modes + count, [&](const D3DDISPLAYMODE& listed) {
            return listed.Width == mode.Width && listed.Height == mode.Height && listed.Format == mode.Format;
        });
    }

    // Keeps formats unique and in the order they were added. ListDeviceModes relies on that order,
    // since entry 0 has to be the desktop format.
    void AddFormat(D3DFORMAT format)
    {
        if (formatCount < kMaxFormats && std::find(formats, formats + formatCount, format) == formats + formatCount)
            formats[formatCount++] = format;
    }
};

// The modes of 640 x 480 and more of the two enumeration formats, once per size and format.
void EnumerateModes(IDirect3D9* direct3D, UINT adapter, CModeList& list)
{
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
    {
        const UINT count = direct3D->GetAdapterModeCount(adapter, format);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE mode;
            if (FAILED(direct3D->EnumAdapterModes(adapter, format, i, &mode)))
                continue;
            if (mode.Width < 640 || mode.Height < 480 || list.Contains(mode))
                continue;
            // A full table ends the whole enumeration, including the format still to come; the
            // modes gathered so far stay usable.
            if (list.count == kMaxEnumeratedModes)
                return;
            // The entry stands for all rates of this size and format, so the rate of the one seen
            // first is dropped.
            mode.RefreshRate = 0;
            list.modes[list.count++] = mode;
            list.AddFormat(mode.Format);
        }
    }
}

// Which vertex processing and depth format the device offers for one adapter format.
CFormatChoice ConfirmFormat(CD3DApplication& application, UINT adapter, const D3DCAPS9& caps, D3DFORMAT format)
{
    CFormatChoice choice = {format, false, 0, D3DFMT_UNKNOWN};
    if (FAILED(application.m_pD3D->CheckDeviceType(adapter, D3DDEVTYPE_HAL, format, format, FALSE)))
        return choice;
    const bool hardwareShaders = D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) > 0;
    if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
        (!application.m_HardwareVertexShadersRequired || hardwareShaders))
    {
        choice.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        choice.confirmed = application.ConfirmDevice(caps, choice.behavior, format) >= 0;
    }
    if (!choice.confirmed)
    {
        choice.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        choice.confirmed = application.ConfirmDevice(caps, choice.behavior, format) >= 0;
        if (!choice.confirmed)
            return choice;
    }
    // A format with usable vertex processing is still rejected when no depth format meets the
    // application's minimum bits.
    if (application.m_UseDepthBuffer &&
        !FindDepthStencilFormats(application, adapter, D3DDEVTYPE_HAL, format, &choice.depthFormat))
        choice.confirmed = false;
    return choice;
}

// Fills the device's mode table from the enumerated modes whose format is confirmed, keeping their
// sorted order. Returning early leaves modeCount at 0, which makes BuildDeviceList drop the
// device.
void ListDeviceModes(CD3DApplication& application, UINT adapter, const CModeList& list, DeviceRecord& device)
{
    // Major and minor version form one comparable number: pixel shader 1.4 gives 14 and 2.0 gives
    // 20, so a minimum of 20 refuses the former.
    const int32_t shaderVersion = D3DSHADER_VERSION_MAJOR(device.caps.PixelShaderVersion) * 10 +
                                  D3DSHADER_VERSION_MINOR(device.caps.PixelShaderVersion);
    if (application.m_MinPixelShaderVersion > shaderVersion)
        return;
    CFormatChoice choices[kMaxFormats];
    for (uint32_t f = 0; f < list.formatCount; ++f)
        choices[f] = ConfirmFormat(application, adapter, device.caps, list.formats[f]);

    // Formats are unique in the list, so a mode is added at most once. Modes past kMaxModes are
    // skipped.
    for (uint32_t m = 0; m < list.count; ++m)
        for (uint32_t f = 0; f < list.formatCount; ++f)
        {
            const CFormatChoice& choice = choices[f];
            if (!choice.confirmed || choice.format != list.modes[m].Format ||
                device.modeCount == DeviceRecord::kMaxModes)
                continue;
            device.modes[device.modeCount++] = {list.modes[m].Width, list.modes[m].Height, choice.format,
                                                choice.behavior, choice.depthFormat};
        }
    // Entry 0 is the desktop format, added before enumeration, and a window has to render in that
    // format. At least that entry exists, so the index is valid.
    if (choices[0].confirmed)
        device.canRenderWindowed = device.windowed = 1;
}

// The first adapter's first device, in the mode the desktop of adapter 0 is in, windowed.
void ChooseDefaultDevice(CD3DApplication& application)
{
    D3DDISPLAYMODE desktop = {};
    application.m_pD3D->GetAdapterDisplayMode(0, &desktop);
    AdapterRecord& adapter = application.m_Adapters[0];
    adapter.currentDevice = 0;
    DeviceRecord& device = adapter.devices[0];
    // Mode 0 remains the choice when the desktop's size and format are not in the list, for
    // example on a desktop smaller than 640x480.
    device.currentMode = 0;
    for (uint32_t m = 0; m < device.modeCount; ++m)
        if (device.modes[m].width == desktop.Width && device.modes[m].height == desktop.Height &&
            device.modes[m].format == desktop.Format)
        {
            device.currentMode = m;
            break;
        }
    application.m_Windowed = 1;
}

} // namespace

// The qsort order is ascending width, then height, then descending format number. D3DFMT_R5G6B5 is
// 23 and D3DFMT_X8R8G8B8 is 22, so of two 800x600 modes the 16-bit one comes first.
int CompareDisplayModes(const void* a, const void* b)
{
    const auto& left = *static_cast<const DisplayModeRecord*>(a);
    const auto& right = *static_cast<const DisplayModeRecord*>(b);
    if (left.width != right.width)
        return left.width < right.width ? -1 : 1;
    if (left.height != right.height)
        return left.height < right.height ? -1 : 1;
    if (left.format != right.format)
        return left.format > right.format ? -1 : 1;
    return 0;
}

// Stores the first candidate that meets the minimum bits and that the adapter supports, both as a
// depth surface and paired with a render target of the adapter format. On false *depthFormat is
// left unchanged.
bool FindDepthStencilFormats(CD3DApplication& application, UINT adapter, D3DDEVTYPE type,
                             D3DFORMAT adapterFormat, D3DFORMAT* depthFormat)
{
    struct CCandidate
    {
        D3DFORMAT format;
        int32_t depthBits;
        int32_t stencilBits;
    };
    // Table order is preference order. With no stencil required D32 and D24X8 are tried before
    // D24S8; a minimum of 24 depth and 4 stencil bits leaves D24S8, then D24X4S4.
    static const CCandidate kCandidates[] = {
        {D3DFMT_D32, 32, 0},    {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
        {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
    };
    for (const CCandidate& candidate : kCandidates)
    {
        if (application.m_MinDepthBits > candidate.depthBits || application.m_MinStencilBits > candidate.stencilBits)
            continue;
        if (SUCCEEDED(application.m_pD3D->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                            D3DRTYPE_SURFACE, candidate.format)) &&
            SUCCEEDED(application.m_pD3D->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat,
                                                                 candidate.format)))
        {
            *depthFormat = candidate.format;
            return true;
        }
    }
    return false;
}

// Fills m_Adapters with the adapters that have at least one usable mode, then selects the default.
// It appends from the present m_AdapterCount, which should be 0 for a fresh list. Without any
// usable adapter it returns an error and selects nothing.
int BuildDeviceList(CD3DApplication& application)
{
    IDirect3D9* direct3D = application.m_pD3D;
    const UINT ordinals = direct3D->GetAdapterCount();
    for (UINT a = 0; a < ordinals && application.m_AdapterCount < CD3DApplication::kMaxAdapters; ++a)
    {
        // The count rises just for a usable adapter, so a rejected one leaves its slot to the
        // next. Clearing the slot removes what the rejected one wrote.
        AdapterRecord& adapter = application.m_Adapters[application.m_AdapterCount];
        adapter = {};
        direct3D->GetAdapterIdentifier(a, 0, &adapter.identifier);
        direct3D->GetAdapterDisplayMode(a, &adapter.desktopMode);

        CModeList list;
        // The desktop format has to go in before the enumerated ones, because ListDeviceModes
        // reads entry 0 as the windowed format.
        list.AddFormat(adapter.desktopMode.Format);
        EnumerateModes(direct3D, a, list);

        DisplayModeRecord sorted[kMaxEnumeratedModes];
        for (uint32_t m = 0; m < list.count; ++m)
            sorted[m] = {list.modes[m].Width, list.modes[m].Height, list.modes[m].Format, 0, D3DFMT_UNKNOWN};
        // Sorting comes before ListDeviceModes, since currentMode and the results of
        // FindDisplayModeIndex are positions in the table it fills.
        qsort(sorted, list.count, sizeof(sorted[0]), CompareDisplayModes);
        for (uint32_t m = 0; m < list.count; ++m)
            list.modes[m] = {sorted[m].width, sorted[m].height, 0, sorted[m].format};

        DeviceRecord& device = adapter.devices[adapter.deviceCount];
        device.deviceType = D3DDEVTYPE_HAL;
        direct3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.caps);
        device.description = "HAL";
        ListDeviceModes(application, a, list, device);

        if (device.modeCount > 0)
            ++adapter.deviceCount;
        if (adapter.deviceCount > 0)
            ++application.m_AdapterCount;
    }
    if (application.m_AdapterCount == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;
    ChooseDefaultDevice(application);
    return 0;
}

// Rebuilds the monitor table. It must run after BuildDeviceList, because monitors are tied to
// adapters by device name and an empty adapter table would leave them all at -1.
void EnumerateMonitors(CD3DApplication& application)
{
    application.m_MonitorCount = 0;
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    for (DWORD i = 0; application.m_MonitorCount < CD3DApplication::kMaxMonitors &&
                      EnumDisplayDevicesA(nullptr, i, &device, 0);
         ++i)
    {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        MonitorRecord& record = application.m_Monitors[application.m_MonitorCount];
        record = {};
        lstrcpynA(record.adapterDescription, device.DeviceString, sizeof(record.adapterDescription));
        DISPLAY_DEVICEA monitor = {};
        monitor.cb = sizeof(monitor);
        if (EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0))
            lstrcpynA(record.monitorDescription, monitor.DeviceString, sizeof(record.monitorDescription));
        // -1 means that no listed adapter drives this display, and it equals no adapter index in
        // later comparisons.
        record.adapter = -1;
        for (uint32_t a = 0; a < application.m_AdapterCount; ++a)
            if (strcmp(application.m_Adapters[a].identifier.DeviceName, device.DeviceName) == 0)
            {
                record.adapter = static_cast<int32_t>(a);
                break;
            }
        // An unattached display does not raise the count, so its half-filled record is overwritten
        // by the next display.
        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;

        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
        // The primary display defines the origin of the virtual desktop. A 1920x1080 display to
        // the right of a 1920-wide primary gets left 1920 and right 3840.
        POINT origin = {0, 0};
        if (!(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE))
            origin = {mode.dmPosition.x, mode.dmPosition.y};
        record.rect = {origin.x, origin.y, origin.x + static_cast<LONG>(mode.dmPelsWidth),
                       origin.y + static_cast<LONG>(mode.dmPelsHeight)};
        // With this flag the handle is null when the rectangle touches no monitor, and
        // CreateOtherMonitorWindows skips such a record.
        record.monitor = MonitorFromRect(&record.rect, MONITOR_DEFAULTTONULL);
        record.refreshRate = mode.dmDisplayFrequency;
        CLog::Print(&g_MainLog, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", application.m_MonitorCount,
                    static_cast<int>(record.rect.left), static_cast<int>(record.rect.right),
                    static_cast<int>(record.rect.top), static_cast<int>(record.rect.bottom), record.refreshRate);
        ++application.m_MonitorCount;
    }
}

// Returns the position within the device that holds the mode, not which device that is. No match
// gives 0, which is also the index of the first mode.
uint32_t FindDisplayModeIndex(CD3DApplication& application, uint32_t adapter, uint32_t width, uint32_t height,
                              D3DFORMAT format)
{
    const AdapterRecord& record = application.m_Adapters[adapter];
    for (uint32_t d = 0; d < record.deviceCount; ++d)
        for (uint32_t m = 0; m < record.devices[d].modeCount; ++m)
        {
            const DisplayModeRecord& mode = record.devices[d].modes[m];
            if (mode.width == width && mode.height == height && mode.format == format)
                return m;
        }
    return 0;
}

// Rates divisible by 25, such as 50, 75 and 100, give 25 frames per second, so each frame lasts a
// whole number of refreshes. Others, such as 60 or 144, give 30; a rate of 0 counts as divisible
// and gives 25.
float FrameRateLimitForRefreshRate(uint32_t refreshRate)
{
    return refreshRate % 25 == 0 ? 25.0f : 30.0f;
}
