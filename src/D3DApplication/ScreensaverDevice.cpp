// The device phase of the screensaver: set-up once the device exists (tuning bindings, font,
// gamma, texture filtering, hot keys, frame cap, splash target, then the scene's loading), the
// reset after a lost device, and the ordered release at cleanup.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/SettingsTable.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceObject.h"
#include "Graphics/Gamma.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <cerrno>
#include <cstdlib>

namespace
{

struct CHotKeyDefinition
{
    // The virtual-key code; the registered callback gets it back and hands it to HandleHotKey.
    int32_t key;
    const char* name;
    // An untranslated text: RegisterHotKeys passes it through TranslateText before it reaches the
    // help list.
    const char* help;
};

// A decimal integer text, or false (the whole text must be one, within 32 bits).
bool ParseDecimal(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left from an earlier call
    // would make a good number fail.
    errno = 0;
    value = strtol(text.c_str(), &end, 10);
    // end stops at the first character that is no digit: "60" leaves it on the terminator and
    // passes, "60fps" leaves it on the f and fails.
    return *end == 0 && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

} // namespace

// Enlarges text on narrow back buffers. The bounds are inclusive: a width of 1024 gives 1.2, 1025
// gives 1.1, and above 1280 the factor is 1. InitFont and the line spacing of the hot key help
// both use it.
float CScreensaverApp::WidthClassFactor() const
{
    const UINT width = m_BackBufferDesc.Width;
    return width <= 640 ? 1.5f : width <= 800 ? 1.35f : width <= 1024 ? 1.2f : width <= 1280 ? 1.1f : 1.0f;
}

// Turns the setting into width over height. An unlisted setting returns the member's present
// value, and as InitDeviceObjects stores the result in that same member, the ratio then stays as
// it was.
float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (SettingInt("MonitorAspectRatio"))
    {
    case 0:
        return 1.25f;
    case 1:
        return 1.3333334f;
    case 2:
        return 1.7777778f;
    case 3:
        return 1.6f;
    case 4:
    {
        // A mode without a height would divide by zero, so it falls back to the ratio already
        // held. A 1920 by 1080 desktop gives about 1.78.
        const D3DDISPLAYMODE& mode = m_Adapters[m_CurrentAdapter].desktopMode;
        return mode.Height ? static_cast<float>(mode.Width) / static_cast<float>(mode.Height)
                           : m_MonitorAspectRatio;
    }
    case 5:
        return 2.3333333f;
    default:
        return m_MonitorAspectRatio;
    }
}

// The entry point reached through g_TextureSizeModifier, which InitDeviceObjects points at this
// object.
void CScreensaverApp::Modify(const std::string& name, uint32_t& width, uint32_t& height)
{
    ModifyTextureSize(name, width, height);
}

// Halves both sides in place unless high-quality textures are on: 512 by 256 becomes 256 by 128.
// The name plays no part, so every texture passed in is treated alike.
void CScreensaverApp::ModifyTextureSize(const std::string&, uint32_t& width, uint32_t& height)
{
    if (m_HighQualityTextures == 0)
    {
        width >>= 1;
        height >>= 1;
    }
}

void CScreensaverApp::InitFont()
{
    if (GetLanguage() == "ru")
        m_Font.LoadFromResource("rusfont.fnt");
    else if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");
    // Guards the division below against a font that reports no line height.
    const int32_t lineHeight = m_Font.GetLineHeight() > 0 ? m_Font.GetLineHeight() : 15;
    // Dividing by the font's own line height makes text equally tall whichever font was loaded.
    // With a line height of 30, a vertical screen scale of 1 and a width of 1024, the scale is 15
    // / 30 * 1.2 = 0.6.
    m_TextScale = m_ScreenScale[1] * 15.0f / static_cast<float>(lineHeight) * WidthClassFactor();
    m_TextColour = D3DXCOLOR(0.43137258f, 0.43137258f, 0.43137258f, 1.0f);
    m_Text.SetFont(&m_Font);
}

