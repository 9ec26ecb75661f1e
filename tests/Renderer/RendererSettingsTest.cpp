// The scene application's settings on a product key that holds nothing: before the device is
// known the framework's defaults, after it the scene's over them with the hardware's quality, its
// antialiasing level and the camera speed; and what the shell's tests compare with the values the
// shell stores.
#include "CrossProgram.h"
#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/SystemInfo.h"
#include "D3DApplication/VideoMemory.h"
#include "Duskmere.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// The scene application on a product key of its own that no one writes.
class CDefaultsDuskmere : public CDuskmere
{
public:
    explicit CDefaultsDuskmere(bool deviceKnown) : CDuskmere("")
    {
        static int serial = 0;
        m_ProductName =
            "Duskmere Tests " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        if (deviceKnown)
            TakeAdapter0();
    }

    // The quality the hardware gives, as the scene application works it out.
    int32_t HardwareQuality()
    {
        return ChooseGraphicsQuality(m_Caps.PixelShaderVersion, GetDirectDrawVideoMemory(*this));
    }

private:
    // What the framework knows of the first adapter once it enumerated the adapters.
    void TakeAdapter0()
    {
        IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(nullptr, direct3d);
        ASSERT_EQ(D3D_OK, direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps));
        GetVideoMemoryWMI(direct3d->GetAdapterMonitor(0), m_VideoMemory);
        direct3d->Release();
    }
};

const char kFrameworkDefaults[] =
    "CameraSpeed=2:2\nDisableMusic=2:0\nDisableOnMouseActivate=2:1\nDisableSound=2:0\nEnableMultiMonitorMode="
    "2:1\n"
    "GammaControl=2:50\nHighQualityTextures=2:1\nMonitorAspectRatio=2:4\nMusicVolumePercentage=2:100\n"
    "ShowBlackScreens=2:1\nShowFPS=2:0\nSoundsVolumePercentage=2:100\nWidescreenMode=2:0\n";

TEST(RendererSettings, AnEmptyKeyReadsAsTheFrameworksDefaultsThenAsTheScenesOverThem)
{
    CDefaultsDuskmere beforeDevice(false);
    beforeDevice.ReadSettings();
    EXPECT_EQ(kFrameworkDefaults, DumpTree(beforeDevice.m_Settings));

    CDefaultsDuskmere app(true);
    app.ReadSettings();
    const int32_t quality = app.HardwareQuality();
    const std::string level = quality == kHighGraphicsQuality ? "2" : "0";
    EXPECT_EQ(
        "AntialisingLevel=2:" + level +
            "\nCameraSpeed=2:2\nDisableMusic=2:0\nDisableOnMouseActivate=2:1\nDisableSound=2:0\n"
            "EnableMultiMonitorMode=2:1\nGammaControl=2:50\nGraphicsQuality=2:" +
            std::to_string(quality) +
            "\nHighQualityTextures=2:1\nModeFormat=2:22\nMonitorAspectRatio=2:4\nMusicVolumePercentage=2:50\n"
            "ShowBlackScreens=2:1\nShowFPS=2:0\nSoundsVolumePercentage=2:50\nUseDesktopRes=2:1\n"
            "WidescreenMode=2:0\n",
        DumpTree(app.m_Settings));
    EXPECT_EQ(2, app.m_AntialiasingMode) << "the level-based kind";
    EXPECT_EQ(quality == kHighGraphicsQuality ? 2 : 0, app.m_AntialiasingLevel);
}

// Run by the shell's tests: this tree's table and the scene application's defaults.
TEST(SettingsTableAcrossPrograms, RendererDefaults)
{
    const char* file = getenv(kRendererDefaultsFileVariable);
    if (!file)
        GTEST_SKIP() << "run by the shell's tests, which compare it with what the shell stores";
    CDefaultsDuskmere app(true);
    app.ReadSettings();
    std::ofstream(file, std::ios::binary)
        << DumpSettingsTable() << kDumpSeparator << DumpTree(app.m_Settings);
}
} // namespace
