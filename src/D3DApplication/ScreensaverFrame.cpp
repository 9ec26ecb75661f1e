// One frame of the screensaver: clear, the scene's own drawing, the tuning panel, the FPS line
// and the on-screen messages in one text batch, the FPS statistics and, after the first frame,
// the video memory in use.
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/ScreensaverApp.h"

#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/TuningDrawStyle.h"

#include <algorithm>
#include <cstdio>

namespace
{

// A tuning value read once by the frame drawing (created with 0 when absent, marked as used).
float ReadOnce(TuningControl& tuning, const char* path)
{
    TuningControl::CLeaf* leaf = tuning.GetLeaf(path);
    leaf->Use();
    return leaf->Value(0).current;
}

float Value(TuningControl& tuning, const std::string& path)
{
    return ReadOnce(tuning, path.c_str());
}

D3DXCOLOR StyleColour(TuningControl& tuning, const std::string& name)
{
    const std::string path = "Tuning.Colors." + name;
    return D3DXCOLOR(Value(tuning, path + ".r"), Value(tuning, path + ".g"), Value(tuning, path + ".b"),
                     1.0f);
}

// The channel of a colour value: its truncated low byte.
uint32_t ColourByte(float value)
{
    return static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFF;
}

} // namespace

// Read on the first frame of a run: later changes of these leaves wait for the next start.
void CScreensaverApp::ReadFrameLook()
{
    TuningControl& t = m_TuningControl;
    m_FrameLook.panelOn = ReadOnce(t, "Tuning.EnableDraw") > 0.5f && ReadOnce(t, "EnableControl") > 0.5f;
    m_FrameLook.shadowShift = D3DXVECTOR2(ReadOnce(t, "NamesTextShadowShiftX") * m_ScreenScale[0],
                                          ReadOnce(t, "NamesTextShadowShiftY") * m_ScreenScale[1]);
    m_FrameLook.fpsColour = D3DCOLOR_ARGB(255, ColourByte(ReadOnce(t, "LogoColorR")),
                                          ColourByte(ReadOnce(t, "LogoColorG")), ColourByte(ReadOnce(t, "LogoColorB")));
}

void CScreensaverApp::DrawTuningPanel()
{
    TuningControl& t = m_TuningControl;
    TuningControl::CDrawStyle style;
    style.ActiveAdd = StyleColour(t, "ActiveAdd");
    style.Branches = StyleColour(t, "Branches");
    style.Leaves = StyleColour(t, "Leaves");
    style.Values = StyleColour(t, "Values");
    style.Details = StyleColour(t, "Details");
    style.BackgroundColor = StyleColour(t, "BackgroundColor");
    style.Filter = StyleColour(t, "Filter");
    style.Path = StyleColour(t, "Path");
    style.EnableBackground = Value(t, "Tuning.EnableBackground") > 0.5f;
    style.BackgroundDispl =
        D3DXVECTOR2(Value(t, "Tuning.BackgroundDispl.x"), Value(t, "Tuning.BackgroundDispl.y"));
    style.TabShift = static_cast<int32_t>(Value(t, "Tuning.TabShift"));
    style.FontScale = m_TextScale * *t.GetValuePointer("Tuning.FontScale", 1.0f);
    style.Pos = D3DXVECTOR2(Value(t, "Tuning.Pos.x"), Value(t, "Tuning.Pos.y"));
    style.ShowedParametersDispl = static_cast<int32_t>(Value(t, "Tuning.ShowedParametersDispl"));
    m_pd3dDevice->SetPixelShader(nullptr);
    t.Draw(m_Text, style);
    t.Root().Draw(m_Text, style, 0, 0, " --------", t.SelectedLine(), t.ShowDetails());
}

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
        m_FPSStartTime = static_cast<float>(m_FPSClock.GetTime());
    }
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        CStateManager* states = CStateManager::Instance();
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        const DWORD stencil = m_MinStencilBits ? D3DCLEAR_STENCIL : 0;
        states->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | stencil, m_ClearColour, 1.0f, 0);
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_FrameDrawn = true;
        FrameMove();
        if (m_SoundsReady)
            UpdateListener();
        if (m_FrameLook.panelOn)
            DrawTuningPanel();
        if (m_ShowFPS)
            DrawFPS(m_FrameLook.shadowShift, m_FrameLook.fpsColour);
        OnScreenMessages& messages = OnScreenMessages::GetInstance();
        messages.m_ShadowOffset = m_FrameLook.shadowShift;
        messages.Draw(m_Text);
        m_Text.Draw();
        m_Text.Clear();
        m_pd3dDevice->EndScene();
        ++m_StatFrameCount;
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
    if (m_WallpaperMode && CheckDesktopWallpaper() && m_Active)
    {
        StopWallpaper();
        ShowTrayBalloon("Wallpaper has been stopped.");
    }
    return 0;
}