void CScreensaverApp::ApplyGamma()
{
    const int32_t control = SettingInt("GammaControl");
    // Outside its range the ramp would be garbage (a negative gamma): such a value stays neutral.
    const SettingRange& range = FindSetting("GammaControl")->range;
    if (control < range.minimum || control > range.maximum)
    {
        CLog::Print(&g_MainLog, "GammaControl %i is outside %i to %i: gamma left alone\n", control,
                    range.minimum, range.maximum);
        m_Gamma = 1.0f;
        return;
    }
    // Maps the setting linearly, with 50 as neutral: 50 gives 1.0, 70 gives 1.2 and uses the power
    // ramp, 30 gives 0.8 and uses the scale ramp. At exactly 50 the device's ramp isn't touched.
    m_Gamma = static_cast<float>(control) * 0.01f + 0.5f;
    if (control != 50)
        SetDeviceGammaRamp(m_pd3dDevice, m_Gamma, m_Gamma > 1.0f ? GammaRampPower : GammaRampScale);
}

// Fills the list that OnKeyDown searches and ShowHotKeyHelp prints, in this order. RegisterHotKey
// only appends, so a second call would list each key twice.
void CScreensaverApp::RegisterHotKeys()
{
    const bool videoRecording = ReadMakerValue("EnableVideoRecording") == "1";
    const CHotKeyDefinition keys[] = {
        {0x70, "F1", "- Help"},         {0x46, "F", "- Show FPS"},
        {0x4D, "M", "- Mute"},          {0x50, "P", "- Take a screenshot to My Pictures"},
        {0x53, "S", "- Open settings"}, {0x78, "F9", "- Start/stop video recording"},
    };
    for (const CHotKeyDefinition& key : keys)
    {
        // A key left out here is missing from the help too, and pressing it counts as an ordinary
        // key.
        if ((key.key == 0x46 && m_FPSLocked) || (key.key == 0x53 && m_WallpaperMode) ||
            (key.key == 0x78 && !videoRecording))
            continue;
        // The key code itself travels in the user pointer, widened through intptr_t and narrowed
        // again in the callback, so there is no allocation to free. The callback captures this
        // object and must not outlive it.
        RegisterHotKey(
            key.key, 0, WM_KEYDOWN, key.name, TranslateText(key.help),
            [this](void* code)
            { return HandleHotKey(static_cast<int32_t>(reinterpret_cast<intptr_t>(code))); },
            reinterpret_cast<void*>(static_cast<intptr_t>(key.key)));
    }
}

// Takes the frame cap from the registry. A missing or malformed value leaves the present cap; 1 or
// more is used as it stands; 0 or a negative number means the display's refresh rate, so "0" on a
// 60 Hz display caps at 60.
void CScreensaverApp::ApplyFrameCap()
{
    if (m_WallpaperMode)
        return;
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "CustomFPSLimit", text, true)))
        return;
    long limit = 0;
    if (!ParseDecimal(text, limit))
    {
        CLog::Print(&g_MainLog, "CustomFPSLimit \"%s\" is no decimal integer: ignored\n", text.c_str());
        return;
    }
    if (limit >= 1)
        SetFrameRateLimit(static_cast<float>(limit));
    else if (m_RefreshRate >= 1.0f) // Wine reports no refresh rate: then the cap stays
        SetFrameRateLimit(m_RefreshRate);
}

