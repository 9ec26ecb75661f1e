// The settings dialog's adapter and monitor tables, the monitor list and the mode list.
#include "MonitorNames.h"
#include "SettingsDlg.h"
#include "SettingsReports.h"
#include "ShellText.h"

#include "Utils/Failure.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr UINT kMaxAdapterModes = 100;  // distinct modes of one adapter
constexpr UINT kMaxAdapterFormats = 20; // distinct formats of one adapter
constexpr D3DFORMAT kDisplayFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};

// The refresh rate is left out on purpose: 1920 x 1080 at 60 Hz and at 75 Hz count as one mode, so
// the list shows that size once.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// Largest first, then the smaller format value first.
bool ComesFirst(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    // Each key decides only when the ones before it tie, so 1920 x 1200 comes before 1920 x 1080,
    // and both before 1280 x 1024. Equal modes give false in both directions, which std::sort
    // requires.
    if (a.Width != b.Width)
        return a.Width > b.Width;
    if (a.Height != b.Height)
        return a.Height > b.Height;
    return a.Format < b.Format;
}

// The distinct modes of at least 640 x 480 in the first display format that has any, refresh
// rates dropped; formats gets each new format.
std::vector<D3DDISPLAYMODE> AdapterModes(IDirect3D9* direct3d, UINT adapter, std::vector<D3DFORMAT>& formats)
{
    std::vector<D3DDISPLAYMODE> modes;
    for (const D3DFORMAT format : kDisplayFormats)
    {
        const UINT count = direct3d->GetAdapterModeCount(adapter, format);
        // The cap counts kept modes, not enumerated ones, so repeats at other refresh rates do not
        // use it up. It applies before the sort: past 100 distinct modes, enumeration order
        // decides which stay.
        for (UINT index = 0; index < count && modes.size() < kMaxAdapterModes; ++index)
        {
            D3DDISPLAYMODE mode;
            if (FAILED(direct3d->EnumAdapterModes(adapter, format, index, &mode)) || mode.Width < 640 ||
                mode.Height < 480)
                continue;
            mode.RefreshRate = 0;
            if (std::none_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& kept) { return SameMode(kept, mode); }))
                modes.push_back(mode);
            // The caller's list may already hold entries, such as the desktop format, so a format
            // is added only when absent. RecordAdapter later tests each entry against the device
            // once.
            if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end() &&
                formats.size() < kMaxAdapterFormats)
                formats.push_back(mode.Format);
        }
        // The 16-bit format is asked for only when the 32-bit one reports no modes at all. Mixing
        // the two would put the same resolution into the mode list twice, because its text does
        // not show the format.
        if (count > 0)
            break;
    }
    std::sort(modes.begin(), modes.end(), ComesFirst);
    return modes;
}

// What one display format needs to run on the device. It is worked out once per format in
// RecordAdapter and then copied into every mode of that format.
struct FormatChoice
{
    D3DFORMAT format;
    DWORD behaviour;
    D3DFORMAT depthStencilFormat;
};
} // namespace

// Tries the candidates in order of preference and stops at the first that passes, so D16 is taken
// only when the four deeper formats fail. The result parameter is written on success only; on
// false it keeps the caller's value.
bool FindDepthStencilFormat(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                            D3DFORMAT& format)
{
    for (const D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16})
    {
        // Two separate questions: whether the device can create a depth-stencil surface of this
        // format at all, and whether that surface works with a render target in the adapter's
        // format. The adapter format is passed twice because the back buffer uses it too.
        if (SUCCEEDED(direct3d->CheckDeviceFormat(adapter, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, candidate)) &&
            SUCCEEDED(direct3d->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, adapterFormat, candidate)))
        {
            format = candidate;
            return true;
        }
    }
    return false;
}

