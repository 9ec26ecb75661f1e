// One frame of the screensaver: clear, the scene's own drawing, the tuning panel, the FPS line
// and the on-screen messages in one text batch, the FPS statistics and, after the first frame,
// the video memory in use.
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/ScreensaverApp.h"

#include "Graphics/StateManager.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdio>

namespace
{

// The channel of a colour value: its truncated low byte.
uint32_t ColourByte(float value)
{
    // Going through a signed 64-bit integer keeps negative values defined. 110.7 gives 110, 300
    // wraps to 44 and -1 to 255.
    return static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFF;
}

} // namespace

// Read on the first frame of a run: later changes of these leaves wait for the next start.
void CScreensaverApp::ReadFrameLook()
{
    TuningControl& t = m_TuningControl;
    const auto value = [&t](const char* path) { return *t.GetValuePointer(path, 0); };
    // Both leaves must exceed 0.5. Otherwise the panel stays empty, which is what RenderFrame
    // tests before drawing it.
    if (value("Tuning.EnableDraw") > 0.5f && value("EnableControl") > 0.5f)
        m_FrameLook.panel.emplace(t);
    m_FrameLook.shadowShift = D3DXVECTOR2(value("NamesTextShadowShiftX") * m_ScreenScale[0],
                                          value("NamesTextShadowShiftY") * m_ScreenScale[1]);
    m_FrameLook.fpsColour = D3DCOLOR_ARGB(255, ColourByte(value("LogoColorR")), ColourByte(value("LogoColorG")),
                                          ColourByte(value("LogoColorB")));
}

// Needs m_FrameLook.panel to hold a value, since it is dereferenced unchecked.
void CScreensaverApp::DrawTuningPanel()
{
    TuningControl& t = m_TuningControl;
    const TuningControl::CDrawStyle style = m_FrameLook.panel->Style(m_TextScale);
    // Drops any pixel shader FrameMove's drawing may have left bound, before the panel is drawn.
    m_pd3dDevice->SetPixelShader(nullptr);
    t.Draw(m_Text, style);
    t.Root().Draw(m_Text, style, 0, 0, " --------", t.SelectedLine(), t.ShowDetails());
}

// Only adds to the text batch, which RenderFrame draws later. The black copy goes in first and the
// coloured one, moved back by the shift, second, so that it lies on top.
void CScreensaverApp::DrawFPS(const D3DXVECTOR2& shadowShift, D3DCOLOR colour)
{
    char text[32];
    snprintf(text, sizeof(text), "FPS: %4.1f", static_cast<double>(m_FPS));
    const D3DXVECTOR2 position(8.0f * m_ScreenScale[0], 8.0f * m_ScreenScale[1]);
    m_Text.AddText(text, position, D3DXCOLOR(0, 0, 0, 1), m_TextScale);
    m_Text.AddText(text, position - shadowShift, D3DXCOLOR(colour), m_TextScale);
}

void CScreensaverApp::LogVideoMemory()
{
    const CStateManager::CVideoMemory& memory = CStateManager::Instance()->m_VideoMemory;
    // One divided by 1048576: 52428800 bytes print as 50.0.
    const double toMiB = 9.536743e-07;
    CLog::Print(&g_MainLog, "Total video memory used: %.1f\n", memory.total * toMiB);
    CLog::Print(&g_MainLog, " vertex buffers: %.1f\n", memory.vertexBuffers * toMiB);
    CLog::Print(&g_MainLog, " index buffers: %.1f\n", memory.indexBuffers * toMiB);
    CLog::Print(&g_MainLog, " created textures: %.1f\n", memory.createdTextures * toMiB);
    CLog::Print(&g_MainLog, " loaded textures: %.1f\n", memory.loadedTextures * toMiB);
}

int CScreensaverApp::RenderFrame()
{
    if (m_FirstFrame)
    {
        ReadFrameLook();
        // Taken at the first frame, not at start-up, so that loading time doesn't lower the
        // average FPS.
        m_FPSStartTime = static_cast<float>(m_FPSClock.GetTime());
    }
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        CStateManager* states = CStateManager::Instance();
        // 15 opens all four colour channels for the clear; 7 then shuts out alpha, so later
        // drawing leaves the target's alpha alone unless it changes this state.
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        // Direct3D 9 rejects a stencil clear when the depth buffer has no stencil bits.
        const DWORD stencil = m_MinStencilBits ? D3DCLEAR_STENCIL : 0;
        states->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | stencil, m_ClearColour, 1.0f, 0);
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        // From here on keys and mouse movement may close the screensaver; OnKeyDown and
        // OnMouseMove test this flag.
        m_FrameDrawn = true;
        FrameMove();
        if (m_SoundsReady)
            UpdateListener();
        if (m_FrameLook.panel)
            DrawTuningPanel();
        if (m_ShowFPS)
            DrawFPS(m_FrameLook.shadowShift, m_FrameLook.fpsColour);
        OnScreenMessages& messages = OnScreenMessages::GetInstance();
        messages.m_ShadowOffset = m_FrameLook.shadowShift;
        messages.Draw(m_Text);
        m_Text.Draw();
        // Without this the batch would keep this frame's strings and draw them again in the next.
        m_Text.Clear();
        m_pd3dDevice->EndScene();
        ++m_StatFrameCount;
        // Rates of 1 or less don't count as samples. The first one that does seeds both extremes,
        // so 58, 61, 55 ends with a lowest of 55 and a highest of 61.
        if (m_FPS > 1.0f)
        {
            if (m_FirstFPSSample)
            {
                m_FirstFPSSample = false;
                m_LowestFPS = m_HighestFPS = m_FPS;
            }
            m_LowestFPS = std::min(m_LowestFPS, m_FPS);
            m_HighestFPS = std::max(m_HighestFPS, m_FPS);
        }
    }
    if (m_FirstFrame)
    {
        m_FirstFrame = false;
        LogVideoMemory();
    }
    // CheckDesktopWallpaper runs each frame in wallpaper mode, even while inactive, because
    // m_Active is tested last.
    if (m_WallpaperMode && CheckDesktopWallpaper() && m_Active)
    {
        StopWallpaper();
        ShowTrayBalloon("Wallpaper has been stopped.");
    }
    return 0;
}
