// A real Direct3D 9 HAL device on a hidden window, for tests that draw and read pixels back.
// The device is windowed with an X8R8G8B8 back buffer and a D24S8 depth buffer; read-back goes
// from a render target to a lockable system-memory surface.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

struct CPixels
{
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> argb; // row by row, top row first

    uint32_t At(UINT x, UINT y) const { return argb[y * width + x]; }
    uint32_t RgbAt(UINT x, UINT y) const { return At(x, y) & 0x00FFFFFF; }
};

class CTestDevice
{
public:
    explicit CTestDevice(UINT width = 256, UINT height = 256);
    ~CTestDevice();
    CTestDevice(const CTestDevice&) = delete;
    CTestDevice& operator=(const CTestDevice&) = delete;

    bool IsValid() const { return m_Device != nullptr; }
    IDirect3DDevice9* Device() const { return m_Device; }
    IDirect3D9* Direct3D() const { return m_Direct3D; }
    HWND Window() const { return m_Window; }
    D3DPRESENT_PARAMETERS& PresentParameters() { return m_Parameters; }

    // Pixels of a 32-bit render target; empty when it cannot be read.
    CPixels ReadPixels(IDirect3DSurface9* renderTarget) const;
    CPixels ReadBackBuffer() const;
    // Pixels of a picture file (any format D3DX reads); empty when it cannot be read. With a name,
    // a PNG copy of it goes to the folder of DUSKMERE_TEST_OUTPUT (when set).
    CPixels LoadPicture(const char* path, const char* pngCopyName = nullptr) const;

private:
    HWND m_Window = nullptr;
    IDirect3D9* m_Direct3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
};

// Pixels of a 32-bit render target or of the back buffer of any device; empty when unreadable.
CPixels ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* renderTarget);
CPixels ReadBackBufferOf(IDirect3DDevice9* device);
// The texels of one level of a texture of any format (compressed ones too) as A8R8G8B8; empty
// when it cannot be read.
CPixels ReadTextureLevel(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT level);

// Saves the device's back buffer as a PNG in the folder of DUSKMERE_TEST_OUTPUT (when set).
void SaveBackBufferPicture(IDirect3DDevice9* device, const char* fileName);

// The bytes of a 4 x 4 PNG of one colour, as a pack's image holds them.
std::string SolidColourPng(IDirect3DDevice9* device, D3DCOLOR colour);
