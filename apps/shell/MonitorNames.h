// Names of monitors for the settings dialog's monitor list: WMI's friendly name of the monitor
// model behind a display device, matched by the model code in the device and instance ids.
// Needs COM with the process security of InitComSecurity on the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The second non-empty '\'-separated component ("DISPLAY\<model>\<instance>" gives the model);
// empty when there is none.
std::wstring GetMonitorModelCode(const std::wstring& identifier);
// The name in WMI's form, one character code per element: the low byte of each of the first
// length elements, at most 64.
std::string MonitorNameFromCodes(uint32_t length, const std::vector<int32_t>& codes);
// WMI's friendly name of the first monitor whose model code is the display device's; empty when
// WMI knows none.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& displayDevice);
