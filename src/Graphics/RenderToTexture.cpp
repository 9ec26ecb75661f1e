/*
 * Redirects drawing into a texture and back, and keeps textures that are made on first use. Create
 * takes the back buffer's format and the size, and CreateRenderTarget makes the texture,
 * correcting the size where the device wants or delivers another. BeginRender saves the device's
 * viewport and surfaces, makes a texture dropped by a device loss again and clears it; EndRender
 * restores what was saved. m_Created gates both, and Fail clears it, so the order of EndRender and
 * Fail matters. GetTexture instead retries a failed creation on its next call.
 */
#include "Graphics/RenderToTexture.h"

#include "Graphics/Colour.h"
#include "Graphics/StateManager.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <cmath>

namespace
{
const char* const kSourceName = "src\\Graphics\\RenderToTexture";

// The lines that the render-target messages name.
enum : unsigned
{
    kLineNotCreated = 368,
    kLineGetViewport = 379,
    kLineGetRenderTarget = 386,
    kLineGetDepthStencil = 393,
    kLineSetTarget = 414,
    kLineSetViewport = 427,
    kLineRestoreSurfaces = 454,
    kLineRestoreViewport = 464,
    kLineCreate = 559,
    kLineAdjust = 583,
};

struct CFormatName
{
    D3DFORMAT format;
    const char* name;
};

const CFormatName kFormatNames[] = {
    {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
    {D3DFMT_A8, "D3DFMT_A8"},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
    {D3DFMT_A8P8, "D3DFMT_A8P8"},
    {D3DFMT_P8, "D3DFMT_P8"},
    {D3DFMT_L8, "D3DFMT_L8"},
    {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_A4L4, "D3DFMT_A4L4"},
    {D3DFMT_V8U8, "D3DFMT_V8U8"},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
    {D3DFMT_V16U16, "D3DFMT_V16U16"},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"},
    {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_D15S1, "D3DFMT_D15S1"},
    {D3DFMT_D24S8, "D3DFMT_D24S8"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
    {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_L16, "D3DFMT_L16"},
    {D3DFMT_D32_LOCKABLE, "D3DFMT_D32_LOCKABLE"},
    {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA"},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16"},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16"},
    {D3DFMT_R16F, "D3DFMT_R16F"},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, "D3DFMT_R32F"},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},
    {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},
    {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
    {D3DFMT_YUY2, "D3DFMT_YUY2"},
    {D3DFMT_UYVY, "D3DFMT_UYVY"},
    {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
};

bool IsPowerOfTwo(uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}
} // namespace

// Works on the exponent: 1.442695 is 1 / ln 2, so the product is log2(n). 720 gives 9.49 and
// becomes 512, 800 gives 9.64 and becomes 1024; the turn lies near 724, not at the midpoint 768.
uint32_t RoundToPowerOfTwo(uint32_t n)
{
    if (n == 0)
        return 1;
    const float exponent = logf(static_cast<float>(n)) * 1.442695f;
    const float whole = floorf(exponent);
    const int power = static_cast<int>(whole) + (exponent - whole >= 0.5f ? 1 : 0);
    // Values near the top of the range round to exponent 32, and shifting a 32-bit 1 by 32 is
    // undefined, so the exponent stops at 31.
    return 1u << (power > 31 ? 31 : power);
}

const char* GetFormatName(D3DFORMAT format)
{
    for (const CFormatName& entry : kFormatNames)
        if (entry.format == format)
            return entry.name;
    return "UNKNOWN FORMAT";
}

// ---------------------------------------------------------------------------------------------
// CRenderToTexture

// One creation of the target: what is logged before it, and on its failure.
struct CRenderToTexture::CAttempt
{
    const char* announcement; // width, height, format name
    const char* failure;      // result code, its text
    unsigned failureLine;
};

CRenderToTexture::~CRenderToTexture()
{
    ReleaseTarget();
    ReleaseSavedSurfaces();
    SafeRelease(m_Device);
}

HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, UINT width, UINT height)
{
    m_Created = false;
    m_CapsRead = false;
    m_CapsPow2 = false;
    D3DCAPS9 caps;
    if (SUCCEEDED(device->GetDeviceCaps(&caps)))
    {
        m_CapsRead = true;
        m_CapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }
    ReleaseTarget();
    // The new device is referenced before the old one is released: when both are the same, its
    // count cannot drop to zero in between.
    device->AddRef();
    SafeRelease(m_Device);
    m_Device = device;

    IDirect3DSurface9* renderTarget = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    HRESULT result = device->GetViewport(&m_SavedViewport);
    if (SUCCEEDED(result))
        result = device->GetRenderTarget(0, &renderTarget);
    if (SUCCEEDED(result))
    {
        renderTarget->GetDesc(&m_BackBufferDesc);
        m_Format = m_BackBufferDesc.Format;
        SafeRelease(renderTarget);
        // With no depth buffer bound this returns an error, and Create fails with it.
        result = device->GetDepthStencilSurface(&depthStencil);
    }
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, " RenderToTexture: reading the device's surfaces FAILED: %s\n",
                    GetErrorText(result));
        return result;
    }
    m_Width = width ? width : m_BackBufferDesc.Width;
    m_Height = height ? height : m_BackBufferDesc.Height;
    result = CreateRenderTarget();
    SafeRelease(depthStencil);
    if (FAILED(result))
        return result;
    m_TargetViewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_Created = true;
    return D3D_OK;
}

