// The default graphics quality of the hardware and the default antialiasing level of a quality:
// the one rule of the renderer and of the shell's settings dialog for a machine on which nothing
// is stored yet. Threading: none.
#pragma once

#include <windows.h>

#include <cstdint>

// The two qualities the settings dialog offers ("High quality graphics" on and off).
constexpr int32_t kHighGraphicsQuality = 4;
constexpr int32_t kLowGraphicsQuality = 0;

// High with pixel shaders of version 3.0 or more and more than 256 MiB of video memory, else low.
int32_t ChooseGraphicsQuality(DWORD pixelShaderVersion, uint32_t videoMemoryBytes);

// 2 (four samples) at the high quality, else 0 (none).
int32_t DefaultAntialiasingLevel(int32_t graphicsQuality);
