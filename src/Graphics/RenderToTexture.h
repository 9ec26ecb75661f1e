// Textures the renderer draws into. CRenderToTexture is a render-target texture with its own
// viewport: BeginRender ... EndRender redirect drawing into it and put the device's surfaces and
// viewport back. CManagedTexture is a reference-counted default-pool texture created on first
// use. Both drop their texture when the device is lost and create it again when next needed.
// Main thread only. A failed CRenderToTexture stays failed: BeginRender refuses until Create.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Utils/Log.h"
#include "Utils/RefCounter.h"

#include <d3d9.h>

#include <cstdint>

// 2 to the power of log2(n) rounded to the nearest whole number, halves up (1 for 0).
uint32_t RoundToPowerOfTwo(uint32_t n);
// The Direct3D name of a format ("D3DFMT_D24S8"), "UNKNOWN FORMAT" for the others.
const char* GetFormatName(D3DFORMAT format);

class CRenderToTexture : public CDeviceObject
{
public:
    CRenderToTexture() = default;
    ~CRenderToTexture() override;

    // A target of the given size, 0 taking the back buffer's, in the back buffer's format.
    HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height);
    // Creates the target at the stored size, adapted to the device's power-of-two rule.
    HRESULT CreateRenderTarget();
    HRESULT BeginRender();
    void EndRender();
    void OnLostDevice() override;

    bool IsCreated() const { return m_Created; }
    IDirect3DTexture9* GetTarget() const { return m_Target; }
    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }

    float m_ClearColour[4] = {0, 0, 0, 1}; // red, green, blue, alpha of the clear at BeginRender

private:
    struct CAttempt;
    HRESULT CreateTarget(const CAttempt& attempt);
    HRESULT Fail(unsigned line, HRESULT result);
    void ReleaseTarget();
    void ReleaseSavedSurfaces();

    bool m_Created = false;
    bool m_CapsRead = false;
    bool m_CapsPow2 = false; // the device needs power-of-two textures
    UINT m_Width = 0;        // the requested size until the target exists, then its real size
    UINT m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN; // the back buffer's
    D3DSURFACE_DESC m_BackBufferDesc = {};
    IDirect3DTexture9* m_Target = nullptr; // owned
    IDirect3DSurface9* m_SavedRenderTarget = nullptr;
    IDirect3DSurface9* m_SavedDepthStencil = nullptr;
    IDirect3DDevice9* m_Device = nullptr; // one reference, taken by Create
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_TargetViewport = {};
};

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    CManagedTexture(UINT width, UINT height);
    ~CManagedTexture() override;

    // The texture, created on the state manager's device when absent; null when that failed or the
    // state manager has no device yet (logged once for each cause; the next call tries again).
    IDirect3DTexture9* GetTexture();
    void OnLostDevice() override;

    UINT m_Width;
    UINT m_Height;
    UINT m_Levels = 1;
    D3DFORMAT m_Format = D3DFMT_X8R8G8B8;
    DWORD m_Usage = D3DUSAGE_RENDERTARGET;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    bool m_KeepOnLoss = false; // a device loss keeps the texture
    HRESULT m_LastResult = 0;  // of the last creation

private:
    IDirect3DTexture9* m_Texture = nullptr; // owned
    CLogOnce m_Failures;
};
