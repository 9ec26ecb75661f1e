// Graphics quality 0 (textures at half size, no antialiasing) stored in the product key for a
// test program's life and put back as it was afterwards. The renderer's default follows the
// hardware, and Wine's software device counts as a capable card (quality 4 with four samples),
// which doubles the time of every run that films the forest; the programs that run the renderer
// over and over film it at quality 0. They run alone, so no other test reads the value meanwhile.
#pragma once

#include "KeptRegistryValue.h"

class CPinnedGraphicsQuality
{
public:
    CPinnedGraphicsQuality()
    {
        WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "GraphicsQuality", "2: 0", true);
    }

private:
    static constexpr const char* kProductKey = "Software\\Korvane\\Duskmere 3D Screensaver";
    CKeptRegistryValue m_Kept{HKEY_LOCAL_MACHINE, kProductKey, "GraphicsQuality"};
};
