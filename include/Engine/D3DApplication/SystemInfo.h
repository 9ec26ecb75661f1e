// The start-up log of the machine: date, processor, Windows edition, rights, screensaver
// settings; the adapter lines and capabilities; the texture and depth formats an adapter
// accepts; and the DirectDraw helpers of the overlay output (pixel format, locking).
// Everything writes through the main log. Main thread only.
#pragma once

#include <d3d9.h>
#include <ddraw.h>
#include <windows.h>

#include <cstdint>
#include <string>

class CD3DApplication;

// What the Windows edition text is made from, as the system reports it.
struct WindowsVersionRecord
{
    OSVERSIONINFOEXA version;
    WORD processorArchitecture; // PROCESSOR_ARCHITECTURE_*
    DWORD productType;          // GetProductInfo's edition, 0 when unknown
    int serverR2;               // GetSystemMetrics(SM_SERVERR2)
};

// A DirectDraw surface's pixel format with the shifts and sizes of its channels.
struct PixelFormatInfo
{
    DDPIXELFORMAT format;
    uint8_t shift[4];   // red, green, blue, alpha: lowest set bit of the mask
    uint8_t maximum[4]; // (1 << bits) - 1, kept to 8 bits
    int8_t loss[4];     // 8 - bits
    uint8_t bytesPerPixel;
};

void LogSystemInfo();
// The edition text of the record into a buffer of 256 characters; false for Windows before
// 2000 and for non-NT platforms.
bool BuildWindowsVersionText(const WindowsVersionRecord& record, char* buffer);
bool GetWindowsVersionText(char* buffer);
std::string LogWindowsVersion();
void LogAdapterInfo(CD3DApplication& application, const D3DADAPTER_IDENTIFIER9& identifier);
void LogCapabilities(const D3DCAPS9& caps);
int LogSupportedFormats(CD3DApplication& application, DWORD usage, D3DFORMAT adapterFormat);
int LogDepthStencilFormats(CD3DApplication& application, D3DFORMAT adapterFormat);
const char* GetDisplayFormatName(D3DFORMAT format);
// The application's video memory when WMI gave one, else DirectDraw's.
uint32_t GetDirectDrawVideoMemory(CD3DApplication& application);
// Fills the channel description from the masks of a pixel format.
void DescribePixelFormat(const DDPIXELFORMAT& format, PixelFormatInfo& info);
HRESULT DescribeSurfacePixelFormat(IDirectDrawSurface7* surface, PixelFormatInfo& info);
void* LockSurfaceForWriting(IDirectDrawSurface7* surface, LONG& pitch);