// The order matters: settings, hooks and device states are in place before InitScene loads
// anything, and sounds follow the scene because it may already have set them up.
int CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo* debugInfo = CDebugInfo::Instance();
    m_TuningControl.Bind3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                          [debugInfo](float x, float y, float lineHeight)
                          {
                              debugInfo->SetConsole(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                    static_cast<int32_t>(lineHeight));
                          });
    m_TuningControl.Bind("Debug.VectorsLength", [](float length) { SetDebugVectorsLength(length); });
    m_TuningControl.Bind("Debug.TimerSpeed", [](float) {});
    m_TuningControl.GetValuePointer("MultipassDepthBias", -0.00001f);
    m_TuningControl.Bind("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });
    g_pLoadingProgressHandler = &m_SoundLoadingProgress;
    g_MaxAspectRatio = 32.0f / 9.0f;
    m_pd3dDevice->GetViewport(&m_Viewport);
    m_MonitorAspectRatio = GetMonitorAspectRatio();
    InitFont();
    m_StateManager = CStateManager::Instance();
    ApplyGamma();
    // GraphicsQuality wins when it is present: 2 and above mean full-size textures, 0 and 1 halved
    // ones. HighQualityTextures counts only in its absence. This has to precede the scene's
    // loading, since ModifyTextureSize reads the result.
    m_HighQualityTextures = HasIntSetting("GraphicsQuality") ? (SettingInt("GraphicsQuality") > 1 ? 1 : 0)
                                                             : SettingInt("HighQualityTextures");
    g_TextureSizeModifier = this;
    if (!m_WallpaperMode && !m_CursorWhenFullscreen && !m_Windowed)
        SetCursor(nullptr);
    ApplyTextureFiltering();
    RegisterHotKeys();
    ApplyFrameCap();
    if (m_WallpaperMode && m_DesktopOutputActive)
        SetUpWallpaperControls();
    if (m_Splash)
    {
        m_SplashTarget = new CRenderToTexture();
        // A failed target is not fatal: the pointer goes back to null and loading carries on
        // without it.
        if (FAILED(m_SplashTarget->Create(m_pd3dDevice, m_BackBufferDesc.Width, m_BackBufferDesc.Height)))
        {
            delete m_SplashTarget;
            m_SplashTarget = nullptr;
        }
    }
    // While this is set, HandleWindowMessage answers WM_CLOSE and WM_DESTROY through
    // EndWhileLoading. It stays set until the last loading screen has been drawn.
    m_Loading = true;
    InitScene();
    if (m_SoundPending || m_MusicPending)
    {
        CLog::Print(&g_MainLog, "Sound initialization...\n");
        InitSounds();
        CLog::Print(&g_MainLog, "Sound initialization completed\n");
    }
    // Also when the scene set its sounds up itself.
    MuteWhatTheWallpaperSilences();
    m_ShowFPS = !m_FPSLocked && SettingInt("ShowFPS") != 0 ? 1 : 0;
    // A mismatch is only logged. The cast shows the difference with its sign: 98 of 100 prints -2.
    if (m_LoadingCount != m_LoadingTotal)
        CLog::Print(&g_MainLog, "Loading index: %u of %u (diff. %i)\n", m_LoadingCount, m_LoadingTotal,
                    static_cast<int>(m_LoadingCount - m_LoadingTotal));
    DrawLoadingScreen(100000);
    m_Loading = false;
    return 0;
}

// Sets the samplers and render states the scene starts from. RestoreDeviceObjects calls it again
// because a Direct3D 9 reset returns device states to their defaults.
void CScreensaverApp::ApplyTextureFiltering()
{
    CStateManager* states = CStateManager::Instance();
    const DWORD filterCaps = m_Caps.TextureFilterCaps;
    const bool anisotropic = SettingInt("DisableAnisotropicFiltering") == 0;
    // Takes the best filter the device reports: anisotropic unless disabled, then linear, then
    // point. D3DTEXF_FORCE_DWORD serves as "none of them", and the loop below then leaves that
    // sampler state alone.
    auto pick = [&](DWORD anisotropicCap, DWORD linearCap, DWORD pointCap) -> DWORD
    {
        if (anisotropic && (filterCaps & anisotropicCap))
            return D3DTEXF_ANISOTROPIC;
        if (filterCaps & linearCap)
            return D3DTEXF_LINEAR;
        return (filterCaps & pointCap) ? D3DTEXF_POINT : D3DTEXF_FORCE_DWORD;
    };
    const DWORD magnify =
        pick(D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    const DWORD minify =
        pick(D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    // Only the first adapter is looked at; with no adapters the id is 0, which matches none of
    // those listed. For a listed id, mip filtering drops to point even where linear is reported.
    const DWORD deviceId = m_AdapterCount ? m_Adapters[0].identifier.DeviceId : 0;
    const bool linearMipBroken = deviceId == 0x20 || deviceId == 0x28 || deviceId == 0x29 ||
                                 deviceId == 0x2C || deviceId == 0x2D || deviceId == 0xA0;
    DWORD mip = D3DTEXF_FORCE_DWORD;
    if (m_Caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !linearMipBroken)
            mip = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mip = D3DTEXF_POINT;
    }
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        if (magnify != D3DTEXF_FORCE_DWORD)
            states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, magnify);
        if (minify != D3DTEXF_FORCE_DWORD)
            states->SetSamplerState(sampler, D3DSAMP_MINFILTER, minify);
        if (mip != D3DTEXF_FORCE_DWORD)
            states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mip);
    }
    // Blending weighs the source by its alpha and the target by the rest: alpha 0.25 gives a
    // quarter source and three quarters target. The alpha test with reference 0 discards only
    // pixels whose alpha is 0.
    const std::pair<D3DRENDERSTATETYPE, DWORD> renderStates[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& state : renderStates)
        states->SetRenderState(state.first, state.second);
    const int32_t mipLevels = static_cast<int32_t>(*m_TuningControl.GetValuePointer("MipMapNumber", 0));
    g_DiffuseMipLevels = g_LightMipLevels = g_DiffuseAlphaMipLevels = g_AlphaMipLevels = mipLevels;
}

