/*
 * Lets drawing run without reaching the real target: Begin saves the device's target, depth
 * surface and viewport, sets 1 x 1 surfaces and opens a scene, and End puts everything back. The
 * small surfaces are kept for later uses until OnLostDevice. A set m_SavedColour marks a Begin
 * that is still open.
 */
#include "Graphics/OffscreenTarget.h"

#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

namespace
{
// The format of the device's depth buffer; D3DFMT_UNKNOWN when it draws without one.
D3DFORMAT DepthFormatOf(IDirect3DSurface9* depth)
{
    D3DSURFACE_DESC desc = {};
    return depth && SUCCEEDED(depth->GetDesc(&desc)) ? desc.Format : D3DFMT_UNKNOWN;
}
} // namespace

COffscreenTarget::~COffscreenTarget()
{
    // Comes first, so the device has its own surfaces back before the small ones are released.
    End();
    OnLostDevice();
}

void COffscreenTarget::OnLostDevice()
{
    SafeRelease(m_Colour);
    SafeRelease(m_Depth);
}

bool COffscreenTarget::CreateSurfaces()
{
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT result = m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    D3DSURFACE_DESC desc = {};
    if (SUCCEEDED(result))
    {
        result = backBuffer->GetDesc(&desc);
        SafeRelease(backBuffer);
    }
    if (SUCCEEDED(result))
        result = m_Device->CreateRenderTarget(1, 1, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &m_Colour, nullptr);
    // Begin has to fetch m_SavedDepth before this call; without a depth buffer m_Depth stays null.
    const D3DFORMAT depthFormat = DepthFormatOf(m_SavedDepth);
    if (SUCCEEDED(result) && depthFormat != D3DFMT_UNKNOWN)
        result = m_Device->CreateDepthStencilSurface(1, 1, depthFormat, D3DMULTISAMPLE_NONE, 0, TRUE, &m_Depth,
                                                     nullptr);
    if (SUCCEEDED(result))
        return true;
    CLog::Print(&g_MainLog, "FAILED to make the 1 x 1 target of drawing off screen: %s\n", GetErrorText(result));
    // Drops a colour surface whose depth surface failed; otherwise the next Begin would find
    // m_Colour and not try again.
    OnLostDevice();
    return false;
}

bool COffscreenTarget::Begin(IDirect3DDevice9* device)
{
    if (m_Device != device)
        OnLostDevice(); // surfaces of another device
    m_Device = device;
    if (FAILED(device->GetViewport(&m_SavedViewport)) || FAILED(device->GetRenderTarget(0, &m_SavedColour)))
    {
        ReleaseSaved();
        return false;
    }
    device->GetDepthStencilSurface(&m_SavedDepth); // none is no failure
    if ((!m_Colour && !CreateSurfaces()) || FAILED(device->SetRenderTarget(0, m_Colour)))
    {
        ReleaseSaved();
        return false;
    }
    device->SetDepthStencilSurface(m_Depth);
    const D3DVIEWPORT9 viewport = {0, 0, 1, 1, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->BeginScene();
    return true;
}

void COffscreenTarget::End()
{
    // Makes End harmless after a failed Begin or a second time.
    if (!m_SavedColour)
        return;
    m_Device->EndScene();
    m_Device->SetRenderTarget(0, m_SavedColour);
    m_Device->SetDepthStencilSurface(m_SavedDepth);
    // Has to follow SetRenderTarget, which resets the viewport to the full target.
    m_Device->SetViewport(&m_SavedViewport);
    ReleaseSaved();
}

void COffscreenTarget::ReleaseSaved()
{
    SafeRelease(m_SavedColour);
    SafeRelease(m_SavedDepth);
}
