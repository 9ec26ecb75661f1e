// Release of the device side at the end of the run, the destructor, and the full-screen fade.
#include "D3DApplication/D3DApplication.h"

#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// Takes the run down in order of dependence: the application's resources, the device, the Direct3D
// object, then FinalCleanup, whose result is returned. A repeated call returns 0 instead.
int CD3DApplication::Cleanup()
{
    g_MainLog.SetMaxLines(-1);
    m_Active = 0;
    m_Ready = 0;
    // A second WM_CLOSE (one queued while the first was handled) must release nothing twice.
    if (m_CleanedUp)
        return 0;
    m_CleanedUp = true;
    // Both pointers are tested because start-up can fail before either is set; FinalCleanup still
    // runs then.
    if (m_pd3dDevice)
    {
        // Reset fails while default-pool resources are still held, so the application lets go of
        // its own first.
        ReleaseDeviceResources();
        DeleteResources();
        if (m_ResetDeviceAtCleanup)
        {
            ReleaseMultiMonitorTargets();
            m_pd3dDevice->Reset(m_PerAdapterSettings);
        }
        ShowWindow(m_MainWindow, SW_HIDE);
        UpdateWindow(m_MainWindow);
        // Also covers the path that skipped the reset, before the device itself is released.
        ReleaseMultiMonitorTargets();
        CLog::Print(&g_MainLog, "Release m_pd3dDevice\n");
        SafeRelease(m_pd3dDevice);
    }
    if (m_pD3D)
    {
        CLog::Print(&g_MainLog, "Release m_pD3D\n");
        SafeRelease(m_pD3D);
    }
    CLog::Print(&g_MainLog, "FinalCleanup\n");
    return FinalCleanup();
}

CD3DApplication::~CD3DApplication()
{
    // OpenEventA gives null when the event does not exist, so only the opened ones are closed.
    for (HANDLE event : {m_MonitorPowerTimerStopEvent, m_MonitorPowerTimerStartEvent,
                         m_MonitorPowerTimerRestartEvent, m_MonitorPowerOffEvent})
        if (event)
            CloseHandle(event);
    if (m_PowerNotification && UnregisterPowerSettingNotification(m_PowerNotification))
        m_PowerNotification = nullptr;
    if (m_MonitorDevice && m_MonitorDevice != INVALID_HANDLE_VALUE)
        CloseHandle(m_MonitorDevice);
    // InitAnalytics can pass out the address of m_RealTimeTimer, so the sender goes here in the
    // body, while that member still exists.
    m_Analytics.m_Sender.reset();
    ReleaseWallpaperOutput();
    delete m_SplashTarget;
    // Another instance may have taken over the global since; its pointer is left alone.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// Blends one colour over the given area with a fixed-function quad: alpha 0 leaves the picture as
// it is, alpha 1 replaces it. The colour comes as red, green, blue, alpha.
void DrawScreenFade(IDirect3DDevice9* device, float width, float height, const float colour[4])
{
    CStateManager* states = CStateManager::Instance();
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    // Clamps to 0..255 and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. A negative
    // value or NaN gives 0.
    auto channel = [](float value) -> DWORD {
        if (value >= 1.0f)
            return 255;
        return value > 0 ? static_cast<DWORD>(value * 255.0f + 0.5f) : 0;
    };
    const D3DCOLOR packed = D3DCOLOR_ARGB(channel(colour[3]), channel(colour[0]), channel(colour[1]), channel(colour[2]));
    struct CVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // Screen pixels, already transformed (rhw 1). Starting at -1 keeps the first row and column
    // inside the quad, as Direct3D 9 puts pixel centres on whole coordinates.
    const CVertex vertices[4] = {{-1, -1, 0, 1, packed},
                                 {width, -1, 0, 1, packed},
                                 {width, height, 0, 1, packed},
                                 {-1, height, 0, 1, packed}};
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};

    const D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 1};
    device->SetViewport(&viewport);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // Inside a frame's scene (the scene's glare) the frame keeps its scene open.
    const bool ownScene = SUCCEEDED(device->BeginScene());
    device->SetTexture(0, nullptr);
    // Colour and alpha come from the vertex alone, so no texture affects the fade.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage : {1u, 2u})
    {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    states->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices, sizeof(CVertex));
    if (ownScene)
        device->EndScene();
    states->PopStates();
}
