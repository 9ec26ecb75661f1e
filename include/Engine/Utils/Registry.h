// Registry access shared by the 32-bit shell and the 64-bit renderer. Under WOW64 a wish for the
// 64-bit view adds KEY_WOW64_64KEY, so that both programs reach one key tree; a 64-bit process
// always uses its native view. Texts are read safely whatever is stored: any length, with or
// without a terminating zero. Threading: none.
#pragma once

#include <windows.h>

#include <string>

// True when this is a 32-bit process under WOW64 (asked once, then remembered).
bool IsWow64();

// S_OK with text set to the REG_SZ value up to its first zero (unchanged when the value is empty);
// E_FAIL, text unchanged, when there is no such key or value, or it is of another type.
HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& text,
                           bool want64BitView);

// Creates or opens the sub-key and sets the REG_SZ value, flushed; E_FAIL (logged) on failure.
HRESULT WriteRegistryString(HKEY root, const char* subKey, const char* valueName, const char* text,
                            bool want64BitView);

// The text of REG_SZ data of the given size: up to its first zero byte, or all of it without one.
std::string RegistryText(const BYTE* data, DWORD size);
