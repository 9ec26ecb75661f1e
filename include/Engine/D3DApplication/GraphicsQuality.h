// The default graphics quality of the hardware, the one rule of the renderer and of the shell's
// settings dialog for a machine on which nothing is stored yet. Threading: none.
#pragma once

#include <windows.h>

#include <cstdint>

// 4 with pixel shaders of version 3.0 or more and more than 256 MiB of video memory, else 0.
int32_t ChooseGraphicsQuality(DWORD pixelShaderVersion, uint32_t videoMemoryBytes);
