// The scene application of the renderer: the product's names and version, its settings
// defaults, and until the scene is built a picture that follows the scene clock (a full-screen
// colour and a bar that change with the seconds), so a screenshot tells the moment it shows.
#pragma once

#include "D3DApplication/ScreensaverApp.h"

#include <cmath>

class CDuskmere : public CScreensaverApp
{
public:
    explicit CDuskmere(std::string commandLine);

    // The picture at a scene-clock time: red rises by 50 a second (green the reverse), and the
    // bar's length is the tenths within ten seconds.
    static D3DCOLOR ColourAt(double seconds)
    {
        const int red = static_cast<int>(std::lround(seconds * 50.0)) % 256;
        return D3DCOLOR_XRGB(red, 255 - red, 0x40);
    }
    static float BarFractionAt(double seconds) { return static_cast<float>(std::fmod(seconds, 10.0) / 10.0); }

    int UpdateFrame() override { return 0; }
    int InitScene() override;
    void ReleaseScene() override {}
    int FrameMove() override;
    int ReadSettings() override;
    void DeclareSettings() override;

    static constexpr uint32_t kLoadingSteps = 4;
};
