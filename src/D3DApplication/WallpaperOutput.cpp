// The wallpaper mode's two outputs: the desktop window a window behind the icons becomes a child
// of, and the overlay method (frame texture, system-memory copy, YUV conversion on the device,
// the overlay renderer and the saved desktop).
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/RenderToDesktop.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <d3dx9.h>

namespace
{
constexpr DWORD kWorkerSearchMilliseconds = 5000;

// The three parts are compared as one version number, the minor part only when the major parts are
// equal. So 10.0 passes against 6.2 although its minor number is smaller, and 6.1 fails.
bool IsWindows8OrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              condition) != 0;
}

// The reference added here belongs to the caller and is dropped by ReleaseWallpaperOutput. The
// object comes back even if its texture could not be created, so callers have to test GetTexture.
CManagedTexture* NewManagedTexture(const D3DSURFACE_DESC& size)
{
    auto* texture = new CManagedTexture(size.Width, size.Height);
    texture->AddRef();
    return texture;
}
} // namespace

// Returns the window that the wallpaper window is to become a child of, or null if Progman does
// not exist. It can block for several seconds while it waits for the shell's windows.
HWND FindDesktopWorkerWindow(CD3DApplication& application, bool forceProgman)
{
    // The choice sticks: once m_LayeredWindow is set, later calls also return Progman without
    // searching.
    application.m_LayeredWindow = application.m_LayeredWindow || forceProgman;
    HWND progman = FindWindowA("Progman", "Program Manager");
    if (!progman)
        return nullptr;
    DWORD_PTR answer = 0;
    // The timeouts keep a shell that does not answer from holding this thread for more than about
    // a second per message.
    SendMessageTimeoutA(progman, 0x52C, 13, 0, SMTO_NORMAL, 1000, &answer);
    SendMessageTimeoutA(progman, 0x52C, 13, 1, SMTO_NORMAL, 1000, &answer);
    if (application.m_LayeredWindow)
        return progman;

    HWND examined = nullptr;
    HWND found = nullptr;
    bool iconViewSeen = false;
    // The shell may create the window late, so the search goes on until the time is up. The
    // unsigned tick difference also survives a wrap of the counter.
    for (const DWORD start = GetTickCount(); !found && GetTickCount() - start < kWorkerSearchMilliseconds;)
    {
        SleepWithTimerResolution(application.m_TimerPeriod, 10);
        HWND next = FindWindowExA(nullptr, examined, "WorkerW", nullptr);
        // After the last WorkerW the walk begins again with the first; if there is none at all,
        // the loop sleeps and looks again.
        if (!next && !(next = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr)))
            continue;
        examined = next;
        iconViewSeen = FindWindowExA(examined, nullptr, "SHELLDLL_DefView", nullptr) != nullptr;
        // The window wanted is the WorkerW that follows the one holding the icon view, not the
        // icon view's own parent.
        if (iconViewSeen)
            found = FindWindowExA(nullptr, examined, "WorkerW", nullptr);
    }

    HWND parent = nullptr;
    if (iconViewSeen)
    {
        // If the icon view was seen but no WorkerW followed it in time, the one holding the icon
        // view is used.
        HWND ended = found ? found : examined;
        if (IsWindows8OrLater())
            parent = ended;
        else
        {
            // Before Windows 8 the worker window is hidden and Progman becomes the parent.
            ShowWindow(ended, SW_HIDE);
            parent = progman;
        }
    }
    // The second call sets m_LayeredWindow and so returns before the search, which limits the
    // recursion to one level.
    if (!parent && !forceProgman)
        return FindDesktopWorkerWindow(application, true);
    return parent;
}

