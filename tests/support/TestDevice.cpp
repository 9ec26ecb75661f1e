/*
 * Sets up a hidden window and a Direct3D 9 device for tests, and turns surfaces into plain pixel
 * arrays or PNG data. The read-back paths meet in ReadSurface, which needs a lockable 32-bit
 * surface, so each caller first copies, converts or loads its source into one. The member
 * functions mostly pass their device to free functions that work with any device. Failures on the
 * read paths come back as an empty CPixels, and temporary surfaces are released before returning.
 */
#include "TestDevice.h"

#include "Utils/Failure.h"

#include <d3dx9tex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char* const kWindowClass = "Duskmere Test Window";

void RegisterWindowClass()
{
    // The static initialiser runs once per process, however many devices are made; registering the
    // same class name again would fail.
    static const bool registered = []
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassA(&windowClass) != 0;
    }();
    (void)registered;
}
} // namespace

CTestDevice::CTestDevice(UINT width, UINT height)
{
    RegisterWindowClass();
    // Without WS_VISIBLE the window stays hidden, and a bare popup has no frame, so its client
    // area matches the back buffer size.
    m_Window = CreateWindowA(kWindowClass, "test", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    m_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_Window || !m_Direct3D)
    {
        fprintf(stderr, "CTestDevice: no window or no Direct3D 9\n");
        // The device stays null, which IsValid reports; the destructor still frees whichever of
        // the two objects was made.
        return;
    }
    m_Parameters.BackBufferWidth = width;
    m_Parameters.BackBufferHeight = height;
    m_Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_Parameters.BackBufferCount = 1;
    m_Parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_Parameters.hDeviceWindow = m_Window;
    m_Parameters.Windowed = TRUE;
    m_Parameters.EnableAutoDepthStencil = TRUE;
    m_Parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    m_Parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // FPU_PRESERVE: tests compare doubles, and the device must not lower the FPU's precision.
    const HRESULT result = m_Direct3D->CreateDevice(
        D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window,
        D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &m_Parameters, &m_Device);
    if (FAILED(result))
    {
        fprintf(stderr, "CTestDevice: CreateDevice failed, 0x%08lx\n", static_cast<unsigned long>(result));
        m_Device = nullptr;
    }
}

CTestDevice::~CTestDevice()
{
    // The device goes first, since it was created from the Direct3D object and presents to the
    // window.
    SafeRelease(m_Device);
    SafeRelease(m_Direct3D);
    if (m_Window)
        DestroyWindow(m_Window);
}

namespace
{
// The pixels of a lockable 32-bit surface; empty when it cannot be locked.
CPixels ReadSurface(IDirect3DSurface9* surface, UINT width, UINT height)
{
    CPixels pixels;
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.argb.resize(width * height);
    // Pitch is the byte distance between rows and may exceed width * 4, so rows are copied singly
    // to drop the padding. With width 60 and Pitch 256, row 1 is read from byte 256 and lands at
    // argb[60].
    for (UINT row = 0; row < height; ++row)
        memcpy(&pixels.argb[row * width], static_cast<const char*>(locked.pBits) + row * locked.Pitch,
               width * sizeof(uint32_t));
    surface->UnlockRect();
    return pixels;
}

// Saves the surface as a PNG in the folder of DUSKMERE_TEST_OUTPUT (when set).
void SaveSurfacePicture(IDirect3DSurface9* surface, const char* fileName)
{
    const char* folder = getenv("DUSKMERE_TEST_OUTPUT");
    if (!folder || !*folder)
        return;
    // The result is ignored because the folder may already exist; a folder that is really unusable
    // shows up as a failed save below.
    CreateDirectoryA(folder, nullptr);
    const std::string path = std::string(folder) + "/" + fileName;
    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr)))
        fprintf(stderr, "cannot save %s\n", path.c_str());
    else
        printf("picture saved: %s\n", path.c_str());
}
} // namespace

CPixels ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* renderTarget)
{
    CPixels pixels;
    D3DSURFACE_DESC desc;
    if (!device || !renderTarget || FAILED(renderTarget->GetDesc(&desc)))
        return pixels;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the target,
    // hence the values from its description. It rejects multisampled targets, which therefore read
    // as empty.
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &copy, nullptr)))
        return pixels;
    if (SUCCEEDED(device->GetRenderTargetData(renderTarget, copy)))
        pixels = ReadSurface(copy, desc.Width, desc.Height);
    SafeRelease(copy);
    return pixels;
}