// Rounds first when the device demands it, then checks what was made and tries once more at the
// rounded size if needed. Asked for 800 x 600 on a power-of-two device, it requests 1024 x 512.
HRESULT CRenderToTexture::CreateRenderTarget()
{
    static const CAttempt kFirst = {" RenderToTexture: Creating render target %u x %u x %s... ",
                                    "error %x - %s\n", kLineCreate};
    static const CAttempt kAdjusted = {" RenderToTexture:  adjusting params to %u x %u x %s... ",
                                       "error %x\n", kLineAdjust};
    ReleaseTarget();
    const UINT roundedWidth = RoundToPowerOfTwo(m_Width);
    const UINT roundedHeight = RoundToPowerOfTwo(m_Height);
    if (m_CapsRead && m_CapsPow2 && (!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height)))
    {
        m_Width = roundedWidth;
        m_Height = roundedHeight;
    }
    HRESULT result = CreateTarget(kFirst);
    if (FAILED(result))
        return result;
    D3DSURFACE_DESC level;
    m_Target->GetLevelDesc(0, &level);
    CLog::Print(&g_MainLog, "real params %u x %u\n", level.Width, level.Height);

    // A driver that made neither the asked size nor its rounding gets the rounded size asked.
    if ((level.Width != m_Width && level.Width != roundedWidth) ||
        (level.Height != m_Height && level.Height != roundedHeight))
    {
        m_Width = roundedWidth;
        m_Height = roundedHeight;
        // Released before the second attempt, which would otherwise overwrite the only pointer to
        // the first texture.
        ReleaseTarget();
        result = CreateTarget(kAdjusted);
        if (FAILED(result))
            return result;
        m_Target->GetLevelDesc(0, &level);
        CLog::Print(&g_MainLog, "real params %u x %u\n", m_Width, m_Height);
    }
    // The real size is stored, so a creation after a device loss asks for it directly.
    m_Width = level.Width;
    m_Height = level.Height;
    return D3D_OK;
}

// The texture is made on the state manager's device while the surfaces are set on m_Device, so
// both must be the same device. A failure leaves m_Target null and goes through Fail, which ends
// use of the target until Create.
HRESULT CRenderToTexture::CreateTarget(const CAttempt& attempt)
{
    CLog::Print(&g_MainLog, attempt.announcement, m_Width, m_Height, GetFormatName(m_Format));
    const HRESULT result =
        CStateManager::Instance()->CreateRenderTargetTexture(m_Width, m_Height, m_Format, &m_Target);
    if (FAILED(result))
    {
        m_Target = nullptr;
        CLog::Print(&g_MainLog, attempt.failure, static_cast<unsigned>(result), GetErrorText(result));
        return Fail(attempt.failureLine, result);
    }
    return result;
}

HRESULT CRenderToTexture::Fail(unsigned line, HRESULT result)
{
    LogErrorLine(kSourceName, line);
    m_Created = false;
    return result;
}