// Builds the overlay output in the size of the back buffer. m_DesktopOutputActive is set first and
// taken back on each failure; the YUV conversion is optional, and its absence is not a failure.
int CD3DApplication::InitWallpaperOutput()
{
    m_DesktopOutputActive = true;
    // Frees what an earlier call created, so the output can be built again.
    ReleaseWallpaperOutput();
    m_WallpaperTarget = NewManagedTexture(m_BackBufferDesc);
    if (!m_WallpaperTarget->GetTexture())
    {
        m_DesktopOutputActive = false;
        CLog::Print(&g_MainLog, "Failed to create render target texture: %s\n", GetErrorText(0));
        return E_FAIL;
    }
    // GetRenderTargetData copies only into a system-memory surface of the same size and format as
    // the render target, hence these parameters.
    const HRESULT result =
        m_pd3dDevice->CreateTexture(m_BackBufferDesc.Width, m_BackBufferDesc.Height, 1, 0, D3DFMT_X8R8G8B8,
                                    D3DPOOL_SYSTEMMEM, &m_LockableTexture, nullptr);
    if (FAILED(result))
    {
        m_LockableTexture = nullptr;
        m_DesktopOutputActive = false;
        LogFailedCall("Failed to create wallpaper lockable texture: %s\n", result);
        return result;
    }
    m_YuvTexture = NewManagedTexture(m_BackBufferDesc);
    m_RenderToDesktop = new RenderToDesktop();

    // The state is noted before it is changed, so that the failure path below turns composition on
    // only for a user who had it on.
    const bool compositionWasOn = IsCompositionEnabled();
    if (compositionWasOn)
        EnableComposition(false);
    m_RenderToDesktop->SaveDesktopWallpaper();

    auto overlay = std::make_unique<OverlayRenderer>();
    const HRESULT initResult = overlay->InitDirectDraw(m_BackBufferDesc.Width, m_BackBufferDesc.Height);
    m_RenderToDesktop->m_ColourManagement = true;
    if (FAILED(initResult))
    {
        m_DesktopOutputActive = false;
        if (compositionWasOn) // the start-up ends here: the user's composition comes back
            EnableComposition(true);
        CLog::Print(&g_MainLog, "Failed to initialize RenderToDesktop object: %s\n",
                    GetErrorText(initResult));
        return initResult;
    }
    // The plain pointer has to be taken before the move, which leaves the local owner empty.
    m_RenderToDesktop->m_Renderer = overlay.get();
    m_RenderToDesktop->m_OwnedRenderer = std::move(overlay);
    m_RenderToDesktop->m_Active = true;

    if (m_YuvTexture->GetTexture())
        CreateOverlayShader();
    // This goes by the shader, as the conversion in CopyFrameToDesktop does; the renderer has to
    // expect YUV exactly when the frames are converted.
    if (m_WallpaperShader && m_RenderToDesktop->m_Renderer)
        m_RenderToDesktop->m_Renderer->SetInputIsYuv(true);
    return result;
}

// A loose Overlay.psh file wins over the one in the program's resources. If neither gives a
// shader, m_WallpaperShader stays null and frames go to the overlay unconverted.
void CD3DApplication::CreateOverlayShader()
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &code, nullptr)))
    {
        code = nullptr;
        if (FAILED(D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "Overlay.psh", nullptr, nullptr,
                                                   0, &code, &errors)))
            code = nullptr;
    }
    if (code)
    {
        if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                   &m_WallpaperShader)))
        {
            m_WallpaperShader = nullptr;
            CLog::Print(&g_MainLog, "Failed to create pixel shader.\n");
        }
        SafeRelease(code);
    }
    else
        CLog::Print(&g_MainLog, "Failed to assemble overlay shader.\n");
    // Only the attempt from the resources asks for messages, so a missing or faulty file leaves
    // nothing to print here.
    if (errors)
    {
        CLog::Print(&g_MainLog, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        SafeRelease(errors);
    }
}