int CScreensaverApp::RestoreDeviceObjects()
{
    // The global timer resumes only after a successful reset; the states are applied again either
    // way.
    if (ResetDevice())
        m_GlobalTimer->Resume();
    ApplyTextureFiltering();
    return 0;
}

void CScreensaverApp::LogFPSStatistics()
{
    // One clock for the check and the division: two could give a negative or zero span.
    const float elapsed = static_cast<float>(m_FPSClock.GetTime()) - m_FPSStartTime;
    // Without a drawn frame there is no average to give. Otherwise 3000 frames in 50 seconds log
    // as 60.0.
    if (m_StatFrameCount <= 0 || elapsed <= 0)
        return;
    CLog::Print(&g_MainLog, "\n");
    CLog::Print(&g_MainLog, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
                static_cast<double>(m_StatFrameCount / elapsed), m_LowestFPS, m_HighestFPS);
    CLog::Print(&g_MainLog, "\n");
}

void CSoundLoadingProgress::OnLoadingProgress(int32_t done, int32_t total)
{
    m_Application->OnLoadingProgress(done, total);
}

// Tears down in order of dependence: music stops first, the scene goes before the sounds, the
// sounds before DirectSound, and the gamma ramp is restored while the device still exists.
int CScreensaverApp::DeleteResources()
{
    if (m_MusicPlayer)
        m_MusicPlayer->Stop();
    LogFPSStatistics();
    // Saved only when the F key changed it during this run, as "2: 1" or "2: 0".
    if (m_ShowFPSChanged)
    {
        const std::string value = "2: " + std::to_string(m_ShowFPS ? 1 : 0);
        WriteRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "ShowFPS", value.c_str(), true);
    }
    CLog::Print(&g_MainLog, "Deleting resources...\n");
    ReleaseScene();
    CLog::Print(&g_MainLog, "Delete m_pMainScene\n");
    delete m_pMainScene;
    // Cleared because a later call would otherwise delete the scene twice; deleting null does
    // nothing. The handles and the registry key below are cleared for the same reason.
    m_pMainScene = nullptr;
    CLog::Print(&g_MainLog, "Delete sounds\n");
    ReleaseSounds();
    CLog::Print(&g_MainLog, "Releasing DirectSound\n");
    ReleaseDirectSound();
    CLog::Print(&g_MainLog, "Releasing managers\n");
    GetVertexManager().OnLostDevice();
    GetIndexManager().OnLostDevice();
    EffectManager::Release();
    if (m_StateManager)
        m_StateManager->ReleaseDeviceObjects();
    if (m_pd3dDevice)
        RestoreDeviceGammaRamp(m_pd3dDevice);
    CLog::Print(&g_MainLog, "Deleting resources completed\n");
    for (HANDLE* handle : {&m_ExitEvent, &m_PauseEvent, &m_WatchEvent})
        if (*handle)
        {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    if (m_WatchKey)
    {
        RegCloseKey(m_WatchKey);
        m_WatchKey = nullptr;
    }
    return 0;
}
