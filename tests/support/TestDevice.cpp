#include "TestDevice.h"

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

template <class T> void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

CTestDevice::CTestDevice(UINT width, UINT height)
{
    RegisterWindowClass();
    m_Window = CreateWindowA(kWindowClass, "test", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    m_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_Window || !m_Direct3D)
    {
        fprintf(stderr, "CTestDevice: no window or no Direct3D 9\n");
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
    Release(m_Device);
    Release(m_Direct3D);
    if (m_Window)
        DestroyWindow(m_Window);
}

CPixels ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* renderTarget)
{
    CPixels pixels;
    D3DSURFACE_DESC desc;
    if (!device || !renderTarget || FAILED(renderTarget->GetDesc(&desc)))
        return pixels;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &copy, nullptr)))
        return pixels;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(device->GetRenderTargetData(renderTarget, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        pixels.width = desc.Width;
        pixels.height = desc.Height;
        pixels.argb.resize(desc.Width * desc.Height);
        for (UINT row = 0; row < desc.Height; ++row)
            memcpy(&pixels.argb[row * desc.Width],
                   static_cast<const char*>(locked.pBits) + row * locked.Pitch,
                   desc.Width * sizeof(uint32_t));
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

CPixels ReadBackBufferOf(IDirect3DDevice9* device)
{
    IDirect3DSurface9* backBuffer = nullptr;
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return CPixels();
    CPixels pixels = ReadRenderTarget(device, backBuffer);
    backBuffer->Release();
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

void SaveBackBufferPicture(IDirect3DDevice9* device, const char* fileName)
{
    const char* folder = getenv("DUSKMERE_TEST_OUTPUT");
    if (!folder || !*folder)
        return;
    CreateDirectoryA(folder, nullptr);
    const std::string path = std::string(folder) + "/" + fileName;
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return;
    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, backBuffer, nullptr, nullptr)))
        fprintf(stderr, "cannot save %s\n", path.c_str());
    else
        printf("picture saved: %s\n", path.c_str());
    backBuffer->Release();
}