// Fills the adapter and monitor tables side by side, so that one index serves both. The result is
// E_FAIL when Direct3D cannot be created or no adapter was accepted. The stored monitor is checked
// in either case; a negative one becomes a huge unsigned number and is therefore reset to 0 as
// well.
HRESULT CSettingsDlg::EnumerateAdaptersAndReport()
{
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    HRESULT result = E_FAIL;
    if (direct3d)
    {
        // The capabilities of adapter 0 are kept for the whole dialog; FillMonitorList reads
        // NumberOfAdaptersInGroup from them to decide whether to offer the multi-monitor items.
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        const UINT count = direct3d->GetAdapterCount();
        for (UINT ordinal = 0; ordinal < count && adapterCount < kMaxMonitors; ++ordinal)
        {
            if (RecordAdapter(direct3d, ordinal))
            {
                // Must run before adapterCount goes up, because FillMonitorEntry reads the
                // description from adapters[adapterCount], the slot RecordAdapter has just filled.
                // A rejected adapter advances neither count, and its slot is overwritten by the
                // next one.
                FillMonitorEntry(direct3d, ordinal, monitors[monitorCount]);
                ++monitorCount;
                ++adapterCount;
            }
        }
        SafeRelease(direct3d);
        result = adapterCount ? S_OK : E_FAIL;
        if (adapterCount)
            ReportPageView();
    }
    // A stored monitor beyond those found, or none found at all, falls back to the first.
    if (static_cast<UINT>(GetInt("CurMonitor")) >= monitorCount)
        SetInt("CurMonitor", 0);
    return result;
}

// Needs the finished monitor table, so it is called after the adapter loop, and only when an
// adapter was found.
void CSettingsDlg::ReportPageView()
{
    std::vector<RECT> screens;
    for (UINT i = 0; i < monitorCount; ++i)
        screens.push_back(monitors[i].rect);
    ReportSettingsPageView(screens, GetLanguageCode(m_ProductKey));
}