CPixels ReadBackBufferOf(IDirect3DDevice9* device)
{
    IDirect3DSurface9* backBuffer = nullptr;
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return CPixels();
    CPixels pixels = ReadRenderTarget(device, backBuffer);
    // GetBackBuffer added a reference; keeping it would make a later Reset of the device fail.
    SafeRelease(backBuffer);
    return pixels;
}

CPixels ReadTextureLevel(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT level)
{
    CPixels pixels;
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* source = nullptr;
    if (!device || !texture || FAILED(texture->GetLevelDesc(level, &desc)) ||
        FAILED(texture->GetSurfaceLevel(level, &source)))
        return pixels;
    // D3DX converts the texels while copying, unpacking compressed blocks, so ReadSurface gets 32
    // bits per texel whatever the texture's format. The sizes are those of the level: level 2 of a
    // 64 x 64 texture gives 16 x 16.
    IDirect3DSurface9* decoded = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_SYSTEMMEM, &decoded, nullptr)))
    {
        if (SUCCEEDED(D3DXLoadSurfaceFromSurface(decoded, nullptr, nullptr, source, nullptr, nullptr,
                                                 D3DX_FILTER_NONE, 0)))
            pixels = ReadSurface(decoded, desc.Width, desc.Height);
        SafeRelease(decoded);
    }
    SafeRelease(source);
    return pixels;
}

CPixels CTestDevice::ReadPixels(IDirect3DSurface9* renderTarget) const
{
    return ReadRenderTarget(m_Device, renderTarget);
}

CPixels CTestDevice::ReadBackBuffer() const
{
    return ReadBackBufferOf(m_Device);
}

CPixels CTestDevice::LoadPicture(const char* path, const char* pngCopyName) const
{
    CPixels pixels;
    // The file's header is read first so that the surface has exactly the picture's size; with
    // D3DX_FILTER_NONE each pixel is then copied without scaling. The scratch pool is lockable and
    // not bound by the device's texture limits.
    D3DXIMAGE_INFO info = {};
    IDirect3DSurface9* surface = nullptr;
    if (!m_Device || FAILED(D3DXGetImageInfoFromFileA(path, &info)) ||
        FAILED(m_Device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                     D3DPOOL_SCRATCH, &surface, nullptr)))
        return pixels;
    if (SUCCEEDED(
            D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path, nullptr, D3DX_FILTER_NONE, 0, nullptr)))
    {
        pixels = ReadSurface(surface, info.Width, info.Height);
        if (pngCopyName)
            SaveSurfacePicture(surface, pngCopyName);
    }
    SafeRelease(surface);
    return pixels;
}

void SaveBackBufferPicture(IDirect3DDevice9* device, const char* fileName)
{
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return;
    SaveSurfacePicture(backBuffer, fileName);
    SafeRelease(backBuffer);
}

std::string SolidColourPng(IDirect3DDevice9* device, D3DCOLOR colour)
{
    IDirect3DTexture9* texture = nullptr;
    // One level in the managed pool, which can be locked directly, unlike a default-pool texture
    // without dynamic usage.
    if (FAILED(D3DXCreateTexture(device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        return std::string();
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Pitch counts bytes and the index counts texels, hence the division by 4. With a Pitch of 16,
    // row 2, column 1 is texel 2 * 16 / 4 + 1 = 9.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            static_cast<uint32_t*>(locked.pBits)[row * locked.Pitch / 4 + column] = colour;
    texture->UnlockRect(0);
    std::string bytes;
    ID3DXBuffer* file = nullptr;
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_PNG, texture, nullptr)))
    {
        // PNG data contains zero bytes, so the length is passed explicitly, and the bytes are
        // copied before the buffer is released. If encoding fails, the string stays empty.
        bytes.assign(static_cast<const char*>(file->GetBufferPointer()), file->GetBufferSize());
        SafeRelease(file);
    }
    SafeRelease(texture);
    return bytes;
}
