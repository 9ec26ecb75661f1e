// The loading screen: black background, logo, percentage, the hot-key list and a progress bar,
// drawn from the progress reports while the scene loads (at most every 50 ms, always at 100 %);
// the 100 % screen goes into the splash target. Between reports the window messages are
// dispatched; a close request found there ends the process at once.
#include "D3DApplication/ScreensaverApp.h"

#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"

#include <d3dx9tex.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdio>

namespace
{

float Seconds()
{
    return static_cast<float>(timeGetTime() * 0.001);
}

void ReleaseLogo()
{
    SafeRelease(g_LogoTexture);
}

} // namespace

// Formats the translated text if it holds exactly one integer conversion, and the English text
// otherwise. With 42, "Loading... %.1i%%" gives "Loading... 42%"; a translation with %s or with a
// second number falls back.
std::string FormatLoadingText(const std::string& translation, int percent)
{
    // A language file beside the program may hold any text: only the key's own conversions are
    // given to the formatter.
    static const CPattern kOneInteger("([^%]|%%)*%[-+ #0]*[0-9]*(\\.[0-9]*)?[id]([^%]|%%)*");
    const std::string& format =
        kOneInteger.FullMatch(translation) ? translation : std::string("Loading... %.1i%%");
    char text[512];
    snprintf(text, sizeof(text), format.c_str(), percent);
    return text;
}

// Loads the logo and works out its centred rectangle in back buffer pixels. DrawLoadingScreen must
// have set logoBottomLimit before.
void CScreensaverApp::LoadLogo(bool& loaded)
{
    // Set before the attempt, so a logo that fails to load is not tried again at each report.
    loaded = true;
    D3DXIMAGE_INFO info = {};
    if (FAILED(m_StateManager->LoadLogoTexture(&info)))
    {
        // The logo in the program's resources serves when the state manager's loader fails; its
        // size is then added to the texture memory count here.
        if (SUCCEEDED(D3DXCreateTextureFromResourceExA(m_pd3dDevice, nullptr, MAKEINTRESOURCEA(104),
                                                       D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                       D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                       D3DX_DEFAULT, 0, &info, nullptr, &g_LogoTexture)))
            m_StateManager->m_VideoMemory.Add(&CStateManager::CVideoMemory::loadedTextures,
                                              GetTextureMemorySize(g_LogoTexture));
    }
    if (!g_LogoTexture)
        return;
    const float width = static_cast<float>(m_BackBufferDesc.Width);
    const float height = static_cast<float>(m_BackBufferDesc.Height);
    // The logo is sized for 1920 by 1080 and follows the height, or the width when the aspect
    // ratio is at most 1. At 1600 by 900 the factor is 900 / 1080, so 600 pixels become about 500.
    const float k = m_MonitorAspectRatio <= 1.0f ? width / 1920.0f : height / 1080.0f;
    const float logoWidth = static_cast<float>(info.Width) * k;
    const float logoHeight = static_cast<float>(info.Height) * k;
    RECT& rect = m_LoadingScreen.logoRect;
    rect.left = static_cast<LONG>((width - logoWidth) * 0.5f);
    rect.top = static_cast<LONG>((height - logoHeight) * 0.5f);
    rect.right = rect.left + static_cast<LONG>(logoWidth);
    rect.bottom = rect.top + static_cast<LONG>(logoHeight);
    const LONG limit = static_cast<LONG>(m_LoadingScreen.logoBottomLimit);
    if (rect.bottom > limit)
    {
        // Moves the logo up without resizing it: with a bottom of 850 and a limit of 810 the top
        // rises by 40.
        rect.top -= rect.bottom - limit;
        rect.bottom = limit;
    }
}

// Draws a filled rectangle in screen pixels. It sets no states, so the caller must have set the
// vertex format, cleared the shaders and chosen the diffuse colour as output.
void CScreensaverApp::DrawProgressBar(float left, float right, float top, float bottom, D3DCOLOR colour)
{
    struct CVertex
    {
        // The order of the fields must match the XYZRHW and DIFFUSE vertex format set in
        // DrawLoadingScreen.
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const CVertex quad[4] = {{left, top, 0, 1, colour},
                             {right, top, 0, 1, colour},
                             {right, bottom, 0, 1, colour},
                             {left, bottom, 0, 1, colour}};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    m_StateManager->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, quad,
                                           sizeof(CVertex));
}