HRESULT CRenderToTexture::BeginRender()
{
    if (!m_Created)
        return Fail(kLineNotCreated, E_FAIL);
    if (!m_Target)
    {
        // Without a target there is nothing to draw into: the creation has logged why.
        const HRESULT result = CreateRenderTarget();
        if (FAILED(result))
            return result;
    }
    // Read before SetRenderTarget, which resets the viewport to the whole of the new target.
    HRESULT result = m_Device->GetViewport(&m_SavedViewport);
    if (FAILED(result))
        return Fail(kLineGetViewport, result);
    // GetRenderTarget overwrites the pointer, so a reference left from an unfinished pair goes
    // first.
    ReleaseSavedSurfaces();
    result = m_Device->GetRenderTarget(0, &m_SavedRenderTarget);
    if (FAILED(result))
        return Fail(kLineGetRenderTarget, result);
    result = m_Device->GetDepthStencilSurface(&m_SavedDepthStencil);
    if (FAILED(result))
    {
        // EndRender takes a held m_SavedRenderTarget as the sign of an open pair, so it is dropped
        // while nothing has changed on the device.
        ReleaseSavedSurfaces();
        return Fail(kLineGetDepthStencil, result);
    }

    IDirect3DSurface9* surface = nullptr;
    result = m_Target->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(result))
    {
        result = m_Device->SetRenderTarget(0, surface);
        // A depth buffer has to be at least as large as the target, which the old one may not be,
        // so drawing here goes without depth.
        if (SUCCEEDED(result))
            result = m_Device->SetDepthStencilSurface(nullptr);
        SafeRelease(surface);
    }
    if (FAILED(result))
    {
        // EndRender does nothing once m_Created is false, so it must run before Fail; the other
        // way round the device would keep drawing into the texture.
        EndRender(); // puts back what was changed already
        return Fail(kLineSetTarget, result);
    }
    result = m_Device->SetViewport(&m_TargetViewport);
    if (FAILED(result))
    {
        EndRender();
        return Fail(kLineSetViewport, result);
    }
    const D3DCOLOR colour = ToD3DColor(D3DXCOLOR(m_ClearColour));
    // Only the colour is cleared: no depth buffer is bound, and a clear asking for one would fail.
    CStateManager::Instance()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    return result;
}

// A call without a successful BeginRender, or a second one, finds no saved render target and
// returns.
void CRenderToTexture::EndRender()
{
    if (!m_Created || !m_SavedRenderTarget)
        return;
    HRESULT result = m_Device->SetRenderTarget(0, m_SavedRenderTarget);
    if (SUCCEEDED(result))
        result = m_Device->SetDepthStencilSurface(m_SavedDepthStencil);
    // Dropped whether or not the restore worked: a held back-buffer reference would make a later
    // Reset fail.
    ReleaseSavedSurfaces();
    if (FAILED(result))
    {
        Fail(kLineRestoreSurfaces, result);
        return;
    }
    // Last, because SetRenderTarget has just replaced the viewport.
    if (FAILED(m_Device->SetViewport(&m_SavedViewport)))
        Fail(kLineRestoreViewport, E_FAIL);
}

// m_Created stays as it was, which is what lets the next BeginRender make the texture again at the
// stored size.
void CRenderToTexture::OnLostDevice()
{
    ReleaseTarget();
}

void CRenderToTexture::ReleaseTarget()
{
    SafeRelease(m_Target);
}

void CRenderToTexture::ReleaseSavedSurfaces()
{
    SafeRelease(m_SavedRenderTarget);
    SafeRelease(m_SavedDepthStencil);
}

// ---------------------------------------------------------------------------------------------
// CManagedTexture

CManagedTexture::CManagedTexture(UINT width, UINT height) : m_Width(width), m_Height(height) {}

CManagedTexture::~CManagedTexture()
{
    SafeRelease(m_Texture);
}

// The pointer comes without a reference of its own: a caller neither releases it nor keeps it past
// a device loss, but asks again for each use.
IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_Texture)
        return m_Texture;
    IDirect3DDevice9* device = CStateManager::Instance()->GetDevice();
    if (!device)
    {
        m_LastResult = D3DERR_INVALIDCALL;
        m_Failures.Print(&g_MainLog, "CManagedTexture: no device to create a %u x %u texture on\n", m_Width, m_Height);
        return nullptr;
    }
    m_LastResult =
        device->CreateTexture(m_Width, m_Height, m_Levels, m_Usage, m_Format, m_Pool, &m_Texture, nullptr);
    if (FAILED(m_LastResult))
    {
        m_Texture = nullptr;
        m_Failures.Print(&g_MainLog, "CManagedTexture: creating a %u x %u texture FAILED: %s\n", m_Width,
                         m_Height, GetErrorText(m_LastResult));
    }
    return m_Texture;
}

// Keeping the texture suits a pool that survives a reset, such as the managed one; a default-pool
// texture still held makes Reset fail.
void CManagedTexture::OnLostDevice()
{
    if (!m_KeepOnLoss)
        SafeRelease(m_Texture);
}
