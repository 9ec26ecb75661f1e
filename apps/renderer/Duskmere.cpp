#include "Duskmere.h"

#include "Graphics/Font.h"
#include "Utils/Log.h"

namespace
{

struct CDefault
{
    const char* name;
    int32_t value;
};

// Known once the adapters were enumerated (the second settings read of a start).
const CDefault kSceneSettings[] = {
    {"GraphicsQuality", 4},        {"UseDesktopRes", 1},           {"ModeFormat", D3DFMT_X8R8G8B8},
    {"MusicVolumePercentage", 50}, {"SoundsVolumePercentage", 50},
};

} // namespace

CDuskmere::CDuskmere(std::string commandLine) : CScreensaverApp(std::move(commandLine))
{
    m_SceneName = "Duskmere";
    m_ProductName = m_SceneName + " 3D Screensaver";
    m_WallpaperName = m_SceneName + " 3D Animated Wallpaper";
    m_SceneKey = "duskmere";
    m_VersionText = "1.1";
}

void CDuskmere::DeclareSettings()
{
    CScreensaverApp::DeclareSettings();
    if (m_Caps.Caps == 0 && m_Caps.PixelShaderVersion == 0)
        return;
    for (const CDefault& setting : kSceneSettings)
        m_Settings.At(setting.name) = SettingValue(setting.value);
    const DWORD version = m_Caps.PixelShaderVersion;
    const int shaderModel =
        static_cast<int>(D3DSHADER_VERSION_MAJOR(version) * 10 + D3DSHADER_VERSION_MINOR(version));
    if (shaderModel < 30 || (static_cast<uint32_t>(m_VideoMemory) >> 20) <= 256)
        m_Settings.At("GraphicsQuality") = SettingValue(int32_t(0));
}

int CDuskmere::ReadSettings()
{
    const int result = CScreensaverApp::ReadSettings();
    if (HasIntSetting("GraphicsQuality"))
    {
        if (HasIntSetting("AntialisingLevel"))
            CLog::Print(&g_MainLog, "Antialiasing level :%i\n", SettingInt("AntialisingLevel"));
        else
        {
            const int32_t level = SettingInt("GraphicsQuality") == 4 ? 2 : 0;
            m_Settings.At("AntialisingLevel") = SettingValue(level);
            CLog::Print(&g_MainLog, "Setting antialiasing level :%i\n", level);
        }
        m_AntialiasingMode = 2;
        m_AntialiasingLevel = SettingInt("AntialisingLevel");
    }
    if (!HasIntSetting("CameraSpeed"))
        m_Settings.At("CameraSpeed") = SettingValue(int32_t(2));
    return result;
}

int CDuskmere::InitScene()
{
    m_LoadingTotal += kLoadingSteps;
    for (uint32_t step = 0; step < kLoadingSteps; ++step)
        OnLoadingProgress(static_cast<int32_t>(step + 1), static_cast<int32_t>(kLoadingSteps));
    return 0;
}

int CDuskmere::FrameMove()
{
    const double seconds = m_SceneTimer.GetTime();
    const D3DXCOLOR colour(ColourAt(seconds));
    const float fade[4] = {colour.r, colour.g, colour.b, 1.0f};
    const float width = static_cast<float>(m_BackBufferDesc.Width);
    const float height = static_cast<float>(m_BackBufferDesc.Height);
    DrawScreenFade(m_pd3dDevice, width, height, fade);
    const int32_t top = static_cast<int32_t>(height * 0.45f);
    const int32_t bottom = static_cast<int32_t>(height * 0.55f);
    Font::DrawRect(0, top, static_cast<int32_t>(width * BarFractionAt(seconds)), bottom,
                   D3DXCOLOR(1, 1, 1, 1));
    return 0;
}