void CScreensaverApp::DrawLoadingScreen(uint32_t increment)
{
    const HRESULT cooperative = m_pd3dDevice->TestCooperativeLevel();
    if (cooperative == D3DERR_DEVICENOTRESET)
    {
        CLog::Print(&g_MainLog, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    }
    else if (FAILED(cooperative))
    {
        LogFailedCall("DrawLoadingScreen FAILED: %s\n", cooperative);
        return;
    }
    RECT window = {};
    GetWindowRect(m_MainWindow, &window);
    const float W = static_cast<float>(window.right - window.left);
    const float H = static_cast<float>(window.bottom - window.top);
    // Horizontal positions are in 800ths of the window width: at 1600 pixels sx is 2, and 400 * sx
    // is the middle, 800.
    const float sx = W * 0.00125f;
    m_LoadingCount += increment;
    LoadingScreenState& state = m_LoadingScreen;
    // Stays 100 when the count passes the total. Otherwise the fraction is cut: 147 of 148 steps
    // give 99, so 100 appears only with the last step.
    uint32_t percent = 100;
    if (m_LoadingCount > m_LoadingTotal)
    {
        // A drawn screen stores at most 100, so 255 is not taken for one. Once 100 % has been
        // drawn, a further report only releases the logo.
        if (state.lastPercent != 255 && state.lastPercent > 99)
        {
            ReleaseLogo();
            return;
        }
    }
    else if (m_LoadingTotal != 0)
        percent = static_cast<uint32_t>(static_cast<double>(m_LoadingCount) / m_LoadingTotal * 100.0);
    // No steps announced: count and total 0 stand for a finished load, never a division.
    const float now = Seconds();
    if (percent != 100 && !(now - state.lastDrawTime > 0.05f && percent != state.lastPercent))
        return;
    state.lastDrawTime = Seconds();
    // BeginRender comes last in the chain, so it runs only for the 100 % screen with a created
    // target; the result selects the matching EndRender below.
    const bool intoSplash = percent == 100 && m_SplashTarget && m_SplashTarget->IsCreated() &&
                            SUCCEEDED(m_SplashTarget->BeginRender());
    state.lastPercent = static_cast<uint8_t>(percent);
    if (!state.logoLoaded)
    {
        // LoadLogo reads this limit, which keeps the logo above the text at 0.783 of the height.
        state.logoBottomLimit = 0.75f * H;
        LoadLogo(state.logoLoaded);
    }
    CStateManager* states = m_StateManager;
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    states->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    m_pd3dDevice->BeginScene();
    if (g_LogoTexture)
        DXUtil::DrawTexturedRect(
            m_pd3dDevice, static_cast<float>(state.logoRect.left), static_cast<float>(state.logoRect.top),
            static_cast<float>(state.logoRect.right), static_cast<float>(state.logoRect.bottom),
            g_LogoTexture, 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0xFFFFFFFF);
    m_Text.Clear();
    const std::string text = FormatLoadingText(TranslateText("Loading... %.1i%%"), static_cast<int>(percent));
    const float scale = m_TextScale * 1.5f;
    const float textWidth = m_Text.MeasureText(text, scale);
    m_Text.AddText(text,
                   D3DXVECTOR2(400.0f * sx - textWidth / 2,
                               0.78333336f * H - static_cast<float>(m_Font.GetLineHeight()) * scale * 0.5f),
                   D3DXCOLOR(0.41960788f, 0.13725491f, 0.13725491f, 1.0f), scale);
    if (!m_WallpaperMode)
        DrawLoadingElements(0xFF2E5E93, 37, 645, 15);
    states->PushStates();
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Stage 0 passes on the vertex colour alone and stage 1 is off, which the untextured bars
    // need.
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    const float barTop = 0.8316667f * H;
    const float barBottom = barTop + 0.002f * static_cast<float>(m_BackBufferDesc.Height);
    DrawProgressBar(330.0f * sx, 470.0f * sx, barTop, barBottom, 0xFF0B2A49);
    // The full bar is 140 units wide, hence 1.4 per percent: 50 % ends at 330 + 70 = 400, the
    // middle.
    DrawProgressBar(330.0f * sx, 330.0f * sx + static_cast<float>(percent) * sx * 1.4f, barTop, barBottom,
                    0xFFF21906);
    OnLoadingScreenDrawn();
    m_Text.Draw();
    m_Text.Clear(); // the first frame must not draw these texts again
    m_pd3dDevice->EndScene();
    // The frame goes to one place only: the splash target, the desktop or the window. A 100 %
    // screen drawn into the splash target is not presented here.
    if (intoSplash)
        m_SplashTarget->EndRender();
    else if (m_WallpaperMode && m_DesktopOutputActive && m_RenderToDesktop)
        CopyFrameToDesktop();
    else
    {
        if (m_MultiMonitor)
            CopyToAdditionalMonitors(*this);
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    states->PopStates();
}

// Queues one line per hot key, the help text 20 scaled units right of the key name. Truncation
// keeps the positions on whole pixels; the text is drawn later by m_Text.Draw.
void CScreensaverApp::DrawLoadingElements(D3DCOLOR colour, uint32_t x, uint32_t y, uint32_t step)
{
    const float ax = m_ScreenScale[0];
    const float ay = m_ScreenScale[1];
    const float f = WidthClassFactor();
    const float keyX = std::trunc(static_cast<float>(x) * ax);
    const float helpX = std::trunc(ax * 20.0f + keyX);
    float lineY = std::trunc(static_cast<float>(y) * ay);
    const D3DXCOLOR textColour(colour);
    for (const HotKey& hotKey : m_HotKeys)
    {
        // Skipped entries do not advance lineY, so they leave no gap.
        if (hotKey.keyName.empty() || hotKey.helpText.empty())
            continue;
        m_Text.AddTextAligned(hotKey.keyName, D3DXVECTOR2(keyX, lineY), D3DXVECTOR2(0, 1), textColour,
                              m_TextScale);
        m_Text.AddTextAligned(hotKey.helpText, D3DXVECTOR2(helpX, lineY), D3DXVECTOR2(0, 1), textColour,
                              m_TextScale);
        // With step 15, a vertical scale of 1.5 and f = 1 the lines are 24 pixels apart, cut from
        // 22.5 + 2.
        lineY += std::trunc(static_cast<float>(step) * ay + 2.0f * f);
    }
}

// Counts each call as one step, whatever its arguments say, and then empties the message queue so
// that the window keeps responding during a long load.
int32_t CScreensaverApp::OnLoadingProgress(int32_t, int32_t)
{
    DrawLoadingScreen(1);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_CLOSE)
            EndWhileLoading();
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

void CScreensaverApp::EndWhileLoading()
{
    // Has to come before ExitProcess, which does not return.
    if (m_WallpaperMode && m_DesktopOutputActive)
        ShutDownWallpaper();
    ExitProcess(0);
}
