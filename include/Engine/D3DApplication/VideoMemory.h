// Video-memory queries of the display adapters: WMI's AdapterRAM of the controller behind a
// monitor, and DirectDraw's total video memory of the primary driver. Both shell and renderer
// use them (the settings dialog picks its defaults from the answer). The WMI query is matched to
// the monitor through the DirectDraw device list and the desktop's display devices.
// Threading: any thread that may initialise COM; no state is kept between calls.
#pragma once

#include <windows.h>

#include <cstdint>

// One DirectDraw device search: the monitor looked for and what the enumeration found for it.
struct DirectDrawDeviceSearch
{
    GUID guid;
    HMONITOR monitor;
    char driverName[512];
    bool found;
};

// WMI's AdapterRAM (32 bits) of the video controller whose PNP device id contains the monitor's
// display device id; E_FAIL (bytes 0) when none matches or WMI is not reachable.
HRESULT GetVideoMemoryWMI(HMONITOR monitor, int32_t& bytes);

// The device id of the display device that drives the monitor, as wide text of 512 characters;
// E_FAIL (empty id) when DirectDraw or the device is not found.
HRESULT FindDirectDrawDevice(HMONITOR monitor, wchar_t (&deviceId)[512]);

// DirectDrawEnumerateExA callback: records every device on the searched monitor (the last one
// wins) and always continues the enumeration.
BOOL WINAPI DirectDrawEnumCallback(GUID* guid, LPSTR description, LPSTR driverName, LPVOID search,
                                   HMONITOR monitor);

// Total video memory (DDSCAPS_VIDEOMEMORY) of the primary DirectDraw driver; 0 when DirectDraw
// or the query fails.
uint32_t QueryDirectDrawVideoMemory();
