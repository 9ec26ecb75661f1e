/*
 * Maps shader version and video memory to a quality level, and that level to an antialiasing
 * level.
 */
#include "D3DApplication/GraphicsQuality.h"

#include <d3d9types.h>

int32_t ChooseGraphicsQuality(DWORD pixelShaderVersion, uint32_t videoMemoryBytes)
{
    const DWORD shaderModel =
        D3DSHADER_VERSION_MAJOR(pixelShaderVersion) * 10 + D3DSHADER_VERSION_MINOR(pixelShaderVersion);
    // The shift drops partial megabytes: 256.9 MB counts as 256, hence low.
    return shaderModel < 30 || (videoMemoryBytes >> 20) <= 256 ? kLowGraphicsQuality : kHighGraphicsQuality;
}

int32_t DefaultAntialiasingLevel(int32_t graphicsQuality)
{
    return graphicsQuality == kHighGraphicsQuality ? 2 : 0;
}