// Fills the adapter entry at adapterCount; true when it has a device with a usable mode.
bool CSettingsDlg::RecordAdapter(IDirect3D9* direct3d, UINT ordinal)
{
    AdapterEntry& adapter = adapters[adapterCount];
    // The slot may still hold data of a rejected adapter. Zeroing it also starts modeCount at 0,
    // which the appending loop below relies on.
    ZeroMemory(&adapter, sizeof(adapter));
    direct3d->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
    direct3d->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);
    // Starting with the desktop format means it is tested even when none of the enumerated modes
    // uses it.
    std::vector<D3DFORMAT> formats = {adapter.desktopMode.Format};
    const std::vector<D3DDISPLAYMODE> modes = AdapterModes(direct3d, ordinal, formats);

    DeviceEntry& device = adapter.devices[0];
    device.deviceType = D3DDEVTYPE_HAL;
    direct3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.caps);
    device.description = "HAL";

    std::vector<FormatChoice> usable;
    for (const D3DFORMAT format : formats)
    {
        if (FAILED(direct3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
            continue;
        // Zero stands for "no usable vertex processing"; both creation flags are non-zero.
        // Hardware processing is tried first, and software is the fallback when the device lacks
        // transform and lighting or ConfirmDevice refuses the hardware variant.
        DWORD behaviour = 0;
        if ((device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
            SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
            behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        else if (SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
            behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
        if (behaviour && FindDepthStencilFormat(direct3d, ordinal, D3DDEVTYPE_HAL, format, depthStencil))
            usable.push_back({format, behaviour, depthStencil});
    }
    for (const D3DDISPLAYMODE& mode : modes)
    {
        // A mode is kept only if its format passed the device, vertex processing and depth-stencil
        // checks above. Skipping modes does not disturb the order, so the table stays sorted with
        // the largest first.
        const auto choice = std::find_if(usable.begin(), usable.end(),
                                         [&](const FormatChoice& item) { return item.format == mode.Format; });
        if (choice == usable.end() || device.modeCount == DeviceEntry::kMaxModes)
            continue;
        device.modes[device.modeCount++] = {mode.Width, mode.Height, mode.Format, choice->behaviour,
                                            choice->depthStencilFormat};
    }
    adapter.deviceCount = device.modeCount > 0 ? 1 : 0;
    return adapter.deviceCount > 0;
}

void CSettingsDlg::FillMonitorEntry(IDirect3D9* direct3d, UINT ordinal, MonitorEntry& entry)
{
    // Takes the display's name from up to three sources, the best one last: the GDI device name,
    // then the text of the first monitor attached to the desktop, or its friendly name if there is
    // one. lstrcpynA cuts long names to the field and still terminates them.
    ZeroMemory(&entry, sizeof(entry));
    const HMONITOR monitor = direct3d->GetAdapterMonitor(ordinal);
    MONITORINFOEXA info = {};
    // The size of the extended structure is what makes GetMonitorInfoA fill szDevice, which the
    // enumeration below needs.
    info.cbSize = sizeof(info);
    GetMonitorInfoA(monitor, &info);
    lstrcpynA(entry.adapterDescription, adapters[adapterCount].identifier.Description,
              sizeof(entry.adapterDescription));
    lstrcpynA(entry.name, info.szDevice, sizeof(entry.name));
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    // Given an adapter's device name, EnumDisplayDevicesA lists the monitors on that adapter and
    // returns zero past the last, which ends the loop. If none is attached, the device name copied
    // above remains.
    for (DWORD index = 0; EnumDisplayDevicesA(info.szDevice, index, &display, 0); ++index)
    {
        if (display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)
        {
            const std::string friendly = GetMonitorFriendlyName(display);
            lstrcpynA(entry.name, friendly.empty() ? display.DeviceString : friendly.c_str(), sizeof(entry.name));
            break;
        }
    }
    entry.monitor = monitor;
    entry.rect = info.rcMonitor;
}

// Returns 0 both for the first mode and for "not found", so callers cannot tell them apart. As the
// table is sorted, an unknown mode therefore selects the largest one. The index is unambiguous
// because RecordAdapter records at most one device.
UINT CSettingsDlg::FindModeIndex(UINT adapterIndex, UINT width, UINT height, D3DFORMAT format) const
{
    if (adapterIndex >= adapterCount)
        return 0;
    const AdapterEntry& adapter = adapters[adapterIndex];
    for (UINT device = 0; device < adapter.deviceCount; ++device)
    {
        for (UINT mode = 0; mode < adapter.devices[device].modeCount; ++mode)
        {
            const ModeEntry& entry = adapter.devices[device].modes[mode];
            if (entry.width == width && entry.height == height && entry.format == format)
                return mode;
        }
    }
    return 0;
}

void CSettingsDlg::FillMonitorList()
{
    ::SendMessageA(m_MonitorList, CB_RESETCONTENT, 0, 0);
    CheckDlgButton(m_hWnd, IDC_BLACK_SCREENS, GetInt("ShowBlackScreens") != 0);
    const bool several = monitorCount >= 2;
    EnableWindow(m_MonitorList, several);
    EnableWindow(m_BlackScreens, several);
    const UINT current = static_cast<UINT>(GetInt("CurMonitor"));
    // The item data carries the table index, since the position in the list need not equal it. The
    // position CB_ADDSTRING returns is used for both the data and the selection.
    auto addItem = [this](const std::string& text, int data, bool selected) {
        const LRESULT item = ::SendMessageA(m_MonitorList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageA(m_MonitorList, CB_SETITEMDATA, item, data);
        if (selected)
            ::SendMessageA(m_MonitorList, CB_SETCURSEL, item, 0);
    };
    for (UINT index = 0; index < monitorCount; ++index)
        addItem(monitors[index].name, static_cast<int>(index), index == current);
    // The second group of items needs two listed monitors and a first adapter whose device drives
    // at least two outputs.
    if (!several || caps.NumberOfAdaptersInGroup < 2)
        return;
    const bool multiMonitor = GetInt("EnableMultiMonitorMode") != 0;
    for (UINT index = 0; index < monitorCount; ++index)
    {
        // The first loop has already selected the plain item of the current monitor; in
        // multi-monitor mode this later selection replaces it.
        const bool selected = multiMonitor && index == current;
        addItem(TranslateWith("Multi-monitor: %s master", {monitors[index].name}),
                kMultiMonitorItem + static_cast<int>(index), selected);
        if (selected)
            EnableWindow(m_BlackScreens, FALSE);
    }
}

void CSettingsDlg::OnMonitorSelected()
{
    const LRESULT item = ::SendMessageA(m_MonitorList, CB_GETCURSEL, 0, 0);
    if (item < 0)
        return;
    const int data = static_cast<int>(::SendMessageA(m_MonitorList, CB_GETITEMDATA, item, 0));
    // Undoes the offset FillMonitorList added: data of kMultiMonitorItem + 1 stores multi-monitor
    // mode 1 and monitor 1, while data of 1 stores mode 0 and monitor 1.
    const bool multiMonitor = data >= kMultiMonitorItem;
    SetInt("EnableMultiMonitorMode", multiMonitor ? 1 : 0);
    SetInt("CurMonitor", multiMonitor ? data - kMultiMonitorItem : data);
    // Has to follow the SetInt calls, because FillModeList reads the monitor from CurMonitor.
    FillModeList();
    EnableWindow(m_BlackScreens, !multiMonitor);
}

namespace
{
// Builds the numbered setting name: "ModeWidth" and monitor 1 give "ModeWidth1".
std::string PerMonitor(const char* name, UINT monitor)
{
    return name + std::to_string(monitor);
}
} // namespace

void CSettingsDlg::FillModeList()
{
    ::SendMessageA(m_ModeList, CB_RESETCONTENT, 0, 0);
    const UINT monitor = static_cast<UINT>(GetInt("CurMonitor"));
    if (monitor >= adapterCount)
        return; // no table entry to show
    // For monitor 1 the lookup is given "ModeWidth1" with the plain "ModeWidth" as its fallback.
    auto stored = [&](const char* name) { return settings.AtWithFallback(PerMonitor(name, monitor), name).GetInt(); };
    const bool useDesktop = stored("UseDesktopRes") != 0;
    D3DDISPLAYMODE wanted = {static_cast<UINT>(stored("ModeWidth")), static_cast<UINT>(stored("ModeHeight")), 0,
                             static_cast<D3DFORMAT>(stored("ModeFormat"))};
    // The desktop mode is read afresh rather than taken from the adapter table. If Direct3D cannot
    // be created, the stored mode stays in place and is the one selected.
    if (useDesktop)
    {
        if (IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION))
        {
            direct3d->GetAdapterDisplayMode(monitor, &wanted);
            SafeRelease(direct3d);
        }
    }
    const UINT selected = FindModeIndex(monitor, wanted.Width, wanted.Height, wanted.Format);
    CheckDlgButton(m_hWnd, IDC_USE_DESKTOP_RES, useDesktop);
    // With the desktop resolution in use the list is still filled and shows a selection, but it
    // cannot be changed.
    EnableWindow(m_ModeList, !useDesktop);
    const DeviceEntry& device = adapters[monitor].devices[0];
    for (UINT mode = 0; mode < device.modeCount; ++mode)
    {
        char text[64];
        snprintf(text, sizeof(text), "%ld x %ld", static_cast<long>(device.modes[mode].width),
                 static_cast<long>(device.modes[mode].height));
        const LRESULT item = ::SendMessageA(m_ModeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        ::SendMessageA(m_ModeList, CB_SETITEMDATA, item, mode);
        if (mode == selected)
            ::SendMessageA(m_ModeList, CB_SETCURSEL, item, 0);
    }
}

void CSettingsDlg::OnModeSelected()
{
    const LRESULT item = ::SendMessageA(m_ModeList, CB_GETCURSEL, 0, 0);
    const UINT monitor = static_cast<UINT>(GetInt("CurMonitor"));
    if (item < 0 || monitor >= adapterCount)
        return;
    // The item data is the index into the device's mode table, as FillModeList stored it. It is
    // checked again before use because CB_GETITEMDATA reports an error as -1, which becomes a huge
    // unsigned value.
    const UINT mode = static_cast<UINT>(::SendMessageA(m_ModeList, CB_GETITEMDATA, item, 0));
    const DeviceEntry& device = adapters[monitor].devices[0];
    if (mode >= device.modeCount)
        return;
    // The first monitor keeps the names without a number.
    auto name = [monitor](const char* base) { return monitor > 0 ? PerMonitor(base, monitor) : std::string(base); };
    // Width, height and format are written together, since FindModeIndex matches a stored mode on
    // all three.
    settings.At(name("ModeWidth")) = SettingValue(static_cast<int32_t>(device.modes[mode].width));
    settings.At(name("ModeHeight")) = SettingValue(static_cast<int32_t>(device.modes[mode].height));
    settings.At(name("ModeFormat")) = SettingValue(static_cast<int32_t>(device.modes[mode].format));
}