// Takes the finished frame from the graphics card to the overlay: an optional YUV pass, a copy
// into system memory, then CopyFrame on the locked pixels. It expects the frame in
// m_WallpaperTarget and leaves that texture as the render target for the next one.
HRESULT CD3DApplication::CopyFrameToDesktop()
{
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* lockable = nullptr;
    const bool convert = m_YuvTexture && m_YuvTexture->GetTexture() && m_WallpaperShader;
    // Shared exit for errors: it logs only the first one, since a lasting error would otherwise
    // fill the log with every frame, and releases the two surfaces held across the function.
    auto fail = [&](HRESULT result, const char* message)
    {
        if (!m_WallpaperErrorLogged)
            CLog::Print(&g_MainLog, "Wallpaper render error: %s.\n", message);
        m_WallpaperErrorLogged = true;
        SafeRelease(lockable);
        SafeRelease(depth);
        return result;
    };

    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(result))
        return fail(result, "failed to test cooperative level");
    if (!m_RenderToDesktop || !m_RenderToDesktop->m_Active)
        return fail(E_FAIL, "render to desktop is not initialized");
    if (FAILED(result = m_LockableTexture->GetSurfaceLevel(0, &lockable)))
        return fail(result, "failed to lock wallpaper lockable texture");

    if (convert)
    {
        IDirect3DSurface9* yuv = nullptr;
        if (FAILED(result = m_YuvTexture->GetTexture()->GetSurfaceLevel(0, &yuv)))
            return fail(result, "filed to get overlay render target surface");
        if (FAILED(result = m_pd3dDevice->GetDepthStencilSurface(&depth)))
        {
            // This surface is local to the block and unknown to the fail helper, so it is released
            // by hand.
            SafeRelease(yuv);
            return fail(result, "failed to get depth stencil surface");
        }
        result = m_pd3dDevice->SetRenderTarget(0, yuv);
        if (SUCCEEDED(result))
            result = m_pd3dDevice->SetDepthStencilSurface(depth);
        // The device holds its own reference to a render target that is set, so this one can go
        // whether or not the calls succeeded.
        SafeRelease(yuv);
        if (FAILED(result))
            return fail(result, "failed to set render target or set depth stencil surface");
        CStateManager* states = CStateManager::Instance();
        // The conversion pass changes device states; saving them here and restoring them below
        // keeps the pass from affecting the scene's next frame.
        states->PushStates();
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->SetPixelShader(m_WallpaperShader);
        DXUtil::DrwaRect(m_pd3dDevice, m_BackBufferDesc.Width, m_BackBufferDesc.Height,
                         m_WallpaperTarget->GetTexture());
        m_pd3dDevice->EndScene();
        states->PopStates();
    }

    IDirect3DSurface9* target = nullptr;
    // This is the YUV texture after a conversion, and otherwise the target the scene was drawn to.
    if (FAILED(result = m_pd3dDevice->GetRenderTarget(0, &target)))
        return fail(result, "failed to get render target");
    result = m_pd3dDevice->GetRenderTargetData(target, lockable);
    SafeRelease(target);
    if (FAILED(result))
        return fail(result, "failed to get render target data");
    D3DLOCKED_RECT locked = {};
    if (FAILED(result = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return fail(result, "failed to lock rect");
    if (m_RenderToDesktop->m_Active && m_RenderToDesktop->m_Renderer)
        result = m_RenderToDesktop->m_Renderer->CopyFrame(locked.pBits);
    lockable->UnlockRect();
    SafeRelease(lockable);

    // The desktop turns to the key colour once the overlay already holds a frame.
    if (!m_DesktopColourApplied && !m_FirstDesktopFrame)
    {
        m_RenderToDesktop->SetDesktopColor();
        m_DesktopColourApplied = true;
    }
    m_FirstDesktopFrame = false;

    if (convert)
    {
        IDirect3DSurface9* frame = nullptr;
        // The conversion replaced the render target, so the frame texture and the depth surface
        // are put back before the next frame is drawn.
        if (FAILED(result = m_WallpaperTarget->GetTexture()->GetSurfaceLevel(0, &frame)))
            return fail(result, "failed to get wallpaper render texture surface");
        result = m_pd3dDevice->SetRenderTarget(0, frame);
        if (SUCCEEDED(result))
            result = m_pd3dDevice->SetDepthStencilSurface(depth);
        SafeRelease(frame);
        if (FAILED(result))
            return fail(result, "failed to restore render target or depth stencil surface");
    }
    SafeRelease(depth);
    return result;
}

// Also runs at the start of InitWallpaperOutput, when nothing may exist yet. Deleting
// m_RenderToDesktop destroys the overlay renderer it owns as well.
void CD3DApplication::ReleaseWallpaperOutput()
{
    SafeRelease(m_WallpaperTarget);
    SafeRelease(m_YuvTexture);
    SafeRelease(m_LockableTexture);
    SafeRelease(m_WallpaperShader);
    delete m_RenderToDesktop;
    m_RenderToDesktop = nullptr;
}
